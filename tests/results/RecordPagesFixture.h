#pragma once
// A test backup with records of every category of the phone's own apps, live and deleted, and its
// scan by the application's engine and scan bridge: what each page receives in the application.
//
//   recordpages::ScannedBackup scan;
//   ASSERT_TRUE(scan.Run()) << scan.Error;
//   page.AddSalvaneFile(scan.Delivery(salvane::kSMS));
//
// SMS: Alice (received, sent, a deleted sent message, a Chinese text, a long text with line breaks that wraps), the
// operator 10086 and a mail partner. Contacts: Alice (with a photo), Bob, a deleted one. Calls:
// placed to Alice, a deleted one from 10086, a long one from Bob. Notes, reminders, calendar
// events (one deleted) and bookmarks (one deleted, one address with a comma).

#include <QBuffer>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "PhoneAppSamples.h"
#include "BackupBuilder.h"
#include "CMbdbFileParser.h"
#include "DeviceScanManager.h"
#include "SalvaneCategory.h"
#include "SalvaneDelivery.h"

namespace recordpages {

constexpr int64_t kApple = 978307200;     // 2001-01-01 in Unix seconds
constexpr int64_t kSmsTime = 1457067909;  // 2016-03-04 05:05:09 UTC

inline Blob PhotoBytes()
{
    QImage image(120, 160, QImage::Format_RGB32);
    image.fill(QColor(70, 140, 220));
    for (int y = 40; y < 100; ++y)
        for (int x = 35; x < 85; ++x) image.setPixel(x, y, qRgb(250, 220, 180));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return Blob(bytes.begin(), bytes.end());
}

inline void FillBackup(BackupBuilder& backup)
{
    const long long t = kSmsTime - kApple;
    const std::string alice = "+86 138-0000-1111";
    phoneapps::AddMessages(
        backup, {{alice, "Are we still on for dinner tonight?", t},
                 {alice, "Yes! 7pm at the usual place.", t + 60, true},
                 {alice, "Don't tell anyone about the surprise party", t + 120, true, true},
                 {alice, "好的，明天见！我们一起去看电影吧。", t + 3600},
                 {alice,
                  "Here is the address for Saturday:\n221B Baker Street, second floor,\r\nthe door on the left. "
                  "Ring twice and wait, the bell is slow.",
                  t + 7200},
                 {"10086", "Your balance is 25.30 yuan.", t + 86400},
                 {"someone@example.com", "by mail", t + 90000, false, false, "iMessage"}});
    phoneapps::AddSampleRecords(backup, {.AlicePhoto = PhotoBytes()});
}

// Keeps every category's delivery as the results page takes it over.
class DeliveryRecorder : public ScanFileDelegate {
public:
    // The records of the phone's own apps (5..11).
    void Delivered(long category, const SalvaneDelivery& delivery) override
    {
        if (category >= salvane::kSMS && category <= salvane::kCalendar) Keep(category, delivery);
    }
    void Scanning(int, int, const QString&) override {}
    void ScanEnd() override {}

    std::map<long, SalvaneDelivery> Deliveries;

private:
    template <class T>
    void Keep(long category, const T& value)
    {
        std::lock_guard<std::mutex> g(Mutex);
        Deliveries[category] = value;
    }
    std::mutex Mutex;
};

class RecorderHost : public IScanBridgeHost {
public:
    explicit RecorderHost(ScanFileDelegate* d) : Delegate(d) {}
    ScanFileDelegate* scanFileDelegate() const override { return Delegate; }
    QString csPhotoSuffix() const override { return {}; }
    QString csVideoSuffix() const override { return {}; }
    QString csAudioSuffix() const override { return {}; }
    bool isWXChar(const QString&, const QString&) const override { return false; }

private:
    ScanFileDelegate* Delegate;
};

// The fixture backup (or the one `fill` writes) built and scanned for the seven categories on the
// calling thread.
struct ScannedBackup {
    std::map<long, SalvaneDelivery> Deliveries;
    std::string Error;

    bool Run(const std::function<void(BackupBuilder&)>& fill = &FillBackup)
    {
        BackupBuilder backup(14);
        fill(backup);
        if (!backup.Write()) {
            Error = backup.LastError();
            return false;
        }
        CMbdbFileParser manifest;
        manifest.TraceItems = false;
        if (!manifest.LoadManifest(backup.ManifestPath().c_str(), backup.FolderSlash().c_str(), 14)) {
            Error = "the manifest could not be loaded";
            return false;
        }
        QTemporaryDir work;
        DeliveryRecorder recorder;
        RecorderHost host(&recorder);
        DeviceScanManager bridge;
        bridge.SetHost(&host);
        bridge.SetLogSink([](const QString&) {});
        bridge.SetEngineSetup([&](CScanManager& engine) { engine.SetWorkFolder(work.path().toStdString()); });
        bridge.SetScanState(true);
        const unsigned mask = SCANTYPE_SMS | SCANTYPE_CALL | SCANTYPE_CONTACT | SCANTYPE_SAFARI | SCANTYPE_REMINDER |
                              SCANTYPE_NOTE | SCANTYPE_CALENDAR;
        bridge.StartScan(&manifest, mask, backup.FolderSlash().c_str(), 14);
        Deliveries = std::move(recorder.Deliveries);
        return true;
    }

    // The category's delivery; an empty one when the scan gave none.
    SalvaneDelivery Delivery(long category) const
    {
        const auto it = Deliveries.find(category);
        return it == Deliveries.end() ? SalvaneDelivery{} : it->second;
    }
};

}  // namespace recordpages
