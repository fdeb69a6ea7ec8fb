#include "LibimobiledeviceLayer.h"

#include <atomic>
#include <cstdlib>

#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <plist/plist.h>
#include <usbmuxd.h>

#include "DeviceLog.h"
#include "backup/KeyedArchive.h"

namespace {

// The library keeps a single event subscription per process.
std::atomic<bool> g_subscribed{false};

const char kClientLabel[] = "iosrecover";

// Owns what one session opens and closes it again in reverse order.
struct Session {
    idevice_t Device = nullptr;
    lockdownd_client_t Client = nullptr;
    char* SessionId = nullptr;

    ~Session()
    {
        if (Client && SessionId) lockdownd_stop_session(Client, SessionId);
        std::free(SessionId);
        if (Client) lockdownd_client_free(Client);
        if (Device) idevice_free(Device);
    }
};

// The HostID of this computer's pairing record for the device, "" when there is no record.
std::string PairRecordHostId(const std::string& udid)
{
    char* data = nullptr;
    uint32_t size = 0;
    if (usbmuxd_read_pair_record(udid.c_str(), &data, &size) < 0 || !data) return {};
    // Through the guarded loader, as every property list the application reads.
    CKeyedArchive record;
    const bool loaded = record.LoadBytes(data, size, CKeyedArchive::ModestTreeBytes(size));
    std::free(data);
    std::string hostId;
    if (loaded) CKeyedArchive::GetString(CKeyedArchive::DictItem(record.Root(), "HostID"), hostId);
    return hostId;
}

QString ReadValue(lockdownd_client_t client, const char* key)
{
    plist_t node = nullptr;
    if (lockdownd_get_value(client, nullptr, key, &node) != LOCKDOWN_E_SUCCESS || !node) return QString();
    QString value;
    if (plist_get_node_type(node) == PLIST_STRING) {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        if (text) value = QString::fromUtf8(text, static_cast<qsizetype>(length));
    }
    plist_free(node);
    return value;
}

}  // namespace

LibimobiledeviceLayer::~LibimobiledeviceLayer() { Unsubscribe(); }

bool LibimobiledeviceLayer::Subscribe(EventSink sink)
{
    {
        std::lock_guard<std::mutex> lock(SinkMutex);
        if (bSubscribed) return true;
        Sink = std::move(sink);
    }
    bool expected = false;
    if (!g_subscribed.compare_exchange_strong(expected, true)) return false;

    // Tell whether usbmuxd can be reached; the watch starts either way and picks the service up
    // once it runs (it is started when a device is plugged in).
    usbmuxd_device_info_t* list = nullptr;
    const int count = usbmuxd_get_device_list(&list);
    if (list) usbmuxd_device_list_free(&list);

    if (idevice_event_subscribe([](const idevice_event_t* event, void* self) { OnEvent(event, self); }, this) !=
        IDEVICE_E_SUCCESS) {
        g_subscribed = false;
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(SinkMutex);
        bSubscribed = true;
    }
    if (count < 0) DeviceLog(QStringLiteral("设备监视已启动: usbmuxd未运行，连接设备后将自动启动"));
    else DeviceLog(QStringLiteral("设备监视已启动: 已连接设备%1台").arg(count));
    return true;
}

void LibimobiledeviceLayer::Unsubscribe()
{
    {
        std::lock_guard<std::mutex> lock(SinkMutex);
        if (!bSubscribed) return;
    }
    // Joins the library's event thread, so no callback runs after this.
    idevice_event_unsubscribe();
    g_subscribed = false;
    std::lock_guard<std::mutex> lock(SinkMutex);
    bSubscribed = false;
    Sink = nullptr;
}

void LibimobiledeviceLayer::OnEvent(const void* rawEvent, void* self)
{
    const auto* event = static_cast<const idevice_event_t*>(rawEvent);
    auto* layer = static_cast<LibimobiledeviceLayer*>(self);
    if (!event || !layer) return;
    // Backups are made over USB only; devices reached over the network are not watched.
    if (event->conn_type != CONNECTION_USBMUXD) return;

    DeviceEvent out;
    switch (event->event) {
    case IDEVICE_DEVICE_ADD: out.Kind = DeviceEventKind::Attached; break;
    case IDEVICE_DEVICE_REMOVE: out.Kind = DeviceEventKind::Detached; break;
    case IDEVICE_DEVICE_PAIRED: out.Kind = DeviceEventKind::Paired; break;
    default: return;
    }
    if (event->udid) out.Device.Udid = QString::fromUtf8(event->udid);

    std::lock_guard<std::mutex> lock(layer->SinkMutex);
    if (layer->Sink) layer->Sink(out);
}

ConnectStep LibimobiledeviceLayer::ReadDevice(const DeviceHandle& device, DeviceValues& values)
{
    values = DeviceValues();
    const std::string udid = device.Udid.toStdString();
    Session s;
    if (idevice_new_with_options(&s.Device, udid.c_str(), IDEVICE_LOOKUP_USBMUX) != IDEVICE_E_SUCCESS)
        return ConnectStep::Connect;
    if (lockdownd_client_new(s.Device, &s.Client, kClientLabel) != LOCKDOWN_E_SUCCESS) return ConnectStep::Connect;

    const std::string hostId = PairRecordHostId(udid);
    if (hostId.empty()) return ConnectStep::IsPaired;
    if (lockdownd_validate_pair(s.Client, nullptr) != LOCKDOWN_E_SUCCESS) return ConnectStep::ValidatePairing;
    int sslEnabled = 0;
    if (lockdownd_start_session(s.Client, hostId.c_str(), &s.SessionId, &sslEnabled) != LOCKDOWN_E_SUCCESS)
        return ConnectStep::StartSession;

    values.DeviceName = ReadValue(s.Client, "DeviceName");
    values.SerialNumber = ReadValue(s.Client, "SerialNumber");
    values.UniqueDeviceID = ReadValue(s.Client, "UniqueDeviceID");
    values.ProductType = ReadValue(s.Client, "ProductType");
    values.ProductVersion = ReadValue(s.Client, "ProductVersion");
    return ConnectStep::None;
}
