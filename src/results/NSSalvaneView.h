#pragma once
// The results page: a scan runs with its progress, the category list fills with counts, each
// category's page shows its records, and the selection is saved into a folder.
//
// NSSalvaneView is the page's logic (no widgets); NSSalvaneViewWidget (NSSalvaneViewWidget.h) is
// its thin widget. The main window makes both, sets itself as the delegate, and calls:
//
//   results->StartScan(deviceInfo, selection);   // shows the page's scan and starts it
//   ...                                         // the person browses, selects, saves
//   BackHomeEvent()                             // sent after back home stopped the scan and
//                                               // cleared every page
//
// Threads.
// - The scan calls the ScanFileDelegate operations on its own thread. Each delivery is only put
//   into the page's inbox (under a lock), tagged with the scan it belongs to; the 0.1 s progress
//   timer takes the inbox over on the main thread and hands each delivery to its page. A delivery
//   of a scan that is no longer shown (back home, a newer scan) is dropped, never put into the
//   cleared pages. The progress is stored under a lock and drawn by the same timer, and the scan's
//   end shows once its end report, the last thing in the inbox, has been taken over.
// - A new scan whose predecessor's thread is still ending (stopped by back home) starts once that
//   thread has ended; until then it shows "ScanStarting".
// - Saving runs on a save thread over a snapshot that the main thread takes before it starts: the
//   list rows and each page's selection (copies of the records). While it runs, the save button,
//   back home and the selection controls are refused here and disabled by the widget.
//
// Everything else runs on the main thread.

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "NSSalvaneCategoryPage.h"
#include "NSSalvaneNull.h"
#include "SalvaneTypeListModel.h"
#include "device/DeviceManage.h"
#include "bridge/ScanFileDelegate.h"

// What the results page needs of the scan controller: DeviceManage in the application
// (DeviceManageScanControl), fakes in tests. Main thread.
class ISalvaneScanControl {
public:
    virtual ~ISalvaneScanControl() = default;
    virtual void StartScan(const DeviceInfoPtr& info, const CategorySelection& selection) = 0;
    virtual void StopScan() = 0;
    virtual void SetPauseScan(bool run) = 0;
    // The scan thread runs.
    virtual bool isScan() const = 0;
    // No stop was requested since the scan started (stays true after a scan that ended by itself).
    virtual bool isScanStop() const = 0;
    virtual void setScanFileDelegate(ScanFileDelegate* d) = 0;
    // The backup folder the scan reads; nothing may be saved into it.
    virtual QString getBackUpPath() const = 0;
};

class DeviceManageScanControl final : public ISalvaneScanControl {
public:
    explicit DeviceManageScanControl(DeviceManage& manager) : Manager(manager) {}
    void StartScan(const DeviceInfoPtr& info, const CategorySelection& selection) override
    {
        Manager.StartScan(info, selection);
    }
    void StopScan() override { Manager.StopScan(); }
    void SetPauseScan(bool run) override { Manager.SetPauseScan(run); }
    bool isScan() const override { return Manager.isScan(); }
    bool isScanStop() const override { return Manager.isScanStop(); }
    void setScanFileDelegate(ScanFileDelegate* d) override { Manager.setScanFileDelegate(d); }
    QString getBackUpPath() const override { return Manager.getBackUpPath(); }

private:
    DeviceManage& Manager;
};

// Receiver of the page's end (the main window).
class NSSalvaneViewDelegate {
public:
    virtual void BackHomeEvent() {}

protected:
    ~NSSalvaneViewDelegate() = default;
};

// A message for the person, shown by the page's message box.
struct SalvaneMessage {
    enum Kind { Info, Error, Open };
    Kind kind = Info;
    QString Text;
    QString Button1;  // "" for a message with one button
    QString Button2;
    QString Path;  // Open: the folder the first button opens
};

Q_DECLARE_METATYPE(SalvaneMessage)

// The scan's state as the page shows it.
enum class ScanState { Ready, Running, Paused, Stopping, Stopped, Complete };

// The state the flags give: the scan thread runs, no stop was requested, the person paused.
ScanState ScanStateOf(bool threadRunning, bool scanWanted, bool paused);

struct ScanLook {
    ScanState State = ScanState::Ready;
    int Value = 0;
    int Maximum = 100;
    QString Text;
    bool Percent = true;  // "Text (n％)"; false: the text alone
    bool StartBt = true;  // resume
    bool PauseBt = false;
    bool StopBt = true;
};

// The look of a state with the scan's last progress and text.
ScanLook ScanLookOf(ScanState state, int value, int maximum, const QString& text);

struct SaveLook {
    bool Saving = false;
    int Done = 0;     // categories saved
    int Total = 0;    // categories with a selection
    QString Current;  // "StartSalvane", then "SalvaneNum" of the last category
    bool StopEnabled = false;
    bool WindowShown = false;  // saving, and the person has not closed the save window
};

class NSSalvaneView : public QObject, public ScanFileDelegate, public NSSalvaneDataUpdateDelegate {
    Q_OBJECT

public:
    using PageMaker = std::function<std::unique_ptr<NSSalvaneCategoryPage>(long category)>;

    // control: the scan controller (not owned; outlives the page). maker: the pages of 0..14
    // (the page table by default).
    explicit NSSalvaneView(ISalvaneScanControl& control, QObject* parent = nullptr, PageMaker maker = {});
    ~NSSalvaneView() override;

    NSSalvaneViewDelegate* delegate() const { return pDelegate; }
    void setDelegate(NSSalvaneViewDelegate* d) { pDelegate = d; }

    // ---- from the main window ---------------------------------------------------------------
    void StartScan(const DeviceInfoPtr& info, const CategorySelection& types);
    // Empties the list and every page.
    void ClearData();

    // ---- the parts ----------------------------------------------------------------------------
    // The page of a record category 0..14; null for other numbers.
    NSSalvaneCategoryPage* Page(long category) const;
    NSSalvaneNull& StatusPage() { return Status; }
    SalvaneTypeListModel& TypeList() { return List; }
    // The category whose page is on screen (17, the status page, after a scan starts).
    long CurrentCategory() const { return eThumbnailPreviewType; }

    // ---- what the widget shows ----------------------------------------------------------------
    const ScanLook& Look() const { return Progress; }
    QString DeviceName() const { return DeviceNameTitle; }
    bool DeviceNameChecked() const { return bDeviceNameChecked; }
    bool ShowDeleteVisible() const { return bShowDeleteVisible; }
    bool ShowDeleteChecked() const { return bShowDeleteChecked; }
    // The search field's text: what the person typed, or the key of the page on screen.
    QString SearchText() const { return SearchFieldText; }
    // Whether the search field takes text: on a record page, and on the status page, where what is
    // typed is kept for the record page the person opens next.
    bool SearchEnabled() const { return IsRecordCategoryShown() || IsStatusShown(); }
    SaveLook SaveState() const;
    bool IsSaving() const { return bSaving; }
    // What the last save that ended wrote and failed, per category of the list (in list order).
    struct SavedCategory {
        long Type = 0;
        QString Name;
        SalvaneSaveResult Result;
    };
    const std::vector<SavedCategory>& LastSave() const { return LastSaved; }

    // ---- the person's actions -----------------------------------------------------------------
    void BackHome();
    void StartScanBtEvent();  // resume
    void PauseScanBtEvent();
    void StopScanBtEvent();
    void SelectShowDeleteEvent(bool on);
    // The person changed the search field's text (not yet searched for): the field keeps it
    // through the progress ticks, and a page that loads meanwhile is searched with it.
    void SearchTextEdited(const QString& text);
    void SearchKeyEvent(const QString& text);
    void AllSelectDeviceNameEvent(bool on);
    // A click on a row of the list.
    void SelectTypeListEvent(int row);
    void SwitchThumbnailPreviewView(long category);
    // A list row's box turned on / off.
    void AllSelectEvent(long type);
    void RemoveSelectEvent(long type);
    // The save button: true when something is selected (the widget then asks for a folder);
    // otherwise the "SelectRecoverFile" message.
    bool SalvnaeAllDataEvent();
    // Starts saving into the folder; false when nothing was started (a message says why).
    bool SaveRecoveryFile(const QString& folder);
    // The save window's stop button: the save ends after the category being written, with one
    // message saying how many categories were written (or what failed).
    void StopRecoveryButton();
    // The save window's close button: the same stop, and the window stays closed until the save
    // has ended (a new save shows it again).
    void CloseSaveFileInfoWindow();

    // ---- timers (public for tests) ------------------------------------------------------------
    // The 0.1 s scan progress tick: takes over what the scan handed in, then shows the progress.
    void UpdataSearchProgress();
    // The 0.1 s save tick: progress, and the end of the save.
    void UpdateProgress();
    // Blocks until the save thread has ended, then applies its end (tests and shutdown).
    void WaitForSave();
    bool ProgressTimerActive() const { return ProgressTimer.isActive(); }

    // ---- ScanFileDelegate (scan thread) -------------------------------------------------------
    void Delivered(long category, const SalvaneDelivery& delivery) override;
    void ManifestDamaged(const QString& manifestName, qint64 entries) override;
    void FilesMissing(long category, qint64 count) override;
    void Scanning(int percent, int maximum, const QString& text) override;
    void ScanEnd() override;

    // ---- NSSalvaneDataUpdateDelegate (main thread) --------------------------------------------
    void UpdateSalvaneFileNum(long category, unsigned long count) override;
    void ViewisAllSelect(long category, bool isSelect) override;

signals:
    // The progress, the scan buttons, the header box, the show-deleted box or the search field
    // changed, or a save started or ended (controls to enable or disable).
    void LookChanged();
    // Another page is on screen.
    void PageSwitched(long category);
    // The save window's figures changed.
    void SaveLookChanged();
    void Message(const SalvaneMessage& message);

private:
    struct SaveRow {
        long Type = 0;
        QString Name;
        SalvaneSaveJob Job;  // empty: nothing selected
        SalvaneSaveResult Result;
    };

    void BeginScan(const DeviceInfoPtr& info, const CategorySelection& types);
    struct Handed {
        enum Kind { Records, Missing, Damage, End };
        Kind What = Records;
        quint64 Tag = 0;
        long Category = 0;
        SalvaneDelivery Delivery;  // Records
        qint64 Count = 0;          // Missing: the files; Damage: the entries read
        QString Name;              // Damage: the manifest's file name
    };
    // Scan thread: puts a delivery, a note of the scan or the end report into the inbox.
    void Hand(Handed handed);
    // Main thread: hands what the inbox holds to the pages.
    void DrainInbox();
    void TakeOver(const Handed& handed);
    void SetShowDeleteFile(long category);  // the controls follow the page of the category
    void CheckSelectState(long type, bool on);
    void SelectPages(long type, bool on);  // AllSelect / ClearSelect to the pages of a row or head
    void SetLook(const ScanLook& look);
    void SaveThreadBody(QString folder);
    void EndSave();
    bool IsRecordCategoryShown() const { return eThumbnailPreviewType >= 0 && eThumbnailPreviewType <= 14; }
    bool IsStatusShown() const { return eThumbnailPreviewType == salvane::kStatus; }

    ISalvaneScanControl& Control;
    NSSalvaneViewDelegate* pDelegate = nullptr;
    std::vector<std::unique_ptr<NSSalvaneCategoryPage>> Pages;  // 0..14
    NSSalvaneNull Status;
    SalvaneTypeListModel List;

    long eThumbnailPreviewType = 0;
    DeviceInfoPtr pDeviceInfo;
    QString DeviceNameTitle;
    bool bDeviceNameChecked = false;
    bool bShowDeleteVisible = false;
    bool bShowDeleteChecked = false;
    QString SearchFieldText;

    // The scan shown: its tag (0: none) on the main thread, and a copy the scan thread reads.
    quint64 ActiveTag = 0;
    quint64 TagCounter = 0;
    std::atomic<quint64> ScanTag{0};
    quint64 EndedTag = 0;  // the scan whose end report has been taken over
    int TicksAfterThreadEnd = 0;
    std::mutex InboxMutex;
    std::vector<Handed> Inbox;  // handed over by the scan thread, in order, not yet taken
    std::optional<std::pair<DeviceInfoPtr, CategorySelection>> PendingStart;
    bool bPaused = false;
    ScanLook Progress;
    QTimer ProgressTimer;
    std::mutex ProgressMutex;  // guards the three below
    int ProgressValue = 0;
    int ProgressMaxValue = 100;
    QString ScanTxt;

    // Saving.
    bool bSaving = false;
    QString SaveFolder;
    std::vector<SaveRow> SaveRows;  // the save thread's own while it runs
    std::vector<SavedCategory> LastSaved;
    int SaveFileProgressAllNum = 0;
    std::atomic<int> SaveFileProgressNum{0};
    std::atomic<bool> isStopSave{false};
    std::atomic<bool> bSaveEnded{false};
    bool bSaveStopped = false;  // save thread only until it ends
    bool bSaveWindowClosed = false;
    mutable std::mutex SaveTextMutex;
    QString Recovering;
    std::thread SaveFileThread;
    QTimer UpdateProgressTimer;
};
