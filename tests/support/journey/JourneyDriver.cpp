/*
 * Takes the application's own windows through one recovery, from choosing a backup folder to
 * saving the records. Run() chains the steps and stops at the first that fails; each step builds
 * on the windows and the Result left by those before it. The steps click buttons or call page
 * methods on the main thread, then wait in short event loops in which the application does its
 * work. Fail() gathers errors in Result, so a step can go on and report several. Close() takes
 * everything down, and a watchdog thread guards the whole time between.
 */
#include "JourneyDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "AppDelegate.h"
#include "AppLook.h"
#include "AppPaths.h"
#include "Configuration.h"
#include "DeviceManage.h"
#include "DeviceScanManager.h"
#include "NSBackUpView.h"
#include "NSLanguageText.h"
#include "NSSalvaneMediaPage.h"
#include "NSSalvaneWXAddressBookView.h"
#include "NSSalvaneWXChatRecordView.h"
#include "NSSelectSalvaneFileTypeView.h"
#include "NSiTunesView.h"
#include "ViewController.h"
#include "results/NSSalvaneView.h"
#include "results/NSSalvaneViewWidget.h"
#include "results/SalvaneCategory.h"
#include "results/SalvaneRecordPage.h"

namespace {

// CPU time of the calling thread alone, so the difference of two calls tells how long that thread
// worked; time spent asleep in an event loop does not count.
double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The highest memory use of the process so far, in kilobytes on Linux. It does not fall when
// memory is freed, so a later reading is at least as high as an earlier one.
long PeakRssKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Taken from the steady clock, which changes of the system time do not move. Just the difference
// between two readings means something.
long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Ends the process when the path hangs beyond its time (a blocked main thread included).
class Journey::Clock {
public:
    // The thread starts here and sleeps until it is told to stop or the time is over. wait_for()
    // returns the predicate's value, so a time-out with Stopped still false is the one case that
    // ends the process.
    explicit Clock(int ms)
        : Thread([this, ms] {
              std::unique_lock lock(Mutex);
              if (!Cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return Stopped; })) {
                  std::fprintf(stderr, "journey: the path hangs (more than %d s); ended\n", ms / 1000);
                  // _exit() does not flush the standard streams, so the message is pushed out
                  // first.
                  std::fflush(stderr);
                  // Leaves without running destructors or exit handlers, which could wait for the
                  // very thread that hangs.
                  _exit(124);
              }
          })
    {
    }
    ~Clock()
    {
        {
            // Set under the mutex: otherwise the change could fall between the thread's check and
            // its going to sleep, and the wake-up would be lost.
            std::lock_guard lock(Mutex);
            Stopped = true;
        }
        Cv.notify_all();
        // The thread uses the mutex and the condition variable, so it has to end before they are
        // destroyed.
        Thread.join();
    }

private:
    std::mutex Mutex;
    std::condition_variable Cv;
    bool Stopped = false;
    // Declared last, since members are constructed in order of declaration and the thread uses the
    // other three as soon as it runs.
    std::thread Thread;
};

QString JourneyPageName(long category)
{
    // The category number is the index, so the order here has to follow the numbering of the
    // categories. A number outside the table, such as 18, becomes "category-18". The names also
    // serve as screenshot names and as the start of error texts.
    static const char* const names[] = {"photos",
                                        "videos",
                                        "sms-attachments",
                                        "note-attachments",
                                        "voice",
                                        "sms",
                                        "calls",
                                        "contacts",
                                        "bookmarks",
                                        "reminders",
                                        "notes",
                                        "calendar",
                                        "wechat-contacts",
                                        "wechat-chats",
                                        "wechat-attachments",
                                        "whatsapp-chats",
                                        "whatsapp-attachments",
                                        "status"};
    if (category < 0 || category >= long(std::size(names))) return QStringLiteral("category-%1").arg(category);
    return QString::fromLatin1(names[category]);
}

QString JourneyReport::Text() const
{
    QString out;
    // A negative count means that nothing was counted, and is printed as "-" to set it apart from
    // a true 0.
    auto number = [](long long n) { return n < 0 ? QStringLiteral("-") : QString::number(n); };
    out += QStringLiteral("%1 %2 %3 %4 %5 %6\n")
               .arg(QStringLiteral("category"), -20)
               .arg(QStringLiteral("shown"), 8)
               .arg(QStringLiteral("deleted"), 8)
               .arg(QStringLiteral("selected"), 9)
               .arg(QStringLiteral("files"), 7)
               .arg(QStringLiteral("failures"), 9);
    for (const JourneyCategory& c : Categories) {
        out += QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                   .arg(c.Page, -20)
                   .arg(c.Shown, 8)
                   .arg(number(c.Deleted), 8)
                   .arg(number(c.Selected), 9)
                   .arg(c.FilesWritten, 7)
                   .arg(c.Failures, 9);
    }
    out += QStringLiteral("scan %1 s, pages filled %2 s after it (main thread busy %3 s), save %4 s\n")
               .arg(ScanSeconds, 0, 'f', 2)
               .arg(FillSeconds, 0, 'f', 2)
               .arg(MainThreadBusySeconds, 0, 'f', 2)
               .arg(SaveSeconds, 0, 'f', 2);
    out += QStringLiteral("peak memory %1 MB once the pages were filled, %2 MB at the end\n")
               .arg(double(PeakAfterScanKb) / 1024.0, 0, 'f', 0)
               .arg(double(PeakMemoryKb) / 1024.0, 0, 'f', 0);
    if (!StatusNote.isEmpty()) out += QStringLiteral("status page: %1\n").arg(StatusNote);
    for (const JourneyCategory& c : Categories)
        if (!c.Note.isEmpty()) out += QStringLiteral("%1: %2\n").arg(c.Page, c.Note);
    for (const QString& e : Errors) out += QStringLiteral("FAILED: %1\n").arg(e);
    return out;
}

Journey::Journey(JourneyOptions options) : Opt(std::move(options)) {}

Journey::~Journey() { Close(); }

// Returns false so that a step can end with "return Fail(...)". Called without return, it records
// the error and lets the step go on to its next check.
bool Journey::Fail(const QString& error)
{
    Result.Errors << error;
    return false;
}

// Counts down from the time Open() took and stops at 0, so callers do not get a negative wait.
int Journey::RemainingMs() const { return int(std::max<long long>(0, StartedMs + Opt.TimeoutMs - NowMs())); }

// Lets the application handle its events for the given time. Queued signals, timers and repaints
// run in here, so its state may have changed afterwards.
void Journey::Settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool Journey::WaitFor(const std::function<bool()>& done, const QString& what, int maxMs)
{
    // A negative maxMs allows all the time that is left; otherwise the shorter of the two counts:
    // 5000 ms asked for with 2000 ms left gives 2000 ms.
    const long long end = NowMs() + (maxMs < 0 ? RemainingMs() : std::min(maxMs, RemainingMs()));
    // The condition is tested before the clock, so one that already holds succeeds even when no
    // time is left.
    while (!done()) {
        if (NowMs() >= end) return Fail(QStringLiteral("time-out: %1").arg(what));
        Settle(5);
    }
    return true;
}

QString Journey::VisibleLabelText(const QString& name) const
{
    if (!Window()) return QString();
    // Several pages can hold a label of the same name; the text comes from the first that is
    // visible, and is empty when none is.
    for (const QLabel* label : Window()->findChildren<QLabel*>(name))
        if (label->isVisible()) return label->text();
    return QString();
}

// This and the accessors below return null before Open() has made the application and again after
// Close() has dropped it.
ViewController* Journey::MainView() const { return App ? App->mainView() : nullptr; }

NSSalvaneView* Journey::Results() const { return MainView() ? &MainView()->pNSSalvaneView() : nullptr; }

NSSalvaneViewWidget* Journey::ResultsWidget() const { return MainView() ? MainView()->pNSSalvaneViewWidget : nullptr; }

QWidget* Journey::Window() const { return App ? App->mainWindow() : nullptr; }

void Journey::Shot(const QString& name)
{
    if (!Opt.Shots || !Window()) return;
    const QString dir = Opt.OutDir + QStringLiteral("/shots");
    QDir().mkpath(dir);
    // Gives pending repaints time to run, so the picture shows the present state.
    Settle(30);
    if (!Window()->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")))
        Fail(QStringLiteral("the screenshot %1 could not be written").arg(name));
}

// Called after the click that opens the chooser has returned, so it counts on a chooser that does
// not block in that click. It finds the dialog among the top-level windows, sets the folder and
// accepts. False means that no chooser appeared within 5 seconds.
bool Journey::AnswerFolderChooser(const QString& folder)
{
    QFileDialog* chooser = nullptr;
    WaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) chooser = d;
            }
            return chooser != nullptr;
        },
        QStringLiteral("the folder chooser"), 5000);
    if (!chooser) return false;
    // The folder typed in, then the chooser's accept button.
    chooser->setDirectory(folder);
    QAbstractButton* accept = nullptr;
    if (auto* box = chooser->findChild<QDialogButtonBox*>()) {
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) accept = b;
    }
    if (accept && accept->isEnabled()) {
        accept->click();
    } else {
        // Called by name through the meta-object, as accept() is protected in QFileDialog. A
        // chooser whose accept button is missing or disabled comes this way too.
        QMetaObject::invokeMethod(chooser, "accept");  // a chooser of the platform's own
    }
    // Lets what follows the acceptance run, so the caller can look at the outcome at once.
    Settle(10);
    return true;
}

bool Journey::Run()
{
    const bool ok =
        Open() && ChooseBackup() && WaitForScan() && VisitPages() && Save(Opt.OutDir + QStringLiteral("/saved"));
    // Read outside the chain, so a path that stopped early also reports its memory.
    Result.PeakMemoryKb = PeakRssKb();
    return ok && Result.ok();
}

bool Journey::Open()
{
    StartedMs = NowMs();
    // The watchdog gets a minute more than the path's own limit. An ordinary wait then fails
    // first, with a message; the watchdog is left for a main thread that no longer gets back to
    // WaitFor.
    Watch = std::make_unique<Clock>(Opt.TimeoutMs + 60000);
    // A home of its own for the cache and the local backups. It is a member, so it lasts until
    // Close() has finished in the destructor.
    Home = std::make_unique<QTemporaryDir>();
    if (!Home->isValid()) return Fail(QStringLiteral("no temporary folder"));
    QDir().mkpath(Home->filePath(QStringLiteral("local")));
    QDir().mkpath(Opt.OutDir);

    // The edition's texts and look, as the program sets them before any window.
    Configuration::shareInstance()->setLanguage(Opt.Edition);
    NSLanguageText::shareInstance()->LoadLanguageTextData(Opt.Edition);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) ApplyApplicationLook(*app, Opt.Edition);

    // The application's device manager and scan bridge, without the device watch.
    DeviceManage::Setup setup;
    setup.ResourcesFolder = ResourceRoot();
    setup.BackupTool = DeviceManage::DefaultBackupTool();
    setup.CacheBackUpRoot = Home->filePath(QStringLiteral("cache/backup"));
    // Devices and the scan manager refer to each other: the runner is set here and the host below.
    // Close() clears the host again.
    setup.ScanRunner = &DeviceScanManager::shareInstance();
    Devices = std::make_unique<DeviceManage>(std::move(setup));
    DeviceScanManager::shareInstance().SetHost(Devices.get());

    AppDelegate::Environment env;
    env.Config = Configuration::shareInstance();
    // The lambda captures this Journey and is asked for the device manager when needed, so App has
    // to go before Devices does.
    env.Devices = [this] { return Devices.get(); };
    // The same folder as in the setup above; the device manager and the application have to agree
    // on it.
    env.CacheBackUpRoot = Home->filePath(QStringLiteral("cache/backup"));
    env.Main.LocalBackUpRoot = Home->filePath(QStringLiteral("local"));
    // An empty function, so no offer window comes up in the middle of the path.
    env.Main.ShowProductOffer = [](const QString&, const QString&) {};
    App = std::make_unique<AppDelegate>(env);
    App->OpenMainWindow();
    if (!MainView() || !Window()) return Fail(QStringLiteral("the main window did not open"));
    Window()->resize(Opt.WindowSize);

    // Every message the results page posts.
    QObject::connect(Results(), &NSSalvaneView::Message, Window(), [this](const SalvaneMessage& m) {
        Result.Messages << m.Text;
        if (m.kind == SalvaneMessage::Error) Result.Errors << QStringLiteral("message: %1").arg(m.Text);
    });

    MainView()->iTunesSalvaneButtonEvent();
    Settle(20);
    if (MainView()->eHomeView() != 1) return Fail(QStringLiteral("the local-backup page did not open"));
    Shot(QStringLiteral("local-backups"));
    return true;
}

bool Journey::ChooseBackup()
{
    NSiTunesView* local = MainView()->pNSiTunesView;
    local->PreviewBt->click();
    // The click above has opened the chooser; the answer makes the page read the folder, and its
    // move to the Selection tab shows that the folder was accepted.
    if (!AnswerFolderChooser(Opt.Backup)) return Fail(QStringLiteral("the folder chooser of the local-backup page"));
    if (local->logic().tab() != LocalBackUpLogic::Selection)
        return Fail(QStringLiteral("the folder was not taken as a backup: %1").arg(Opt.Backup));

    NSSelectSalvaneFileTypeView* types = local->pNSSelectSalvaneFileTypeView;
    // Clicked only when something is still unselected, since a click on a full selection could
    // undo it. The second test then shows whether the click worked.
    if (!types->Logic().AllSelected()) types->AllSelect->click();
    if (!types->Logic().AllSelected()) return Fail(QStringLiteral("not every category could be chosen"));
    Shot(QStringLiteral("categories"));
    types->StartSalvaneButton->click();

    // The analysis page: its pacing timer's ticks are run at once (the analysis itself runs as it
    // does), so the results page comes as soon as the manifest is loaded.
    if (!WaitFor(
            [&] {
                // Page 3 is the analysis and page 4 the results. Page 0 ends the wait as well: the
                // check after it makes this a failure and adds the text of the message box, if one
                // is shown.
                const int page = MainView()->eHomeView();
                if (page == 3) MainView()->pNSBackUpView->logic().UpdateBackUp();
                return page == 4 || page == 0;
            },
            QStringLiteral("the analysis of the backup")))
        return false;
    if (MainView()->eHomeView() != 4) {
        const auto shown = MainView()->MessageBox().shownMessage();
        return Fail(QStringLiteral("the backup was not analysed%1")
                        .arg(shown && shown->text ? QStringLiteral(": ") + *shown->text : QString()));
    }
    return true;
}

bool Journey::WaitForScan()
{
    QElapsedTimer clock;
    clock.start();
    const double cpu0 = ThreadCpuSeconds();
    NSSalvaneView& results = *Results();
    // Stays at -1 until the scan thread has been seen to end.
    qint64 threadEndMs = -1;
    // isScan() is also false before the thread starts, so an end counts only after the thread has
    // been seen running.
    bool threadSeen = false;
    bool shotDuringScan = false;
    if (!WaitFor(
            [&] {
                if (Devices->isScan()) {
                    threadSeen = true;
                } else if (threadSeen && threadEndMs < 0) {
                    threadEndMs = clock.elapsed();
                }
                // A scan that is over within 150 ms leaves no "scanning" picture.
                if (!shotDuringScan && clock.elapsed() > 150 && results.Look().State == ScanState::Running) {
                    shotDuringScan = true;
                    Shot(QStringLiteral("scanning"));
                }
                return results.Look().State == ScanState::Complete;
            },
            QStringLiteral("the end of the scan")))
        return false;
    // A scan too short to be seen running between two polls has no end time; the whole time then
    // counts as scan and next to nothing as filling.
    if (threadEndMs < 0) threadEndMs = clock.elapsed();
    // The scan runs to the thread's end, the filling from there to the Complete state. With the
    // thread ended after 3000 ms and completion at 3500 ms, the report says 3.0 s and 0.5 s.
    Result.ScanSeconds = double(threadEndMs) / 1000.0;
    Result.FillSeconds = double(clock.elapsed() - threadEndMs) / 1000.0;
    // Spans the scan and the filling, not the filling alone.
    Result.MainThreadBusySeconds = ThreadCpuSeconds() - cpu0;
    Result.PeakAfterScanKb = PeakRssKb();

    // Every chosen category shows its count on the list.
    for (const NSSelectSalvaneTypeListData& row : results.TypeList().Rows()) {
        if (row.isTypeHead || !salvane::IsRecordCategory(row.Type)) continue;
        // Tests that a count is there, not its value: a category with 0 records passes.
        if (!row.Count) Fail(QStringLiteral("%1: no count after the scan").arg(JourneyPageName(row.Type)));
        NSSalvaneCategoryPage* page = results.Page(row.Type);
        if (!page) {
            Fail(QStringLiteral("%1: no page").arg(JourneyPageName(row.Type)));
        } else if (page->StatusText() == NSLanguageText::TitleText("ScanLoading")) {
            Fail(QStringLiteral("%1: still loading after the scan").arg(JourneyPageName(row.Type)));
        }
    }
    Shot(QStringLiteral("scan-complete"));
    Result.StatusNote = VisibleLabelText(QStringLiteral("manifestDamagedText"));
    return Result.ok();
}

bool Journey::VisitPages()
{
    NSSalvaneView& results = *Results();
    // A copy of the list, so the entries stay valid while pages are opened. The index still counts
    // heading rows, because SelectTypeListEvent() takes the row of the full list.
    const auto rows = results.TypeList().Rows();
    for (int row = 0; row < int(rows.size()); ++row) {
        const NSSelectSalvaneTypeListData& data = rows[size_t(row)];
        if (data.isTypeHead || !salvane::IsRecordCategory(data.Type)) continue;
        JourneyCategory c;
        c.Category = data.Type;
        c.Page = JourneyPageName(data.Type);
        results.SelectTypeListEvent(row);
        Settle(20);
        NSSalvaneCategoryPage* page = results.Page(data.Type);
        if (results.CurrentCategory() != data.Type || !page) {
            Fail(QStringLiteral("%1: the page did not open").arg(c.Page));
            // A category whose page did not open is left out of Result.Categories, and so Save()
            // can rely on a page for the ones it finds there.
            continue;
        }
        c.Shown = page->ShownCount();
        c.Note = VisibleLabelText(QStringLiteral("MissingFiles"));
        // The number in the list and the number of records on the page are kept apart in the
        // application, so they are held against each other here.
        if (data.Count && *data.Count != page->RecordCount())
            Fail(QStringLiteral("%1: the list counts %2, the page holds %3")
                     .arg(c.Page)
                     .arg(*data.Count)
                     .arg(page->RecordCount()));
        if (c.Shown != page->RecordCount())
            Fail(QStringLiteral("%1: %2 of %3 records shown with no filter")
                     .arg(c.Page)
                     .arg(c.Shown)
                     .arg(page->RecordCount()));

        // The show-deleted box counts the deleted records (and, for a deleted-only path, stays on).
        if (results.ShowDeleteVisible()) {
            // With the box ticked the page shows deleted records alone, so its shown count is
            // their number. Outside a deleted-only path the box is cleared again, and the count
            // has to return to what it was.
            QCheckBox* box = ResultsWidget()->SelectShowDelete();
            if (!box->isChecked()) box->click();
            Settle(5);
            if (!results.ShowDeleteChecked()) Fail(QStringLiteral("%1: the show-deleted box did not take").arg(c.Page));
            c.Deleted = page->ShownCount();
            if (!Opt.DeletedOnly) {
                box->click();
                Settle(5);
                if (page->ShownCount() != c.Shown)
                    Fail(QStringLiteral("%1: the show-deleted box did not let go").arg(c.Page));
            }
        }

        // The page's own select-all box, on each of its tabs.
        if (auto* media = dynamic_cast<NSSalvaneMediaPage*>(page)) {
            // Selecting on a tab means opening it first, so the tab on show is remembered and put
            // back afterwards.
            const int shownGrid = media->CurrentGrid();
            qsizetype selected = 0;
            for (int g = 0; g < media->GridCount(); ++g) {
                media->SelectTabViewEvent(g);
                // The box is set only where it is not set yet. The count adds up all tabs: 12 on
                // one and 3 on another make 15.
                if (!media->AllSelectButtonState()) media->AllSelectButtonEvent(true);
                selected += media->Grid(g).SelectedCount();
            }
            media->SelectTabViewEvent(shownGrid);
            c.Selected = selected;
        } else if (auto* chats = dynamic_cast<NSSalvaneWXChatRecordView*>(page)) {
            // The box takes the conversations of the account on show: tick it for every account.
            const int shownAccount = chats->CurrentAccount();
            for (int a = 0; a < int(chats->Accounts().size()); ++a) {
                chats->SelectAccountEvent(a);
                if (!chats->AllSelectButtonState()) chats->AllSelectButtonEvent(true);
            }
            chats->SelectAccountEvent(shownAccount);
            // Counted as the page counts: the messages of the selected conversations.
            qsizetype messages = 0;
            // Two selected conversations of 3 and 5 messages count as 8, which is the unit the
            // page's shown count uses.
            for (int conv = 0; conv < int(chats->Conversations().size()); ++conv)
                if (chats->IsSelected(conv)) messages += chats->ConversationData(conv).WXSMSData.size();
            c.Selected = messages;
        } else if (auto* book = dynamic_cast<NSSalvaneWXAddressBookView*>(page)) {
            const int shownAccount = book->CurrentAccount();
            for (int a = 0; a < int(book->Accounts().size()); ++a) {
                book->SelectAccountEvent(a);
                if (!book->AllSelectButtonState()) book->AllSelectButtonEvent(true);
            }
            book->SelectAccountEvent(shownAccount);
            // Counted as the page counts: each selected friend or official account once, each chat
            // room once when all its members are selected.
            std::vector<int> members(book->Groups().size(), 0), ticked(book->Groups().size(), 0);
            qsizetype selected = 0;
            for (int contact = 0; contact < int(book->Contacts().size()); ++contact) {
                const int group = book->Contacts()[size_t(contact)].Group;
                // A contact belongs to a chat room when its group has a parent group; others, also
                // those with no group (a negative number), count one by one.
                const bool inRoom = group >= 0 && book->Groups()[size_t(group)].Parent >= 0;
                if (!inRoom) {
                    selected += book->IsSelected(contact) ? 1 : 0;
                    continue;
                }
                ++members[size_t(group)];
                ticked[size_t(group)] += book->IsSelected(contact) ? 1 : 0;
            }
            // A room of three members adds 1 when all three are selected and 0 when two are. The
            // test for more than 0 members keeps an empty group from counting, as 0 of 0 would
            // match.
            for (size_t g = 0; g < members.size(); ++g) selected += members[g] > 0 && ticked[g] == members[g] ? 1 : 0;
            c.Selected = selected;
        } else {
            if (!page->AllSelectButtonState()) page->AllSelectButtonEvent(true);
            if (auto* list = dynamic_cast<SalvaneListPage*>(page)) {
                c.Selected = list->SelectedCount();
                // A row clicked: its details (a conversation, a contact) where the page shows them.
                if (list->ShownCount() > 0) list->SelectShowInfo(qsizetype(list->ShownCount() / 2));
            }
        }
        // What select-all should have taken: with 40 records shown, 4 of them deleted, this is 4
        // on a deleted-only path and 40 otherwise. A page without a deleted count falls back to
        // the records shown.
        const unsigned long wanted = Opt.DeletedOnly && c.Deleted >= 0 ? (unsigned long)c.Deleted : c.Shown;
        if (c.Selected >= 0 && (unsigned long)c.Selected != wanted)
            Fail(QStringLiteral("%1: %2 selected of %3").arg(c.Page).arg(c.Selected).arg(wanted));
        // The page has to report a selection exactly when there was something to select.
        if (page->isSelectData() != (wanted > 0))
            Fail(QStringLiteral("%1: the page %2 a selection").arg(c.Page, page->isSelectData() ? "holds" : "lacks"));
        Shot(c.Page);
        Result.Categories.push_back(c);
    }
    if (Result.Categories.empty()) Fail(QStringLiteral("the results list holds no category"));
    return Result.ok();
}

bool Journey::Save(const QString& folder)
{
    NSSalvaneView& results = *Results();
    if (!QDir().mkpath(folder)) return Fail(QStringLiteral("the folder %1 could not be made").arg(folder));
    bool anything = false;
    for (const JourneyCategory& c : Result.Categories) anything = anything || results.Page(c.Category)->isSelectData();
    if (!anything) return true;  // nothing selected (a deleted-only path with nothing deleted)

    QElapsedTimer clock;
    clock.start();
    bool started = false;
    // Notes the start through the signal, because a small save may begin and end while the chooser
    // is still being answered, and a later look at IsSaving() would miss it.
    const QMetaObject::Connection watch = QObject::connect(&results, &NSSalvaneView::SaveLookChanged, Window(),
                                                           [&] { started = started || results.IsSaving(); });
    ResultsWidget()->SalvaneAllButton()->click();
    const bool answered = AnswerFolderChooser(folder);
    // The lambda refers to a local variable, so the connection is cut on all ways out of this
    // function.
    QObject::disconnect(watch);
    if (!answered) return Fail(QStringLiteral("the folder chooser of the save button"));
    if (!started) return Fail(QStringLiteral("the save did not start"));
    Shot(QStringLiteral("saving"));
    if (!WaitFor([&] { return !results.IsSaving(); }, QStringLiteral("the end of the save"))) return false;
    // Measured from before the click, so the answering of the chooser is included.
    Result.SaveSeconds = double(clock.elapsed()) / 1000.0;

    const QDir root(folder);
    // Matches the outcome of the save to the visited categories by their number. File paths are
    // kept relative to the target folder, so they do not depend on where it lies.
    for (const NSSalvaneView::SavedCategory& saved : results.LastSave()) {
        for (JourneyCategory& c : Result.Categories) {
            if (c.Category != saved.Type) continue;
            c.FilesWritten = int(saved.Result.FilesWritten.size());
            c.Failures = int(saved.Result.Failures.size());
            c.Files.clear();
            for (const QString& f : saved.Result.FilesWritten) c.Files << root.relativeFilePath(f);
            // A single file that was not saved makes the whole path fail.
            for (const SaveFailure& f : saved.Result.Failures)
                Fail(QStringLiteral("%1: not saved: %2 (%3)").arg(c.Page, f.Path, f.Reason));
        }
    }
    for (const JourneyCategory& c : Result.Categories) {
        // Catches a category that was selected but left neither a file nor a failure behind.
        if (results.Page(c.Category)->isSelectData() && c.FilesWritten == 0 && c.Failures == 0)
            Fail(QStringLiteral("%1: selected, but nothing was written").arg(c.Page));
    }
    Result.PeakMemoryKb = PeakRssKb();
    return Result.ok();
}

void Journey::Close()
{
    // The destructor calls this as well, so a second call has to do nothing.
    if (Closed) return;
    Closed = true;
    if (App) {
        // A save still running uses the results page, so it is waited for before the application
        // is destroyed.
        if (NSSalvaneView* results = Results()) results->WaitForSave();
        App->applicationShouldTerminateAfterLastWindowClosed();  // the device manager's work ends
        App.reset();
    }
    if (Devices) {
        Devices->Shutdown();
        // The scan manager is shared by the whole process and outlives this Journey; without this
        // it would keep a pointer to a destroyed device manager.
        DeviceScanManager::shareInstance().SetHost(nullptr);
        Devices.reset();
    }
    // The watchdog goes last, so a shutdown that hangs is ended too.
    Watch.reset();
}
