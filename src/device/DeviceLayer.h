#pragma once
// The device layer: what the device watch needs of the platform's device library. The real one
// (LibimobiledeviceLayer) talks to usbmuxd and lockdownd; tests put a fake in its place.

#include <QString>

#include <functional>

#include "DeviceInfo.h"

enum class DeviceEventKind {
    Attached = 1,  // a device was plugged in
    Detached = 2,  // a device went away
    Paired = 3,    // a device was trusted after it was plugged in: counts as an arrival
};

struct DeviceEvent {
    DeviceEventKind Kind = DeviceEventKind::Attached;
    DeviceHandle Device;  // empty when the library gave no UDID
};

// The five values read from a device during its session; a value the device does not give is "".
struct DeviceValues {
    QString DeviceName;
    QString SerialNumber;
    QString UniqueDeviceID;
    QString ProductType;
    QString ProductVersion;
};

// The steps of the session run on every arrival, in order. ReadDevice names the one that failed.
enum class ConnectStep {
    None,             // every step succeeded and the values were read
    Connect,          // could not reach the device
    IsPaired,         // this computer holds no pairing record for the device
    ValidatePairing,  // the device refused the pairing record
    StartSession,     // the device refused a session
};

class IDeviceLayer {
public:
    using EventSink = std::function<void(const DeviceEvent&)>;

    virtual ~IDeviceLayer() = default;

    // Starts watching. The sink may be called on any thread, also for devices that are attached
    // already, also before Subscribe returns. False when watching cannot start.
    virtual bool Subscribe(EventSink sink) = 0;
    // Ends the watch; when it returns the sink is not called again. Harmless when not watching.
    virtual void Unsubscribe() = 0;
    // One session with the device: connect, check that a pairing record exists, validate the
    // pairing, start a session, read the five values, then close everything again.
    virtual ConnectStep ReadDevice(const DeviceHandle& device, DeviceValues& values) = 0;
};
