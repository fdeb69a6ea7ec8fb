/*
 * Runs the main view's logic: one scan, the pages it fills, the list of types with its boxes, and
 * saving. Reports from the scan are only put into an inbox under a lock; the progress timer
 * empties it, passes each item to its page and derives the look from the scan's flags. Tags
 * separate the current scan's reports from those of an earlier one. A save copies the selection
 * into jobs, runs them on its own thread and is finished by EndSave, reached from a second timer
 * or from WaitForSave. Selection and saving are refused while bSaving is set.
 */
#include "NSSalvaneView.h"

#include <QDebug>
#include <QFileInfo>

#include "SalvaneCategory.h"
#include "SalvanePageFactory.h"
#include "app/NSLanguageText.h"
#include "app/TextFormat.h"

namespace {

constexpr int kProgressTick = 100;   // ms
constexpr int kSaveTick = 100;       // ms
// At 100 ms a tick this makes about 3 seconds.
constexpr int kEndReportTicks = 30;  // ticks a scan's end report is waited for after its thread ended

bool IsInside(const QString& path, const QString& folder)
{
    if (folder.isEmpty()) return false;
    // Canonical paths have links and ".." resolved, so two spellings of one folder compare equal.
    // A path that does not exist has none and counts as not inside.
    const QString p = QFileInfo(path).canonicalFilePath();
    const QString f = QFileInfo(folder).canonicalFilePath();
    if (p.isEmpty() || f.isEmpty()) return false;
    // The added slash keeps neighbours apart: "/data/backup2" begins with "/data/backup" but not
    // with "/data/backup/". A root folder already ends in a slash and gets no second one.
    return p == f || p.startsWith(f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/'));
}

}  // namespace

// A running thread that is no longer wanted is still stopping, whatever the pause flag says. Once
// the thread is gone, the same flag tells a completed scan from a stopped one.
ScanState ScanStateOf(bool threadRunning, bool scanWanted, bool paused)
{
    if (threadRunning) {
        if (!scanWanted) return ScanState::Stopping;
        return paused ? ScanState::Paused : ScanState::Running;
    }
    return scanWanted ? ScanState::Complete : ScanState::Stopped;
}

// Starts from the defaults of ScanLook, and each case sets only what it needs to. The value and
// text passed in are used while running or paused; the other states bring their own text.
ScanLook ScanLookOf(ScanState state, int value, int maximum, const QString& text)
{
    ScanLook look;
    look.State = state;
    look.Maximum = maximum;
    switch (state) {
    case ScanState::Ready:
        look.Value = 0;
        look.Text = NSLanguageText::TitleText("ScanStarting");
        break;
    case ScanState::Running:
        look.Value = value;
        look.Text = text;
        look.StartBt = false;
        look.PauseBt = true;
        break;
    case ScanState::Paused:
        look.Value = value;
        look.Text = text;
        break;
    case ScanState::Stopping:
        look.Text = NSLanguageText::TitleText("ScanStoping");
        look.Percent = false;
        look.StartBt = look.StopBt = false;
        break;
    case ScanState::Stopped:
        look.Text = NSLanguageText::TitleText("ScanStop");
        look.Percent = false;
        look.StartBt = look.StopBt = false;
        break;
    case ScanState::Complete:
        look.Value = value;
        look.Text = NSLanguageText::TitleText("ScanComplete");
        look.StartBt = look.StopBt = false;
        break;
    }
    return look;
}

NSSalvaneView::NSSalvaneView(ISalvaneScanControl& control, QObject* parent, PageMaker maker)
    : QObject(parent), Control(control)
{
    if (!maker) maker = &MakeSalvanePage;
    for (long c = 0; c <= salvane::kLastRecordCategory; ++c) {
        std::unique_ptr<NSSalvaneCategoryPage> page = maker(c);
        // A maker may answer null for categories it does not care about; they get the standard
        // page, so the list has no gaps.
        if (!page) page = MakeSalvanePage(c);
        page->setDelegate(this);
        // Page uses the category number as the index, so the pages must be added in ascending
        // order from 0 with none left out.
        Pages.push_back(std::move(page));
    }
    connect(&List, &SalvaneTypeListModel::UserChecked, this, [this](long type, bool on) {
        if (on) {
            AllSelectEvent(type);
        } else {
            RemoveSelectEvent(type);
        }
    });
    ProgressTimer.setInterval(kProgressTick);
    connect(&ProgressTimer, &QTimer::timeout, this, &NSSalvaneView::UpdataSearchProgress);
    UpdateProgressTimer.setInterval(kSaveTick);
    connect(&UpdateProgressTimer, &QTimer::timeout, this, &NSSalvaneView::UpdateProgress);
    Progress = ScanLookOf(ScanState::Ready, 0, 100, QString());
    // Comes last, when pages, list and timers are ready for the reports that may follow.
    Control.setScanFileDelegate(this);
}

NSSalvaneView::~NSSalvaneView()
{
    // Reports are cut off first, then the save is told to stop and is waited for. The thread works
    // on members of this object, and destroying a std::thread that is still joinable ends the
    // program. A job already running is finished before the join returns.
    Control.setScanFileDelegate(nullptr);
    ScanTag = 0;
    isStopSave = true;
    if (SaveFileThread.joinable()) SaveFileThread.join();
}

// Gives null for the status page and any other number without records, which is why most callers
// test the result.
NSSalvaneCategoryPage* NSSalvaneView::Page(long category) const
{
    if (!salvane::IsRecordCategory(category)) return nullptr;
    return Pages[size_t(category)].get();
}

// ---- the scan -------------------------------------------------------------------------------

void NSSalvaneView::StartScan(const DeviceInfoPtr& info, const CategorySelection& types)
{
    // A null info is allowed and yields empty texts and no local backup.
    pDeviceInfo = info;
    Status.SetDeviceInfo(info ? info->getDeviceName() : QString(), info ? info->getProductType() : QString(),
                         info ? info->getSysVersion() : QString(), info ? info->getSerialNumber() : QString(),
                         info && !info->GetBackUpPath().isEmpty());
    DeviceNameTitle = info ? info->getDeviceName() : QString();
    bDeviceNameChecked = false;
    for (auto& page : Pages) page->StartUpdateUI();

    bPaused = false;
    {
        std::lock_guard lock(ProgressMutex);
        ProgressMaxValue = 100;
        ProgressValue = 0;
        ScanTxt = NSLanguageText::TitleText("ScanStarting");
    }
    ActiveTag = 0;
    // With the tag at 0, Hand drops whatever an earlier scan still reports while it is ending.
    ScanTag = 0;
    if (Control.isScan()) {
        // The thread of an earlier scan is still ending: this one starts once it has.
        PendingStart.emplace(info, types);
    } else {
        // The scan may report at once, but the inbox is emptied only by the timer, so the type
        // list loaded below is in place before any report is taken over.
        BeginScan(info, types);
    }

    List.LoadSalvaneTypeList(types);
    // No category has this number, so the switch below takes effect even when the status page was
    // already on screen; otherwise it would return early.
    eThumbnailPreviewType = -1;
    SwitchThumbnailPreviewView(salvane::kStatus);

    ScanLook look = ScanLookOf(ScanState::Running, 0, 100, NSLanguageText::TitleText("ScanStarting"));
    SetLook(look);
    if (!ProgressTimer.isActive()) ProgressTimer.start();
}

void NSSalvaneView::BeginScan(const DeviceInfoPtr& info, const CategorySelection& types)
{
    PendingStart.reset();
    ActiveTag = ++TagCounter;
    // Set before the scan is started, because Hand stamps each report with it and would throw away
    // the first ones if it were still 0.
    ScanTag = ActiveTag;
    EndedTag = 0;
    TicksAfterThreadEnd = 0;
    Control.StartScan(info, types);
}

void NSSalvaneView::SetLook(const ScanLook& look)
{
    Progress = look;
    emit LookChanged();
}

void NSSalvaneView::UpdataSearchProgress()
{
    // Runs before the thread flag is read. If the end report arrives just after this, EndedTag
    // does not match yet and the end is shown on a later tick, with nothing lost.
    DrainInbox();
    if (PendingStart) {
        if (Control.isScan()) return;  // the earlier scan's thread is still ending
        // Copies, not references: BeginScan empties PendingStart and goes on using both values
        // afterwards.
        const auto [info, types] = *PendingStart;
        BeginScan(info, types);
        return;  // its flags are read from the next tick on
    }
    int value, maximum;
    QString text;
    {
        // The three are copied under one lock, so value, maximum and text belong to the same
        // report.
        std::lock_guard lock(ProgressMutex);
        value = ProgressValue;
        maximum = ProgressMaxValue;
        text = ScanTxt;
    }
    // The scan's end shows once its end report has been taken over: every delivery of the scan,
    // queued before it, has then reached its page. An end report that never comes is waited for
    // a few ticks only.
    bool threadRunning = Control.isScan();
    // Ticks are counted only while the thread has ended and its report is still due. The first 29
    // keep the scan looking alive, and the 30th lets the end show without a report.
    if (!threadRunning && ActiveTag != 0 && EndedTag != ActiveTag && ++TicksAfterThreadEnd < kEndReportTicks) {
        threadRunning = true;
    }
    // The result of isScanStop is used as scanWanted: true together with an ended thread reads as
    // Complete, false as Stopped.
    const ScanState state = ScanStateOf(threadRunning, Control.isScanStop(), bPaused);
    SetLook(ScanLookOf(state, value, maximum, text));
    if (state == ScanState::Complete || state == ScanState::Stopped) {
        ProgressTimer.stop();
        if (ActiveTag != 0) Status.ScanEndText();
    }
}

void NSSalvaneView::PauseScanBtEvent()
{
    if (Progress.State != ScanState::Running) return;
    bPaused = true;
    // The argument means "go on", not "pause": false halts the scan here, and StartScanBtEvent
    // passes true to resume it.
    Control.SetPauseScan(false);
    // Starts from the look on screen, so the value and text stay where they were until the next
    // tick.
    ScanLook look = Progress;
    look.State = ScanState::Paused;
    look.StartBt = true;
    look.PauseBt = false;
    SetLook(look);
}

void NSSalvaneView::StartScanBtEvent()
{
    if (Progress.State != ScanState::Paused) return;
    bPaused = false;
    Control.SetPauseScan(true);
    ScanLook look = Progress;
    look.State = ScanState::Running;
    look.StartBt = false;
    look.PauseBt = true;
    look.StopBt = true;
    SetLook(look);
}

void NSSalvaneView::StopScanBtEvent()
{
    if (Progress.State != ScanState::Running && Progress.State != ScanState::Paused) return;
    bPaused = false;
    // The thread still running belongs to an earlier scan, so there is nothing to stop for this
    // one. The end is shown at once because no report will come for it.
    if (PendingStart) {
        // Not started yet: it never starts.
        PendingStart.reset();
        SetLook(ScanLookOf(ScanState::Stopped, 0, 100, QString()));
        ProgressTimer.stop();
        Status.ScanEndText();
        return;
    }
    Control.StopScan();
    // The timer keeps running and replaces this look once the thread has ended.
    SetLook(ScanLookOf(ScanState::Stopping, 0, 100, QString()));
}

void NSSalvaneView::BackHome()
{
    if (bSaving) return;
    Control.StopScan();
    PendingStart.reset();
    // Both tags go to 0 before the inbox is cleared. A report that took its tag just before may
    // still slip in afterwards; TakeOver drops it, since its tag no longer equals ActiveTag.
    ActiveTag = 0;
    ScanTag = 0;
    {
        // What the scan handed over and nobody took is dropped with it.
        std::lock_guard lock(InboxMutex);
        Inbox.clear();
    }
    ProgressTimer.stop();
    bPaused = false;
    ClearData();
    Progress = ScanLookOf(ScanState::Ready, 0, 100, QString());
    emit LookChanged();
    if (pDelegate) pDelegate->BackHomeEvent();
}

void NSSalvaneView::ClearData()
{
    List.ClearData();
    for (auto& page : Pages) page->ClearData();
    bDeviceNameChecked = false;
    SearchFieldText.clear();
    // Brings the deleted-only box in line with the emptied page and sends the signal for the other
    // changes too.
    SetShowDeleteFile(eThumbnailPreviewType);
}

// ---- hand-over ------------------------------------------------------------------------------

void NSSalvaneView::Hand(Handed handed)
{
    // Stamped when handed over and not when taken, so a report keeps the number of the scan that
    // was current then. Tag 0 means that no scan is listening.
    handed.Tag = ScanTag.load();
    if (handed.Tag == 0) return;
    std::lock_guard lock(InboxMutex);
    Inbox.push_back(std::move(handed));
}

void NSSalvaneView::DrainInbox()
{
    std::vector<Handed> taken;
    {
        std::lock_guard lock(InboxMutex);
        // Swapping keeps the lock short: the pages take their records without holding up the scan,
        // and reports arriving meanwhile wait for the next tick.
        taken.swap(Inbox);
    }
    for (const Handed& h : taken) {
        if (h.What == Handed::End) {
            // An end report of an earlier scan must not end the present one.
            if (h.Tag == ActiveTag) EndedTag = h.Tag;
        } else {
            TakeOver(h);
        }
    }
}

void NSSalvaneView::TakeOver(const Handed& h)
{
    if (h.Tag != ActiveTag) return;  // a scan that is no longer shown
    if (h.What == Handed::Damage) {
        Status.SetManifestDamage(h.Name, h.Count);
        return;
    }
    NSSalvaneCategoryPage* page = Page(h.Category);
    // Reports for a category without a page are dropped.
    if (!page) return;
    if (h.What == Handed::Missing) {
        page->SetMissingFiles(h.Count);
    } else {
        page->AddSalvaneFile(h.Delivery);
    }
}

void NSSalvaneView::Delivered(long category, const SalvaneDelivery& delivery)
{
    // What keeps its initial value, which TakeOver handles in its last branch as a delivery.
    Handed h;
    h.Category = category;
    h.Delivery = delivery;
    Hand(std::move(h));
}

void NSSalvaneView::ManifestDamaged(const QString& manifestName, qint64 entries)
{
    Handed h;
    h.What = Handed::Damage;
    h.Count = entries;
    h.Name = manifestName;
    Hand(std::move(h));
}

void NSSalvaneView::FilesMissing(long category, qint64 count)
{
    Handed h;
    h.What = Handed::Missing;
    h.Category = category;
    h.Count = count;
    Hand(std::move(h));
}

void NSSalvaneView::Scanning(int percent, int maximum, const QString& text)
{
    // Only stores the values; the next timer tick draws them. Reports that come faster than the
    // ticks overwrite each other.
    std::lock_guard lock(ProgressMutex);
    ProgressValue = percent;
    ProgressMaxValue = maximum;
    ScanTxt = text;
}

// The end report follows the scan's last delivery in the same inbox; the progress timer shows the
// end once it has been taken over (and the status page then takes its completed look).
void NSSalvaneView::ScanEnd()
{
    Handed h;
    h.What = Handed::End;
    Hand(std::move(h));
}

// ---- pages, list and boxes ------------------------------------------------------------------

void NSSalvaneView::UpdateSalvaneFileNum(long category, unsigned long count)
{
    List.SetTypeNum(category, count);
    if (category != eThumbnailPreviewType) return;
    // The page on screen has just loaded its records and dropped its search; what the person
    // typed into the field stays there and is searched for in the new records.
    NSSalvaneCategoryPage* page = Page(category);
    if (page && !SearchFieldText.isEmpty()) page->SearchKey(SearchFieldText);
    SetShowDeleteFile(category);
}

void NSSalvaneView::SwitchThumbnailPreviewView(long category)
{
    if (category < 0 || category >= salvane::kCategoryCount) return;
    if (category == eThumbnailPreviewType) return;
    // Has to be read before the category below changes, or it would describe the new page.
    const bool fromStatus = IsStatusShown();
    eThumbnailPreviewType = category;
    NSSalvaneCategoryPage* page = Page(category);
    // What was typed on the status page is searched for on the record page opened from it.
    if (fromStatus && page && !SearchFieldText.isEmpty()) page->SearchKey(SearchFieldText);
    // The field follows the page, so coming back to a page brings back the key it is still
    // searching for.
    SearchFieldText = page ? page->GetSearchKey() : QString();
    emit PageSwitched(category);
    SetShowDeleteFile(category);
}

void NSSalvaneView::SelectTypeListEvent(int row)
{
    const auto& rows = List.Rows();
    // Row 0 opens no page, and a row past the end is ignored.
    if (row <= 0 || row >= int(rows.size())) return;
    SwitchThumbnailPreviewView(rows[size_t(row)].Type);
}

void NSSalvaneView::SetShowDeleteFile(long category)
{
    // Takes the box's state from the page instead of keeping one here. It also sends LookChanged,
    // so callers use it as their closing step.
    NSSalvaneCategoryPage* page = Page(category);
    bShowDeleteVisible = page && page->HasShowDeleteFile();
    bShowDeleteChecked = bShowDeleteVisible && page->GetShowDeleteFile();
    emit LookChanged();
}

void NSSalvaneView::SelectShowDeleteEvent(bool on)
{
    NSSalvaneCategoryPage* page = Page(eThumbnailPreviewType);
    if (page && page->HasShowDeleteFile()) page->SetShowDeleteFile(on);
    // Runs even when the page has no such filter, so a box that was clicked falls back to what the
    // page really has.
    SetShowDeleteFile(eThumbnailPreviewType);
}

void NSSalvaneView::SearchTextEdited(const QString& text)
{
    if (SearchEnabled()) SearchFieldText = text;
}

void NSSalvaneView::SearchKeyEvent(const QString& text)
{
    NSSalvaneCategoryPage* page = Page(eThumbnailPreviewType);
    // Reads the key back from the page, so the field shows what is searched for even if the page
    // changed it.
    if (page) page->SearchKey(text);
    // The status page searches nothing and keeps the text for the page opened next.
    SearchFieldText = page ? page->GetSearchKey() : IsStatusShown() ? text : QString();
    SetShowDeleteFile(eThumbnailPreviewType);
}

void NSSalvaneView::CheckSelectState(long type, bool on)
{
    List.CheckSelectState(type, on);
    bDeviceNameChecked = List.AllHeadsChecked();
    emit LookChanged();
}

// Changes only the boxes of the list, so a page can report its own selection here without being
// told to select again.
void NSSalvaneView::ViewisAllSelect(long category, bool isSelect)
{
    List.SetChecked(category, isSelect);
    CheckSelectState(category, isSelect);
}

void NSSalvaneView::SelectPages(long type, bool on)
{
    auto apply = [&](long c) {
        if (NSSalvaneCategoryPage* page = Page(c)) {
            if (on) {
                page->AllSelect();
            } else {
                page->ClearSelect();
            }
        }
    };
    // The box of a group stands for all its categories: their boxes and their pages follow it. A
    // single category's own box has already been set by the caller.
    if (salvane::IsHead(type)) {
        for (long c : salvane::GroupOf(type)->Categories) {
            List.SetChecked(c, on);
            apply(c);
        }
    } else {
        apply(type);
    }
}

void NSSalvaneView::AllSelectEvent(long type)
{
    if (bSaving) return;
    ViewisAllSelect(type, true);
    SelectPages(type, true);
}

void NSSalvaneView::RemoveSelectEvent(long type)
{
    if (bSaving) return;
    List.SetChecked(type, false);
    CheckSelectState(type, false);
    SelectPages(type, false);
}

void NSSalvaneView::AllSelectDeviceNameEvent(bool on)
{
    if (bSaving) return;
    // Walks over a copy, because SetChecked works on the list being read.
    for (const NSSelectSalvaneTypeListData& row : std::vector(List.Rows())) List.SetChecked(row.Type, on);
    for (long c : salvane::SelectionAskOrder()) {
        if (on) {
            // The pointer is used untested, so SelectionAskOrder may name only categories that
            // have a page.
            Page(c)->AllSelect();
        } else {
            Page(c)->ClearSelect();
        }
    }
    bDeviceNameChecked = on;
    emit LookChanged();
}

// ---- saving ---------------------------------------------------------------------------------

bool NSSalvaneView::SalvnaeAllDataEvent()
{
    // Answers no without a message while a save is running. A true result starts nothing by
    // itself; the save begins in SaveRecoveryFile.
    if (bSaving) return false;
    for (long c : salvane::SelectionAskOrder()) {
        if (Page(c)->isSelectData()) return true;
    }
    emit Message({SalvaneMessage::Info, NSLanguageText::TitleText("SelectRecoverFile"), QString(),
                  NSLanguageText::TitleText("ok"), QString()});
    return false;
}

bool NSSalvaneView::SaveRecoveryFile(const QString& folder)
{
    if (bSaving) return false;
    // Files written there would end up among those of the backup being read.
    if (IsInside(folder, Control.getBackUpPath())) {
        emit Message({SalvaneMessage::Error, NSLanguageText::TitleText("SaveInBackUpFolder"), QString(),
                      NSLanguageText::TitleText("ok"), QString()});
        return false;
    }
    // The snapshot: the list rows in order, each with a copy of its page's selection.
    std::vector<SaveRow> rows;
    int total = 0;
    for (const NSSelectSalvaneTypeListData& row : List.Rows()) {
        if (row.isTypeHead) continue;
        SaveRow save{row.Type, row.TypeName, {}, {}};
        if (NSSalvaneCategoryPage* page = Page(row.Type)) save.Job = page->SaveSelection();
        // Only rows with something to write count towards the total. The others stay in the list
        // without a job, so the result of the save still has an entry for them.
        if (save.Job) ++total;
        rows.push_back(std::move(save));
    }
    if (total == 0) {
        emit Message({SalvaneMessage::Info, NSLanguageText::TitleText("SelectRecoverFile"), QString(),
                      NSLanguageText::TitleText("ok"), QString()});
        return false;
    }

    bSaving = true;
    SaveFolder = folder;
    // Everything the thread reads is set before it is started below; from then until EndSave has
    // joined it, SaveRows belongs to the thread.
    SaveRows = std::move(rows);
    SaveFileProgressAllNum = total;
    SaveFileProgressNum = 0;
    isStopSave = false;
    bSaveEnded = false;
    bSaveStopped = false;
    bSaveWindowClosed = false;
    {
        std::lock_guard lock(SaveTextMutex);
        Recovering = NSLanguageText::TitleText("StartSalvane");
    }
    SaveFileThread = std::thread([this, folder] { SaveThreadBody(folder); });
    UpdateProgressTimer.start();
    emit LookChanged();
    emit SaveLookChanged();
    return true;
}

void NSSalvaneView::SaveThreadBody(QString folder)
{
    for (SaveRow& row : SaveRows) {
        if (row.Job) {
            row.Result = row.Job(folder);
            row.Job = nullptr;  // the copies go as soon as they are written
            ++SaveFileProgressNum;
        }
        {
            std::lock_guard lock(SaveTextMutex);
            Recovering = FormatText(NSLanguageText::TitleText("SalvaneNum"), row.Name);
        }
        // Looked at between rows, so a category that has been started is always written to its
        // end.
        if (isStopSave) {
            bSaveStopped = true;
            break;
        }
    }
    // The last thing the thread does; UpdateProgress takes it as the sign that joining will not
    // hold up the window.
    bSaveEnded = true;
}

SaveLook NSSalvaneView::SaveState() const
{
    SaveLook look;
    look.Saving = bSaving;
    look.Done = SaveFileProgressNum;
    look.Total = SaveFileProgressAllNum;
    {
        std::lock_guard lock(SaveTextMutex);
        look.Current = Recovering;
    }
    // The stop button goes off as soon as a stop is asked for, although the thread may still be
    // writing its current category.
    look.StopEnabled = bSaving && !isStopSave;
    look.WindowShown = bSaving && !bSaveWindowClosed;
    return look;
}

void NSSalvaneView::StopRecoveryButton()
{
    if (!bSaving || isStopSave) return;
    isStopSave = true;
    emit SaveLookChanged();
}

void NSSalvaneView::CloseSaveFileInfoWindow()
{
    if (!bSaving || bSaveWindowClosed) return;
    bSaveWindowClosed = true;
    // Closing the window counts as a stop. When one was asked for before, StopRecoveryButton would
    // return without a signal, so it is sent here.
    if (isStopSave) {
        emit SaveLookChanged();  // stopped already: only the window goes
        return;
    }
    StopRecoveryButton();
}

void NSSalvaneView::UpdateProgress()
{
    if (!bSaving) return;
    if (bSaveEnded) {
        EndSave();
        return;
    }
    emit SaveLookChanged();
}

// Blocks until the thread is through without asking it to stop, then ends the save with the same
// message as the timer would.
void NSSalvaneView::WaitForSave()
{
    if (!bSaving) return;
    if (SaveFileThread.joinable()) SaveFileThread.join();
    EndSave();
}

void NSSalvaneView::EndSave()
{
    // The rows may be touched only after this join. When WaitForSave has joined already, the test
    // skips it, since a thread can be joined once.
    if (SaveFileThread.joinable()) SaveFileThread.join();
    UpdateProgressTimer.stop();
    // Cleared before the signals go out, so whoever reads SaveState in answer to them sees a
    // finished save.
    bSaving = false;
    const std::vector<SaveRow> rows = std::move(SaveRows);
    SaveRows.clear();
    LastSaved.clear();
    for (const SaveRow& row : rows) LastSaved.push_back({row.Type, row.Name, row.Result});

    QStringList failed;
    for (const SaveRow& row : rows) {
        for (const SaveFailure& f : row.Result.Failures) {
            qWarning().noquote() << "save failed:" << row.Name << f.Path << f.Reason;
        }
        // Each failure goes to the log with its path and reason, while the message names each
        // category once with its number of failures.
        if (!row.Result.ok()) {
            failed.append(FormatText(NSLanguageText::TitleText("SalvaneFailedCount"), row.Name,
                                     qsizetype(row.Result.Failures.size())));
        }
    }
    emit SaveLookChanged();
    emit LookChanged();

    // One message per save. A stop that came after the last selected category was written cut
    // nothing short: that save ends as a complete one.
    const int done = SaveFileProgressNum;
    // With 3 selected categories, a stop during the second gives 2 < 3 and counts as cut short; a
    // stop during the third gives 3 < 3, which is false.
    const bool cutShort = bSaveStopped && done < SaveFileProgressAllNum;
    // Failures come before the stop: the error text then gets the stop as an extra line, and the
    // message offering to open the folder is not sent.
    if (!failed.isEmpty()) {
        QString text =
            FormatText(NSLanguageText::TitleText("SalvaneSaveFailed"), SaveFolder, failed.join(QLatin1Char('\n')));
        if (cutShort) {
            text += QLatin1Char('\n') +
                    FormatText(NSLanguageText::TitleText("SalvaneStoppedAfter"), done, SaveFileProgressAllNum);
        }
        emit Message({SalvaneMessage::Error, text, QString(), NSLanguageText::TitleText("ok"), QString()});
        return;
    }
    const QString text =
        cutShort ? FormatText(NSLanguageText::TitleText("SalvaneSaveStopped"), done, SaveFileProgressAllNum, SaveFolder)
                 : FormatText(NSLanguageText::TitleText("SalvaneSavePath"), SaveFolder);
    emit Message({SalvaneMessage::Open, text, NSLanguageText::TitleText("open"), NSLanguageText::TitleText("cancel"),
                  SaveFolder});
}
