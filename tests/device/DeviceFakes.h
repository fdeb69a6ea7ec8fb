#pragma once
// Fakes and helpers for the device link tests: a device layer driven by the test, a scan runner,
// delegates that record what reaches them, a catcher of diagnostic lines, and fixture backups.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "DeviceLayer.h"
#include "DeviceLog.h"
#include "DeviceManage.h"
#include "IScanRunner.h"
#include "scan/CScanControl.h"

namespace devtest {

// Spins the main thread's event loop until pred holds or the time is up.
inline bool WaitFor(const std::function<bool()>& pred, int ms = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Lets the event loop run for a while (to show that nothing more arrives).
inline void Settle(int ms = 50)
{
    WaitFor([] { return false; }, ms);
}

// Catches the diagnostic lines while it lives.
class LogCatcher {
public:
    LogCatcher()
    {
        SetDeviceLogHook([this](const QString& line) {
            std::lock_guard<std::mutex> lock(Mutex);
            Lines.append(line);
        });
    }
    ~LogCatcher() { SetDeviceLogHook(nullptr); }
    QStringList Get() const
    {
        std::lock_guard<std::mutex> lock(Mutex);
        return Lines;
    }
    bool Has(const QString& text) const
    {
        for (const QString& l : Get())
            if (l.contains(text)) return true;
        return false;
    }
    int Count(const QString& text) const
    {
        int n = 0;
        for (const QString& l : Get())
            if (l.contains(text)) ++n;
        return n;
    }

private:
    mutable std::mutex Mutex;
    QStringList Lines;
};

// A device layer whose events the test sends, from another thread as the real library does.
class FakeDeviceLayer final : public IDeviceLayer {
public:
    struct Device {
        ConnectStep FailAt = ConnectStep::None;
        DeviceValues Values;
    };

    bool Subscribe(EventSink sink) override
    {
        std::lock_guard<std::mutex> lock(Mutex);
        if (!bAccept) return false;
        Sink = std::move(sink);
        return true;
    }
    void Unsubscribe() override
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Sink = nullptr;
        ++Unsubscribes;
    }
    ConnectStep ReadDevice(const DeviceHandle& device, DeviceValues& values) override
    {
        std::lock_guard<std::mutex> lock(Mutex);
        ++Sessions;
        const auto it = Devices.find(device.Udid.toStdString());
        if (it == Devices.end()) return ConnectStep::Connect;
        if (it->second.FailAt == ConnectStep::None) values = it->second.Values;
        return it->second.FailAt;
    }

    // Sends one event from a thread of its own and waits until it was handed over.
    void Emit(DeviceEventKind kind, const QString& udid)
    {
        std::thread([this, kind, udid] {
            std::lock_guard<std::mutex> lock(Mutex);
            if (Sink) Sink(DeviceEvent{kind, DeviceHandle{udid}});
        }).join();
    }

    void SetDevice(const QString& udid, Device d)
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Devices[udid.toStdString()] = std::move(d);
    }

    std::mutex Mutex;
    bool bAccept = true;
    std::map<std::string, Device> Devices;
    EventSink Sink;
    int Sessions = 0;
    int Unsubscribes = 0;
};

// Records device arrivals and departures; names records 1, 2, ... in the order first seen.
class RecordingDeviceDelegate final : public DeviceManageDelegate {
public:
    void AddDevice(const DeviceInfoPtr& device) override { Calls.push_back("+" + Name(device)); }
    void RemoveDevice(const DeviceInfoPtr& device) override { Calls.push_back("-" + Name(device)); }

    std::string Name(const DeviceInfoPtr& device)
    {
        if (!device) return "0";
        for (size_t i = 0; i < Seen.size(); ++i)
            if (Seen[i] == device) return std::to_string(i + 1);
        Seen.push_back(device);
        return std::to_string(Seen.size());
    }
    std::string Joined() const
    {
        std::string s;
        for (const std::string& c : Calls) s += (s.empty() ? "" : " ") + c;
        return s;
    }

    std::vector<std::string> Calls;
    std::vector<DeviceInfoPtr> Seen;
};

// Records backup outcomes, all on the main thread. Like the backup page, it starts the analysis
// when a backup has finished.
class RecordingBackUpDelegate final : public BackUpDelegate {
public:
    explicit RecordingBackUpDelegate(DeviceManage* m) : Manage(m) {}
    void BackUpFinish(const QString& root) override
    {
        Check();
        Calls.push_back("finish");
        FinishRoot = root;
        if (Analyze) Manage->StartAnalyze(Analyze);
    }
    void BackUpLoser() override
    {
        Check();
        Calls.push_back("loser");
    }
    void AnalyzeFinish() override
    {
        Check();
        Calls.push_back("analyze");
    }
    void Check()
    {
        if (std::this_thread::get_id() != MainThread) OffMainThread = true;
    }
    bool Ended() const { return !Calls.empty() && (Calls.back() == "loser" || Calls.back() == "analyze"); }
    std::string Joined() const
    {
        std::string s;
        for (const std::string& c : Calls) s += (s.empty() ? "" : " ") + c;
        return s;
    }

    DeviceManage* Manage;
    DeviceInfoPtr Analyze;  // the record analysed after a finished backup
    std::vector<std::string> Calls;
    QString FinishRoot;
    std::thread::id MainThread = std::this_thread::get_id();
    bool OffMainThread = false;
};

class RecordingScanDelegate final : public ScanFileDelegate {
public:
    void ScanEnd() override { ++Ends; }
    std::atomic<int> Ends{0};
};

// A scan runner with the real pause and stop flags. Its scan runs until the test releases it or
// a stop comes, passing the pause gate as it goes.
class FakeScanRunner final : public IScanRunner {
public:
    void SetScanState(bool state) override { Control.SetScanState(state); }
    bool CanContinue() override { return Control.CanContinue(); }
    void StartScan(IFileParser* manifest, unsigned mask, const char* folder, int version) override
    {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Scans.push_back(Scan{mask, folder, version, manifest != nullptr});
        }
        Started = true;
        while (!Released && Control.IsScanning()) {
            Control.WaitWhilePaused();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void ScanComplete() override { ++Completes; }
    void StopScan() override { Control.StopScan(); }
    void SetRunning(bool run) override { Control.SetRunning(run); }
    bool IsRunning() override { return Control.IsRunning(); }
    bool IsScanning() override { return Control.IsScanning(); }
    std::string HeadImageUrlOf(const std::string& account) override
    {
        return account == "me" ? "http://avatar/me" : "";
    }

    struct Scan {
        unsigned Mask;
        std::string Folder;
        int Version;
        bool HasManifest;
    };
    std::vector<Scan> GetScans()
    {
        std::lock_guard<std::mutex> lock(Mutex);
        return Scans;
    }

    CScanControl Control;
    std::atomic<bool> Released{false};
    std::atomic<bool> Started{false};
    std::atomic<int> Completes{0};
    std::mutex Mutex;
    std::vector<Scan> Scans;
};

// ---- files -------------------------------------------------------------------------------------

inline bool WriteFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(data) == data.size();
}

inline QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Copies a folder with everything in it (the target's parents are made).
inline bool CopyTree(const QString& from, const QString& to)
{
    const QDir source(from);
    if (!source.exists() || !QDir().mkpath(to)) return false;
    for (const QFileInfo& e : source.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = to + "/" + e.fileName();
        if (e.isDir() ? !CopyTree(e.filePath(), target) : !QFile::copy(e.filePath(), target)) return false;
    }
    return true;
}

inline bool WriteScript(const QString& path, const QByteArray& text)
{
    if (!WriteFile(path, text)) return false;
    return chmod(QFile::encodeName(path).constData(), 0755) == 0;
}

// A "Manifest.plist" in XML. A null version leaves "ProductVersion" out.
inline QByteArray ManifestPlistText(const QString& version, bool encrypted, const QString& udid = "UDID-1",
                                    const QString& name = "Test Phone")
{
    QByteArray s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
                   "<key>IsEncrypted</key>" +
                   QByteArray(encrypted ? "<true/>" : "<false/>") +
                   "\n<key>Date</key><date>2020-05-17T08:30:00Z</date>\n"
                   "<key>Lockdown</key><dict>\n"
                   "<key>DeviceName</key><string>" +
                   name.toUtf8() +
                   "</string>\n"
                   "<key>SerialNumber</key><string>SERIAL1</string>\n"
                   "<key>ProductType</key><string>iPhone9,3</string>\n"
                   "<key>UniqueDeviceID</key><string>" +
                   udid.toUtf8() + "</string>\n";
    if (!version.isNull()) s += "<key>ProductVersion</key><string>" + version.toUtf8() + "</string>\n";
    s += "</dict></dict></plist>\n";
    return s;
}

}  // namespace devtest
