// DeviceManage: the scan task and the scan's pause, resume and stop.

#include <QFile>

#include "BackUpFolder.h"
#include "DeviceLog.h"
#include "DeviceManage.h"
#include "backup/BackupFolderInfo.h"
#include "backup/CMbdbFileParser.h"
#include "scan/EScanType.h"

void DeviceManage::StartScan(const DeviceInfoPtr& /*device*/, const CategorySelection& selection)
{
    // Testing and setting the flag happen together on the main thread: one task at a time.
    if (isScanThread) {
        DeviceLog(QStringLiteral("扫描中..."));
        return;
    }
    if (isAnalyzing || isBackingUp) {
        DeviceLog(QStringLiteral("扫描未开始: 备份或分析正在进行"));
        return;
    }
    DeviceLog(QStringLiteral("开始扫描..."));
    isScanThread = true;
    // The flags are set here, not in the task: a stop requested from now on is never undone.
    if (pScanRunner) pScanRunner->SetScanState(true);

    QString folder;
    int version = 0;
    BackUpInUse(folder, version);
    RunTask([this, selection, folder, version] {
        IScanRunner* runner = pScanRunner;
        // The manifest the last scan let go is read again, as the analysis reads it.
        if (bManifestReleased) LoadManifest(FindBackupManifest(QFile::encodeName(folder).toStdString()), folder);
        if (pFileParser->Damaged) {
            const QString name =
                pFileParser->Version < 10 ? QStringLiteral("Manifest.mbdb") : QStringLiteral("Manifest.db");
            if (ScanFileDelegate* d = pScanFileDelegate.load())
                d->ManifestDamaged(name, qint64(pFileParser->EntriesRead));
        }

        unsigned mask = 0;
        const bool wxContacts = selection[12];
        const bool wxChats = selection[13];
        if (wxContacts || wxChats) pFileParser->SearchWXAccount();
        mask = ScanMaskOf(selection);

        const QByteArray path = QFile::encodeName(folder) + '/';
        if (runner && runner->CanContinue()) runner->StartScan(pFileParser.get(), mask, path.constData(), version);
        if (runner) runner->ScanComplete();
        // Nothing reads the manifest once the scan has ended, and the next analysis loads it afresh:
        // its file lists (tens of megabytes for a large backup) go while the results are shown.
        pFileParser->Clear();
        bManifestReleased = true;

        isScanThread = false;
        DeviceLog(QStringLiteral("扫描结束..."));
        if (ScanFileDelegate* d = pScanFileDelegate.load()) d->ScanEnd();
    });
}

void DeviceManage::StopScan()
{
    if (pScanRunner) pScanRunner->StopScan();
}

void DeviceManage::SetPauseScan(bool run)
{
    if (pScanRunner) pScanRunner->SetRunning(run);
}

bool DeviceManage::isPause() const { return pScanRunner && pScanRunner->IsRunning(); }

bool DeviceManage::isScanStop() const { return pScanRunner && pScanRunner->IsScanning(); }
