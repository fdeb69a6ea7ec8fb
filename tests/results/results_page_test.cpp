// The results page's logic: the category list, the hand-over of deliveries from the scan thread,
// the progress states, the check boxes of the list, the pages and the header, and the controls
// that follow the page on screen.

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <thread>

#include "NSLanguageText.h"
#include "TextFormat.h"
#include "ResultsPageFakes.h"
#include "ResultsTestSupport.h"
#include "SalvaneCategory.h"
#include "SalvaneRecordPage.h"

namespace {

using namespace salvane;

// Only the name varies between callers, and the default is the name the check box test expects in
// the header. No backup path is set here, and the status page test relies on that to tell this
// device from one on which SetBackUpPath was called.
DeviceInfoPtr Device(const QString& name = QStringLiteral("Anna's iPhone"))
{
    auto info = std::make_shared<DeviceInfo>();
    info->SaveDeviceInfo(name, QStringLiteral("udid"), QStringLiteral("F17SERIAL"), QStringLiteral("iPhone9,2"),
                         DeviceHandle{}, QStringLiteral("10.3.1"));
    return info;
}

// Names count up from "Contact 0" and the deleted records come first, so Contacts(4, 1) marks
// "Contact 0" alone. The search tests lean on this numbering: among twelve contacts the text
// "contact 3" fits one name, while "contact 1" fits several.
QList<NSContactData> Contacts(int n, int deleted = 0)
{
    QList<NSContactData> list;
    for (int i = 0; i < n; ++i) {
        NSContactData c;
        c.Name = QStringLiteral("Contact %1").arg(i);
        c.bDelete = i < deleted;
        list.append(c);
    }
    return list;
}

// The phone numbers run "10000", "10001" and so on, so no two records of a short list are equal.
// The tests use only how many there are.
QList<NSCallLogData> Calls(int n)
{
    QList<NSCallLogData> list;
    for (int i = 0; i < n; ++i) {
        NSCallLogData c;
        c.Phone = QStringLiteral("1000%1").arg(i);
        list.append(c);
    }
    return list;
}

// Heads are kept among the categories, so a single vector comparison checks the grouping, the
// order inside a group and the absence of heads for empty groups.
std::vector<long> RowTypes(const SalvaneTypeListModel& list)
{
    std::vector<long> types;
    for (const auto& row : list.Rows()) types.push_back(row.Type);
    return types;
}

// View is built from Control, so Control has to be declared first; it is then also destroyed last.
// GoogleTest makes a new fixture for each test, so the counts the fake keeps begin anew. The tests
// run no event loop of their own: they call UpdataSearchProgress by hand in place of the timer,
// which puts each hand-over at a known point between two checks.
class ResultsPage : public ::testing::Test {
protected:
    FakeScanControl Control;
    NSSalvaneView View{Control};
};

// ---- the category list ----------------------------------------------------------------------

TEST(TypeList, RowsOfASelectionInGroupOrderWithHeads)
{
    struct Case {
        // The array behind this list lives as long as the cases array only because Case is an
        // aggregate filled with braces. With a constructor taking the list, the array would be
        // gone before the loop reads it.
        std::initializer_list<long> Chosen;
        std::vector<long> Rows;
    };
    // The second case is the first one reversed and expects the same rows, so the order comes from
    // the list and not from the selection. A group with nothing chosen gets no head: contacts and
    // photos give two heads and two rows, without the app head. An empty selection gives no rows
    // at all.
    const Case cases[] = {
        {{kContact, kPhoto}, {kHeadCommon, kContact, kHeadPhotoVideo, kPhoto}},
        {{kPhoto, kContact}, {kHeadCommon, kContact, kHeadPhotoVideo, kPhoto}},
        {{kWXChat, kCalendar, kSMS, kMusic, kWhatsAppChat},
         {kHeadCommon, kSMS, kCalendar, kHeadPhotoVideo, kMusic, kHeadApp, kWXChat, kWhatsAppChat}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        SalvaneTypeListModel list;
        list.LoadSalvaneTypeList(SelectionOf(c.Chosen));
        EXPECT_EQ(RowTypes(list), c.Rows);
        EXPECT_EQ(list.rowCount(), int(c.Rows.size()));
    }
    // With contacts and photos chosen, row 0 is the head of the common group and row 1 the
    // contacts, which is why the checks below can use fixed indexes.
    SalvaneTypeListModel list;
    list.LoadSalvaneTypeList(SelectionOf({kContact, kPhoto}));
    EXPECT_EQ(list.data(list.index(0)).toString(), NSLanguageText::UiText("CommonText"));
    EXPECT_EQ(list.data(list.index(1)).toString(), NSLanguageText::UiText("ContactTypeBt"));
    EXPECT_EQ(list.data(list.index(1), SalvaneTypeListModel::IconRole).toString(), "addressbook_logo.png");
    EXPECT_TRUE(list.data(list.index(0), SalvaneTypeListModel::IsHeadRole).toBool());
    // A second scan's rows replace the first one's.
    list.LoadSalvaneTypeList(SelectionOf({kSMS}));
    // Four rows become two. The photo head has to go together with its category, or an empty group
    // would stay in the list.
    EXPECT_EQ(RowTypes(list), (std::vector<long>{kHeadCommon, kSMS}));
}

TEST(TypeList, CountsAreKeptInTheRowAndShownAsTheListWritesThem)
{
    const QString unit = NSLanguageText::TitleText("NumUnit");
    struct Case {
        unsigned long Count;
        QString Text;
    };
    // Up to 10000 the number is written in full; from 10001 on it is divided by ten thousand, cut
    // down to a whole number, and followed by the unit and a plus sign. 25000 gives 2 rather than
    // 3, and 4294967295 gives 429496, the rest of 7295 being dropped. That last case is the
    // largest value a 32-bit unsigned long can hold.
    const Case cases[] = {{0, "0"},
                          {7, "7"},
                          {10000, "10000"},
                          {10001, "1" + unit + "+"},
                          {25000, "2" + unit + "+"},
                          {4294967295UL, "429496" + unit + "+"}};
    for (const Case& c : cases) EXPECT_EQ(SalvaneTypeListModel::CountText(c.Count), c.Text) << c.Count;

    SalvaneTypeListModel list;
    list.LoadSalvaneTypeList(SelectionOf({kContact}));
    // The spy is attached after the rows are loaded, so it records only what SetTypeNum emits.
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    list.SetTypeNum(kContact, 12);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(list.data(list.index(1)).toString(), NSLanguageText::UiText("ContactTypeBt") + "(12)");
    // The head takes no count from the categories below it.
    EXPECT_EQ(list.data(list.index(0)).toString(), NSLanguageText::UiText("CommonText"));
    list.SetChecked(kContact, true);
    EXPECT_EQ(list.data(list.index(1), Qt::CheckStateRole).toInt(), Qt::Checked);
    // Ticking the row must leave its count in place, since both belong to the same row and a
    // change of one could overwrite the other.
    EXPECT_EQ(list.data(list.index(1)).toString(), NSLanguageText::UiText("ContactTypeBt") + "(12)");
}

// ---- hand-over ------------------------------------------------------------------------------

TEST_F(ResultsPage, DeliveriesFromTheScanThreadReachThePagesAndTheCounts)
{
    View.StartScan(Device(), SelectionOf({kContact, kCallLog}));
    EXPECT_EQ(Control.Starts, 1);
    // The fake sends nothing by itself. The tests speak through this pointer in the role of the
    // scan, so it has to be the view under test.
    EXPECT_EQ(Control.Delegate, &View);
    // A real second thread makes the calls, so the hand-over crosses threads as it does in a scan.
    // Joining it before the checks means that everything has been sent and nothing is still
    // running while the pages are read.
    std::thread scan([this] {
        Control.Delegate->Deliver<salvane::kContact>(Contacts(3, 1));
        Control.Delegate->Deliver<salvane::kCallLog>(Calls(2));
        Control.Delegate->Scanning(42, 100, QStringLiteral("Scanning calls"));
    });
    scan.join();
    EXPECT_EQ(View.Page(kContact)->RecordCount(), 0u);  // nothing is touched on the scan thread
    View.UpdataSearchProgress();                        // the timer takes the deliveries over
    EXPECT_EQ(View.Page(kContact)->RecordCount(), 3u);
    EXPECT_EQ(View.Page(kCallLog)->RecordCount(), 2u);
    auto& list = View.TypeList();
    // The row is looked up by category because heads shift the rows: contacts are not at row 0 but
    // below their head.
    EXPECT_EQ(list.data(list.index(list.RowOf(kContact)), SalvaneTypeListModel::CountTextRole).toString(), "3");
    // Nothing was sent since the last tick, so this one has to leave the last report, 42 of 100,
    // on show.
    View.UpdataSearchProgress();
    EXPECT_EQ(View.Look().State, ScanState::Running);
    EXPECT_EQ(View.Look().Value, 42);
    EXPECT_EQ(View.Look().Text, "Scanning calls");
}

// Each delivery has its own size, so a wrong count tells which one slipped through: 3 was posted
// before back home, 4 after it, 5 while the new scan waits, and only the 6 belong to the scan on
// screen.
TEST_F(ResultsPage, ADeliveryAfterBackHomeIsDroppedAndBackHomeStopsTheTimer)
{
    RecordingHome home;
    View.setDelegate(&home);
    View.StartScan(Device(), SelectionOf({kContact}));
    EXPECT_TRUE(View.ProgressTimerActive());

    // Posted before back home, taken over after it.
    std::thread([this] { Control.Delegate->Deliver<salvane::kContact>(Contacts(3)); }).join();
    // Back home asks the scan to stop but does not wait for its thread. In the fake the thread
    // counts as running until EndThread is called, which leaves room for the late deliveries
    // below.
    View.BackHome();
    EXPECT_EQ(home.Calls, 1);
    EXPECT_EQ(Control.Stops, 1);
    EXPECT_FALSE(View.ProgressTimerActive());
    EXPECT_EQ(View.TypeList().rowCount(), 0);
    // Sent after back home by the scan thread that is still ending.
    std::thread([this] { Control.Delegate->Deliver<salvane::kContact>(Contacts(4)); }).join();
    View.UpdataSearchProgress();
    EXPECT_EQ(View.Page(kContact)->RecordCount(), 0u);

    // A new scan while the old thread still ends starts once it has ended; the old thread's late
    // deliveries never reach the new scan's pages.
    View.StartScan(Device(), SelectionOf({kContact}));
    // Still one start: the old thread has not ended, so the second StartScan is only remembered.
    // Two scan threads at once would both deliver to the same view.
    EXPECT_EQ(Control.Starts, 1);
    std::thread([this] { Control.Delegate->Deliver<salvane::kContact>(Contacts(5)); }).join();
    // Two ticks show that the wait lasts: a tick must neither start the scan early nor let the
    // five contacts in.
    View.UpdataSearchProgress();
    View.UpdataSearchProgress();
    EXPECT_EQ(Control.Starts, 1);
    EXPECT_EQ(View.Look().Text, NSLanguageText::TitleText("ScanStarting"));
    Control.EndThread();  // the old scan thread has ended
    // The tick, not EndThread, makes the remembered start. What the old thread posted in the
    // meantime stays dropped across that change.
    View.UpdataSearchProgress();
    EXPECT_EQ(Control.Starts, 2);
    EXPECT_EQ(View.Page(kContact)->RecordCount(), 0u);
    std::thread([this] { Control.Delegate->Deliver<salvane::kContact>(Contacts(6)); }).join();
    View.UpdataSearchProgress();
    EXPECT_EQ(View.Page(kContact)->RecordCount(), 6u);
}

// What the scan tells of the backup goes the way of the records: taken over on the main thread,
// to the page of its category (the files the copy lacks) and to the status page (a damaged
// manifest), and dropped when it belongs to a scan no longer shown; a new scan starts without it.
TEST(ResultsPageNotes, MissingFilesAndADamagedManifestReachTheirPagesOnTheMainThread)
{
    FakeScanControl control;
    // The third argument makes the page of each category. Because every page is a FakePage here,
    // the static_cast in the next line is valid; with the view's own pages it would not be.
    NSSalvaneView view(control, nullptr, [](long c) { return std::make_unique<FakePage>(c); });
    // Missing reads -1 as long as the page was told nothing, which keeps "no report" apart from a
    // reported number.
    auto missing = [&](long c) { return static_cast<FakePage*>(view.Page(c))->Missing; };
    const QString damage = FormatText(NSLanguageText::TitleText("ManifestDamagedText"), "Manifest.mbdb", 1234);

    view.StartScan(Device(), SelectionOf({kPhoto, kVideo, kContact}));
    std::thread([&] {
        control.Delegate->ManifestDamaged(QStringLiteral("Manifest.mbdb"), 1234);
        control.Delegate->FilesMissing(kPhoto, 128);
    }).join();
    EXPECT_EQ(missing(kPhoto), -1);  // nothing is touched on the scan thread
    EXPECT_EQ(view.StatusPage().ManifestDamageText(), "");
    view.UpdataSearchProgress();
    EXPECT_EQ(missing(kPhoto), 128);
    // The report names photos only, so the video page, though part of the same scan, must stay
    // untouched.
    EXPECT_EQ(missing(kVideo), -1);
    EXPECT_EQ(view.StatusPage().ManifestDamageText(), damage);
    // This guards the expected text itself: if the number were lost in formatting, the comparison
    // above could still succeed with two texts that both lack it.
    EXPECT_TRUE(damage.contains("1234"));

    // Back home: what the ending scan still sends is dropped; the next scan starts whole.
    std::thread([&] { control.Delegate->FilesMissing(kVideo, 5); }).join();
    // No tick lies between the video report and back home, so the report is still waiting at this
    // point and has to be dropped rather than delivered later.
    view.BackHome();
    // The old thread ends before the new start, so the new scan need not wait and the next tick
    // already works for it. A leftover report would show up there.
    control.EndThread();
    view.StartScan(Device(), SelectionOf({kPhoto, kVideo, kContact}));
    view.UpdataSearchProgress();
    EXPECT_EQ(missing(kVideo), -1);
    EXPECT_EQ(view.StatusPage().ManifestDamageText(), "");
}

// ---- progress -------------------------------------------------------------------------------

TEST(ScanProgress, StatesOfTheFlags)
{
    struct Case {
        bool Thread, Wanted, Paused;
        ScanState State;
    };
    // All eight combinations are listed. Paused matters only while the thread runs and the scan is
    // wanted; a scan told to stop is Stopping whether paused or not. Once the thread is gone,
    // Wanted alone decides: still wanted means it ran to its end, otherwise it was stopped.
    const Case cases[] = {
        {true, true, false, ScanState::Running},   {true, true, true, ScanState::Paused},
        {true, false, false, ScanState::Stopping}, {true, false, true, ScanState::Stopping},
        {false, true, false, ScanState::Complete}, {false, true, true, ScanState::Complete},
        {false, false, false, ScanState::Stopped}, {false, false, true, ScanState::Stopped},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScanStateOf(c.Thread, c.Wanted, c.Paused), c.State) << c.Thread << c.Wanted << c.Paused;
    }
}

TEST_F(ResultsPage, ProgressFollowsTheScanFlagsTickByTick)
{
    // The steps share one view and build on each other, so their order matters: "resume" expects
    // the 30 that "progress" reported two steps earlier.
    struct Step {
        const char* Action;  // what happens before the tick
        ScanState State;
        QString Text;
        int Value;
        bool Percent, StartBt, PauseBt, StopBt, TimerRuns;
    };
    const QString scanning = QStringLiteral("Scanning notes");
    // Pausing keeps text and percentage, and the start button is offered only then, as the way to
    // resume. Stopping drops the percentage and all three buttons at once, but the timer has to
    // run on, since a tick is what notices the end of the thread; only after that may it stop.
    const Step steps[] = {
        {"start", ScanState::Running, NSLanguageText::TitleText("ScanStarting"), 0, true, false, true, true, true},
        {"progress", ScanState::Running, scanning, 30, true, false, true, true, true},
        {"pause", ScanState::Paused, scanning, 30, true, true, false, true, true},
        {"resume", ScanState::Running, scanning, 30, true, false, true, true, true},
        {"stop", ScanState::Stopping, NSLanguageText::TitleText("ScanStoping"), 0, false, false, false, false, true},
        {"thread ends", ScanState::Stopped, NSLanguageText::TitleText("ScanStop"), 0, false, false, false, false,
         false},
    };
    for (const Step& s : steps) {
        // As a std::string the action is compared by its characters; two const char pointers would
        // be compared by address.
        const std::string action = s.Action;
        if (action == "start") {
            View.StartScan(Device(), SelectionOf({kMemo}));
        } else if (action == "progress") {
            std::thread([&] { Control.Delegate->Scanning(30, 100, scanning); }).join();
        } else if (action == "pause") {
            View.PauseScanBtEvent();
        } else if (action == "resume") {
            View.StartScanBtEvent();
        } else if (action == "stop") {
            View.StopScanBtEvent();
        } else if (action == "thread ends") {
            Control.EndThread();
        }
        // The first step is checked without a tick, so StartScan itself has to set the starting
        // text and the buttons.
        if (action != "start") View.UpdataSearchProgress();
        const ScanLook& look = View.Look();
        EXPECT_EQ(look.State, s.State) << s.Action;
        EXPECT_EQ(look.Text, s.Text) << s.Action;
        EXPECT_EQ(look.Value, s.Value) << s.Action;
        EXPECT_EQ(look.Percent, s.Percent) << s.Action;
        EXPECT_EQ(look.StartBt, s.StartBt) << s.Action;
        EXPECT_EQ(look.PauseBt, s.PauseBt) << s.Action;
        EXPECT_EQ(look.StopBt, s.StopBt) << s.Action;
        EXPECT_EQ(View.ProgressTimerActive(), s.TimerRuns) << s.Action;
    }
    EXPECT_EQ(Control.Pauses, (std::vector<bool>{false, true}));
    EXPECT_EQ(Control.Stops, 1);
    // For the status page a stopped scan is over just like a finished one, although its state is
    // Stopped and not Complete.
    EXPECT_TRUE(View.StatusPage().isScanComplete());
}

TEST_F(ResultsPage, AScanThatEndsByItselfIsCompleteWithItsLastPercentage)
{
    View.StartScan(Device(), SelectionOf({kMemo}));
    EXPECT_FALSE(View.StatusPage().isScanComplete());
    std::thread([this] { Control.Delegate->Scanning(100, 100, NSLanguageText::TitleText("ScanComplete")); }).join();
    // One tick is enough after EndThread. Where a test only clears the Thread flag, the view goes
    // on waiting for the end report for a while.
    Control.EndThread();
    View.UpdataSearchProgress();
    EXPECT_EQ(View.Look().State, ScanState::Complete);
    EXPECT_EQ(View.Look().Value, 100);
    EXPECT_EQ(View.Look().Text, NSLanguageText::TitleText("ScanComplete"));
    EXPECT_TRUE(View.Look().Percent);
    EXPECT_FALSE(View.Look().StartBt || View.Look().PauseBt || View.Look().StopBt);
    EXPECT_FALSE(View.ProgressTimerActive());
    EXPECT_TRUE(View.StatusPage().isScanComplete());
}

TEST_F(ResultsPage, TheEndShowsOnlyAfterEveryDeliveryOfTheScanHasReachedItsPage)
{
    View.StartScan(Device(), SelectionOf({kContact}));
    // The scan's last delivery and its end report are both waiting when the timer sees the thread
    // gone: the end shows with the delivery on its page and its count on the list.
    std::thread([this] {
        Control.Delegate->Deliver<salvane::kContact>(Contacts(3));
        Control.Delegate->Scanning(100, 100, NSLanguageText::TitleText("ScanComplete"));
        // The flag falls before ScanEnd is called, and both happen before the join. The single
        // tick below therefore meets a gone thread together with a delivery, a progress report and
        // an end report that are all still waiting.
        Control.Thread = false;
        Control.Delegate->ScanEnd();
    }).join();
    EXPECT_EQ(View.Page(kContact)->RecordCount(), 0u);
    View.UpdataSearchProgress();
    EXPECT_EQ(View.Look().State, ScanState::Complete);
    EXPECT_EQ(View.Page(kContact)->RecordCount(), 3u);
    const auto& list = View.TypeList();
    EXPECT_EQ(list.data(list.index(list.RowOf(kContact)), SalvaneTypeListModel::CountTextRole).toString(), "3");
    EXPECT_TRUE(View.StatusPage().isScanComplete());
}

TEST_F(ResultsPage, AnEndReportThatNeverComesIsNotWaitedForLong)
{
    View.StartScan(Device(), SelectionOf({kContact}));
    // Only the flag is cleared and ScanEnd is not called, so the view sees a thread that is gone
    // without its last word.
    Control.Thread = false;
    int ticks = 0;
    // The limit of 100 ticks keeps a view that waits forever from hanging the test; it then fails
    // on the state below.
    while (View.Look().State == ScanState::Running && ticks < 100) {
        View.UpdataSearchProgress();
        ++ticks;
    }
    EXPECT_EQ(View.Look().State, ScanState::Complete);
    EXPECT_LE(ticks, 31);  // about three seconds of the 0.1 s timer
}

// ---- check boxes ----------------------------------------------------------------------------

TEST_F(ResultsPage, RowHeadAndHeaderBoxesFollowEachOther)
{
    // Both categories lie in the same group, so the head and the header can be ticked only when
    // both rows are.
    View.StartScan(Device(), SelectionOf({kSMS, kContact}));
    auto& list = View.TypeList();
    EXPECT_EQ(View.DeviceName(), "Anna's iPhone");
    EXPECT_FALSE(View.DeviceNameChecked());

    View.AllSelectEvent(kSMS);
    EXPECT_TRUE(list.IsChecked(kSMS));
    EXPECT_FALSE(list.IsChecked(kHeadCommon));
    EXPECT_FALSE(View.DeviceNameChecked());

    View.AllSelectEvent(kContact);
    EXPECT_TRUE(list.IsChecked(kHeadCommon));
    EXPECT_TRUE(View.DeviceNameChecked());

    View.RemoveSelectEvent(kSMS);
    EXPECT_FALSE(list.IsChecked(kSMS));
    EXPECT_TRUE(list.IsChecked(kContact));
    EXPECT_FALSE(list.IsChecked(kHeadCommon));
    EXPECT_FALSE(View.DeviceNameChecked());

    // The person's click reaches the page through the model.
    EXPECT_TRUE(list.setData(list.index(list.RowOf(kSMS)), Qt::Checked, Qt::CheckStateRole));
    // Contacts kept their tick when messages lost theirs, so this one click completes the group,
    // and head and header follow.
    EXPECT_TRUE(list.IsChecked(kHeadCommon));
    EXPECT_TRUE(View.DeviceNameChecked());

    View.AllSelectDeviceNameEvent(false);
    for (long t : {long(kHeadCommon), long(kSMS), long(kContact)}) EXPECT_FALSE(list.IsChecked(t)) << t;
}

TEST_F(ResultsPage, AGroupHeadSelectsThePagesOfItsWholeGroup)
{
    View.StartScan(Device(), SelectionOf({kSMS, kContact}));
    std::thread([this] {
        Control.Delegate->Deliver<salvane::kContact>(Contacts(2));
        Control.Delegate->Deliver<salvane::kCallLog>(Calls(2));  // calls are not in the list
    }).join();
    View.UpdataSearchProgress();
    View.AllSelectEvent(kHeadCommon);
    EXPECT_TRUE(View.TypeList().IsChecked(kSMS));
    EXPECT_TRUE(View.TypeList().IsChecked(kContact));
    // The head goes by the group and not by the rows: the call page is selected although it has no
    // row, and the removal below has to clear it again, or hidden records would stay selected.
    EXPECT_TRUE(View.Page(kContact)->isSelectData());
    EXPECT_TRUE(View.Page(kCallLog)->isSelectData());
    EXPECT_TRUE(View.DeviceNameChecked());
    View.RemoveSelectEvent(kHeadCommon);
    EXPECT_FALSE(View.Page(kContact)->isSelectData());
    EXPECT_FALSE(View.Page(kCallLog)->isSelectData());
    EXPECT_FALSE(View.TypeList().IsChecked(kContact));
}

TEST_F(ResultsPage, ASelectionMadeOnAPageMovesItsRowHeadAndHeader)
{
    View.StartScan(Device(), SelectionOf({kContact}));
    std::thread([this] { Control.Delegate->Deliver<salvane::kContact>(Contacts(3)); }).join();
    View.UpdataSearchProgress();
    // The change starts at the page this time, so the page has to report it upwards. With a single
    // category chosen, row, head and header all move together.
    View.Page(kContact)->AllSelectButtonEvent(true);
    EXPECT_TRUE(View.TypeList().IsChecked(kContact));
    EXPECT_TRUE(View.TypeList().IsChecked(kHeadCommon));
    EXPECT_TRUE(View.DeviceNameChecked());
    // One record unticked.
    static_cast<SalvaneListPage*>(View.Page(kContact))->SetShownSelected(1, false);
    // Two of the three records are still selected. A row is ticked only for a full selection, so
    // one missing record clears it and the boxes above it.
    EXPECT_FALSE(View.TypeList().IsChecked(kContact));
    EXPECT_FALSE(View.TypeList().IsChecked(kHeadCommon));
    EXPECT_FALSE(View.DeviceNameChecked());
}

// ---- controls that follow the page on screen ------------------------------------------------

TEST_F(ResultsPage, StatusPageNoteFollowsWhatIsScanned)
{
    const DeviceInfoPtr local = Device();
    local->SetBackUpPath(QStringLiteral("/home/anna/Backups"));
    View.StartScan(local, SelectionOf({kContact}));
    EXPECT_EQ(View.StatusPage().ScanNoteText(), NSLanguageText::TitleText("LocalBackUpScanText"));
    // The first scan was neither stopped nor ended, yet the note has to follow the new device at
    // once, without a tick.
    View.StartScan(Device(), SelectionOf({kContact}));
    EXPECT_EQ(View.StatusPage().ScanNoteText(), NSLanguageText::TitleText("ConnectionText"));
}

TEST_F(ResultsPage, TextTypedDuringTheScanIsKeptAndSearchedInThePageThatLoads)
{
    View.StartScan(Device(), SelectionOf({kContact, kPhoto}));
    View.SelectTypeListEvent(View.TypeList().RowOf(kContact));  // its records are still coming
    ASSERT_EQ(View.CurrentCategory(), kContact);
    View.SearchTextEdited(QStringLiteral("Contact 3"));
    // Each tick refreshes the progress on screen. Several in a row show that this refresh does not
    // put the page's own, still empty, search key back into the field.
    for (int tick = 0; tick < 5; ++tick) View.UpdataSearchProgress();
    EXPECT_EQ(View.SearchText(), "Contact 3") << "the progress tick keeps what is typed";
    View.PauseScanBtEvent();
    View.UpdataSearchProgress();
    EXPECT_EQ(View.SearchText(), "Contact 3") << "also while the scan is paused";
    View.StartScanBtEvent();

    // The records arrive before the search has run: the page searches them for the typed text.
    std::thread([this] { Control.Delegate->Deliver<salvane::kContact>(Contacts(12)); }).join();
    View.UpdataSearchProgress();
    // The page keeps its key in lower case, while the field may still hold the text as typed; the
    // check two lines below therefore ignores case.
    EXPECT_EQ(View.Page(kContact)->GetSearchKey(), "contact 3");
    EXPECT_EQ(View.Page(kContact)->ShownCount(), 1u);
    EXPECT_EQ(View.SearchText().toLower(), "contact 3");

    View.SearchKeyEvent(QStringLiteral("Contact 1"));
    View.UpdataSearchProgress();
    EXPECT_EQ(View.Page(kContact)->ShownCount(), 3u);  // 1, 10 and 11
    EXPECT_EQ(View.SearchText(), "contact 1");

    // The status page empties the field and takes what is typed into it; it searches nothing, and
    // the record page opened from it searches for that text.
    View.SwitchThumbnailPreviewView(kStatus);
    EXPECT_EQ(View.SearchText(), "");
    EXPECT_TRUE(View.SearchEnabled());
    View.SearchTextEdited(QStringLiteral("Contact 2"));
    View.UpdataSearchProgress();
    View.SearchKeyEvent(QStringLiteral("Contact 2"));
    EXPECT_EQ(View.SearchText(), "Contact 2");
    EXPECT_EQ(View.Page(kContact)->GetSearchKey(), "contact 1") << "the record page is left as it was";
    View.SelectTypeListEvent(View.TypeList().RowOf(kContact));
    // The text typed on the status page wins over the page's earlier key "contact 1", and opening
    // the page runs the search: of the twelve contacts only "Contact 2" is left.
    EXPECT_EQ(View.SearchText(), "contact 2");
    EXPECT_EQ(View.Page(kContact)->ShownCount(), 1u);
}

TEST_F(ResultsPage, ShowDeletedBoxAndSearchFieldFollowThePageOnScreen)
{
    View.StartScan(Device(), SelectionOf({kContact, kPhoto}));
    // Attached after the scan has started, so the count below covers only the two selections made
    // in the list.
    QSignalSpy switched(&View, &NSSalvaneView::PageSwitched);
    EXPECT_EQ(View.CurrentCategory(), kStatus);
    EXPECT_FALSE(View.ShowDeleteVisible());

    std::thread([this] { Control.Delegate->Deliver<salvane::kContact>(Contacts(4, 1)); }).join();
    View.UpdataSearchProgress();
    View.SelectTypeListEvent(0);  // a head: nothing changes
    EXPECT_EQ(View.CurrentCategory(), kStatus);
    View.SelectTypeListEvent(View.TypeList().RowOf(kContact));
    EXPECT_EQ(View.CurrentCategory(), kContact);
    // The head was selected first and gave no signal, so the one signal belongs to the contacts
    // row.
    EXPECT_EQ(switched.count(), 1);
    EXPECT_TRUE(View.ShowDeleteVisible());
    EXPECT_FALSE(View.ShowDeleteChecked());
    View.SelectShowDeleteEvent(true);
    EXPECT_TRUE(View.ShowDeleteChecked());
    // Of four contacts one is deleted, so with the box ticked the page shows the deleted records
    // alone.
    EXPECT_EQ(View.Page(kContact)->ShownCount(), 1u);
    View.SearchKeyEvent(QStringLiteral("CONTACT"));
    EXPECT_EQ(View.SearchText(), "contact");

    View.SwitchThumbnailPreviewView(kPhoto);
    EXPECT_FALSE(View.ShowDeleteVisible());
    EXPECT_EQ(View.SearchText(), "");
    View.SwitchThumbnailPreviewView(kContact);
    // The box and the search text belong to the page. The visit to the photos, which have no such
    // box, must not reset what was set on the contacts.
    EXPECT_TRUE(View.ShowDeleteChecked());
    EXPECT_EQ(View.SearchText(), "contact");

    View.SwitchThumbnailPreviewView(kStatus);
    EXPECT_EQ(View.SearchText(), "");
    EXPECT_TRUE(View.SearchEnabled());
    View.SearchKeyEvent(QStringLiteral("typed"));
    EXPECT_EQ(View.SearchText(), "typed");
}

}  // namespace
