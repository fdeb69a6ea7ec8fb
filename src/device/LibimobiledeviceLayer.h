/*
 * Passes the library's attach, detach and pairing events to one sink and reads a device's values
 * on request; SinkMutex guards Sink and bSubscribed between threads.
 */
#pragma once
// The device layer over libimobiledevice and usbmuxd.

#include <mutex>

#include "DeviceLayer.h"

class LibimobiledeviceLayer final : public IDeviceLayer {
public:
    LibimobiledeviceLayer() = default;
    ~LibimobiledeviceLayer() override;

    bool Subscribe(EventSink sink) override;
    void Unsubscribe() override;
    ConnectStep ReadDevice(const DeviceHandle& device, DeviceValues& values) override;

private:
    static void OnEvent(const void* event, void* self);

    std::mutex SinkMutex;
    EventSink Sink;
    bool bSubscribed = false;
};
