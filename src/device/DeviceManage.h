#pragma once
// DeviceManage: the one controller between the desktop pages and what happens away from them:
// the device watch, the backup tool, the loading of a backup's manifest, and the scan.
//
// Threads. Every public operation is called on the main thread, except the lookups that the scan
// bridge makes while it converts results (csPhotoSuffix and the like, isWXChar,
// SearchWXResources), which are read-only. Device events come from the device layer on its own
// thread and are handed to the main thread. The backup, the analysis and the scan run as
// background tasks; the backup and analysis outcomes come back to the main thread as posted
// values, and only there reach the DeviceManageDelegate and the BackUpDelegate. The scan's end
// reaches the ScanFileDelegate on the scan thread, like every scan result.

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "BackUpFolder.h"
#include "DeviceInfo.h"
#include "DeviceLayer.h"
#include "bridge/CategoryTable.h"
#include "bridge/IScanBridgeHost.h"
#include "bridge/IScanRunner.h"
#include "bridge/ScanFileDelegate.h"

class CMbdbFileParser;
struct SBackupManifest;

// The category selection: one flag per category number 0..16 (salvane::Category, the rows of
// bridge/CategoryTable.h; 15 and 16 WhatsApp). It travels as a value.
using CategorySelection = std::array<bool, salvane::kSelectionCount>;

// From the pages' texts: a slot is chosen only when its text is exactly "1"; missing slots are off.
CategorySelection SelectionFromTexts(const QStringList& texts);

// The scan mask of the chosen slots: each slot's scan bits from its row of the category table
// (the WhatsApp slots have none).
unsigned ScanMaskOf(const CategorySelection& selection);

// Receiver of device arrivals and departures (the main window). Main thread.
class DeviceManageDelegate {
public:
    virtual void AddDevice(const DeviceInfoPtr& device) {}
    // The record that was dropped, or null when the departure dropped none.
    virtual void RemoveDevice(const DeviceInfoPtr& device) {}

protected:
    ~DeviceManageDelegate() = default;
};

// Receiver of backup and analysis outcomes (the backup page). Main thread.
class BackUpDelegate {
public:
    // The backup tool ended successfully; root is the folder it wrote into.
    virtual void BackUpFinish(const QString& root) {}
    // The backup failed, the backup is encrypted, or its manifest did not load.
    virtual void BackUpLoser() {}
    // The manifest was loaded.
    virtual void AnalyzeFinish() {}

protected:
    ~BackUpDelegate() = default;
};

// The scan bridge reads the results page, the patterns and the WeChat filter through IScanBridgeHost.
class DeviceManage : public QObject, public IScanBridgeHost {
    Q_OBJECT

public:
    // What one instance works with. The shared instance uses DefaultSetup; tests make their own.
    struct Setup {
        std::unique_ptr<IDeviceLayer> Layer;  // null: no device watch
        QString BackupTool;                   // the ambackup program
        QString CacheBackUpRoot;              // where device backups are made; null: none
        QString ResourcesFolder;              // holds exc/conf.xml and exc/Option.plist
        IScanRunner* ScanRunner = nullptr;    // the scan bridge; null: scans end at once
    };
    static Setup DefaultSetup();
    // The backup tool: "resources/ambackup" beside the application's program.
    static QString DefaultBackupTool();

    // The shared instance, made on the first call (which must come from the main thread).
    static DeviceManage* shareInstance();

    explicit DeviceManage(Setup setup, QObject* parent = nullptr);
    ~DeviceManage() override;

    // Ends the watch, stops the scan, ends a running backup tool and waits for the background
    // tasks. Runs by itself when the application quits. Idempotent.
    void Shutdown();

    // ---- device watch and device records --------------------------------------------------
    const std::vector<DeviceInfoPtr>& getAllDeviceInfo() const { return AllDeviceInfo; }
    // 0, or 5 when the watch could not start.
    int CreateDeviceConnection();
    // A device event, on the main thread.
    void HandleDeviceEvent(const DeviceEvent& event);
    // A device that has passed its session, with the values it gave.
    void AddDevice(const DeviceHandle& device, const DeviceValues& values);
    void RemoveDevice(const DeviceHandle& device);
    DeviceManageDelegate* delegate() const { return pDelegate; }
    void setDelegate(DeviceManageDelegate* d) { pDelegate = d; }

    // ---- backup and analysis ---------------------------------------------------------------
    void StartBackUp(const DeviceInfoPtr& device);
    void StartAnalyze(const DeviceInfoPtr& device);
    // The manifest of the backup folder in use: "Manifest.db" from iOS 10, else "Manifest.mbdb"; the
    // version from Manifest.plist, else from Info.plist, else the manifest file there is decides.
    QString getManifestFile() const;
    static QString ManifestFileOf(const QString& backupFolder);
    // The iOS major version the backup folder is read as: Manifest.plist's, else Info.plist's,
    // else 10 or 9 by the manifest file there is (0 when there is none).
    static int BackUpVersionOf(const QString& backupFolder);
    // Whether the dotted version is above the other, component by component as numbers.
    // A null text has no components.
    static bool isVersion(const QString& version, const QString& biggerThanVersion);
    // Readers of "<folder>/Manifest.plist"; null (false) when the file or the value is missing.
    static QString BackUpPath_UID_Get_DeviceName(const QString& folder);
    static bool BackUpPath_UID_Get_IsEncrypted(const QString& folder);
    static QString BackUpPath_UID_Get_ProductVersion(const QString& folder);
    static QString BackUpPath_UID_Get_ProductType(const QString& folder);
    // The cache backup root, null when there is none.
    QString getSaveBackUpPath() const { return CacheBackUpRoot; }
    void setBackUpUID(const QString& root, const QString& uid);
    // The backup folder in use: root, "/", UDID. Empty before the first analysis and after a
    // backup that failed.
    QString getBackUpPath() const;
    // Why the last analysis failed: the folder and what kept it from being read (Problem None
    // before the first and after one that loaded the manifest). Set before BackUpLoser is sent.
    const BackUpFolderCheck& AnalyzeProblem() const { return LastAnalyzeProblem; }
    BackUpDelegate* backUpdelegate() const { return pBackUpDelegate; }
    void setBackUpdelegate(BackUpDelegate* d) { pBackUpDelegate = d; }

    // ---- scan resources --------------------------------------------------------------------
    void InitScanFileSuffix();
    bool isPhotoSuffix(const QString& pattern) const;
    bool isVideoSuffix(const QString& pattern) const;
    bool isAudioSuffix(const QString& pattern) const;
    // The patterns joined in order; null when there are none.
    QString csPhotoSuffix() const override;
    QString csVideoSuffix() const override;
    QString csAudioSuffix() const override;
    bool isWXChar(const QString& userName, const QString& wxName) const override;
    // The file behind a WeChat device path in the backup folder in use; "" when the manifest does
    // not list it or the backup does not hold it, and once a scan has ended (GetFileParser).
    QString SearchWXResources(const QString& devicePath) const;
    QString SearchWXAccountHeadImageUrl(const QString& account) const;

    // ---- scan control ----------------------------------------------------------------------
    void StartScan(const DeviceInfoPtr& device, const CategorySelection& selection);
    void StopScan();
    void SetPauseScan(bool run);
    bool isPause() const;     // not paused
    bool isScanStop() const;  // no stop requested since the last scan started
    bool isScan() const { return isScanThread.load(); }
    bool isBackUpLoser() const { return bBackUpLoaded.load(); }
    ScanFileDelegate* scanFileDelegate() const override { return pScanFileDelegate.load(); }
    void setScanFileDelegate(ScanFileDelegate* d) { pScanFileDelegate.store(d); }

    // The one manifest parser: filled by the analysis, read by the scan, emptied when the scan ends.
    // A scan started without an analysis after the last scan loads it again from the folder in use.
    CMbdbFileParser* GetFileParser() const { return pFileParser.get(); }

private:
    // Runs fn on the main thread, later (PostToGui). Any thread.
    void Post(std::function<void()> fn);
    // Starts a background task.
    void RunTask(std::function<void()> task);
    void JoinFinishedTasks();
    void BackUpFailed(const QString& line);
    // Any thread: logs the line; on the main thread the problem is kept and BackUpLoser sent.
    void AnalyzeFailed(const QString& line, const BackUpFolderCheck& problem);
    void SetBackUpPath(const QString& path, int version);
    void BackUpInUse(QString& folder, int& version) const;
    // Empties the manifest parser and loads the manifest found in the folder (a task thread, while
    // neither an analysis nor a scan reads it); false when it cannot be read.
    bool LoadManifest(const SBackupManifest& found, const QString& folder);
    void XmlElementStart(const QString& name, const QString& fileExt);

    std::unique_ptr<IDeviceLayer> pLayer;
    QString BackupTool;
    QString CacheBackUpRoot;
    QString ResourcesFolder;
    IScanRunner* pScanRunner = nullptr;

    std::vector<DeviceInfoPtr> AllDeviceInfo;

    mutable std::mutex BackUpPathMutex;
    QString BackUpPath;
    int BackUpVersion = 0;                 // iOS major version of the backup in use
    BackUpFolderCheck LastAnalyzeProblem;  // main thread

    std::atomic<bool> isScanThread{false};
    std::atomic<bool> isAnalyzing{false};
    std::atomic<bool> isBackingUp{false};
    std::atomic<bool> bBackUpLoaded{false};
    std::atomic<bool> bManifestReleased{false};  // a scan emptied the manifest parser since its last load

    QStringList PhotoSuffix;
    QStringList AudioSuffix;
    QStringList VideoSuffix;
    QString XmlParsingKey;
    QHash<QString, QString> WxFilter;

    DeviceManageDelegate* pDelegate = nullptr;
    BackUpDelegate* pBackUpDelegate = nullptr;
    std::atomic<ScanFileDelegate*> pScanFileDelegate{nullptr};

    std::unique_ptr<CMbdbFileParser> pFileParser;

    struct Task {
        std::thread Thread;
        std::shared_ptr<std::atomic<bool>> Done;
    };
    std::mutex TaskMutex;
    std::vector<Task> Tasks;

    std::mutex ToolMutex;
    pid_t ToolPid = -1;  // the running backup tool, -1 when none
    std::atomic<bool> bShuttingDown{false};
    bool bShutDown = false;
};
