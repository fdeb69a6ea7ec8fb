// The results page's widget follows its logic: progress and buttons, the list's boxes under the
// mouse, the controls disabled while a save runs, and the messages handed to the message box.

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <thread>

#include "NSLanguageText.h"
#include "NSSalvaneViewWidget.h"
#include "ResultsPageFakes.h"
#include "ResultsTestSupport.h"
#include "SalvaneCategory.h"
#include "SalvaneTypeListView.h"
#include "TextFormat.h"
#include "WidgetTestApp.h"
#include "ZZProgressView.h"

namespace {

using namespace salvane;

// Control, Logic and Widget are each built from the one before, so the order of the members must
// stay. The tests act on the widget with the mouse and keys or send through Control.Delegate, then
// read both Logic and Widget to see that they agree.
class ResultsWidget : public ::testing::Test {
protected:
    ResultsWidget()
    {
        Widget.resize(1100, 700);
        // The widget has to be shown, since isVisible is false for every child of a hidden window
        // and the button checks would then mean nothing.
        Widget.show();
    }
    void Scan(std::initializer_list<long> categories)
    {
        auto info = std::make_shared<DeviceInfo>();
        info->SaveDeviceInfo("Anna's iPhone", "udid", "F17", "iPhone9,2", DeviceHandle{}, "10.3");
        Logic.StartScan(info, SelectionOf(categories));
    }

    FakeScanControl Control;
    NSSalvaneView Logic{Control};
    NSSalvaneViewWidget Widget{Logic};
};

TEST_F(ResultsWidget, ProgressAndScanButtonsFollowTheScan)
{
    Scan({kSMS, kContact});
    EXPECT_EQ(Widget.DeviceNameButton()->text(), "Anna's iPhone");
    // The starting text and 0 percent are on the bar before the first tick, so StartScan alone has
    // to reach the widget.
    EXPECT_EQ(Widget.ProgressView()->text(),
              ZZProgressView::ProgressText(NSLanguageText::TitleText("ScanStarting"), 0));
    EXPECT_FALSE(Widget.StartScanBt()->isVisible());
    EXPECT_TRUE(Widget.PauseScanBt()->isVisible());
    // The tabs are addressed by category number, so the tab index can be compared with the
    // category directly.
    EXPECT_EQ(Widget.ViewFileTypeTab()->currentIndex(), kStatus);

    std::thread([this] { Control.Delegate->Scanning(37, 100, QStringLiteral("Scanning messages")); }).join();
    Logic.UpdataSearchProgress();
    EXPECT_EQ(Widget.ProgressView()->text(), ZZProgressView::ProgressText("Scanning messages", 37));

    QTest::mouseClick(Widget.PauseScanBt(), Qt::LeftButton);
    // No tick lies between the click and this check: the two buttons have to change places at
    // once.
    EXPECT_TRUE(Widget.StartScanBt()->isVisible());
    EXPECT_FALSE(Widget.PauseScanBt()->isVisible());
    QTest::mouseClick(Widget.StopScanBt(), Qt::LeftButton);
    // While stopping and once stopped the bar shows the bare text, because no percentage applies
    // any more.
    EXPECT_EQ(Widget.ProgressView()->text(), NSLanguageText::TitleText("ScanStoping"));
    Control.EndThread();
    Logic.UpdataSearchProgress();
    EXPECT_EQ(Widget.ProgressView()->text(), NSLanguageText::TitleText("ScanStop"));
    EXPECT_FALSE(Widget.StartScanBt()->isVisible() || Widget.PauseScanBt()->isVisible() ||
                 Widget.StopScanBt()->isVisible());
}

TEST_F(ResultsWidget, ClicksInTheListSwitchPagesAndSetBoxes)
{
    Scan({kSMS, kContact});
    std::thread([this] { Control.Delegate->Deliver<salvane::kContact>({NSContactData{}, NSContactData{}}); }).join();
    Logic.UpdataSearchProgress();
    auto* list = Widget.SalvaneTypeList();
    const QModelIndex contacts = Logic.TypeList().index(Logic.TypeList().RowOf(kContact));
    const QRect row = list->visualRect(contacts);
    // Ten pixels from the right edge is well away from the check box, so this click has to switch
    // the page and leave the box alone, as the last check of this block confirms.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(row.right() - 10, row.center().y()));
    EXPECT_EQ(Logic.CurrentCategory(), kContact);
    EXPECT_EQ(Widget.ViewFileTypeTab()->currentIndex(), kContact);
    EXPECT_TRUE(Widget.SelectShowDelete()->isVisible());
    EXPECT_FALSE(Logic.TypeList().IsChecked(kContact));

    // BoxRect gives the box inside the row; its second argument is false for a category and true
    // for a head. Asking the delegate keeps the click on the box if the layout changes.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, SalvaneTypeListDelegate::BoxRect(row, false).center());
    EXPECT_TRUE(Logic.TypeList().IsChecked(kContact));
    EXPECT_TRUE(Logic.Page(kContact)->isSelectData());
    EXPECT_FALSE(Widget.DeviceNameButton()->isChecked());

    const QRect head = list->visualRect(Logic.TypeList().index(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, SalvaneTypeListDelegate::BoxRect(head, true).center());
    EXPECT_TRUE(Logic.TypeList().IsChecked(kSMS));
    EXPECT_TRUE(Widget.DeviceNameButton()->isChecked());

    // On its box (the rest of the row beyond the name is no part of the button).
    QTest::mouseClick(Widget.DeviceNameButton(), Qt::LeftButton, {},
                      QPoint(8, Widget.DeviceNameButton()->height() / 2));
    // The header was ticked, so the click clears it and with it each row and the records on the
    // pages.
    EXPECT_FALSE(Logic.TypeList().IsChecked(kContact));
    EXPECT_FALSE(Logic.Page(kContact)->isSelectData());
}

TEST_F(ResultsWidget, TextTypedWhileTheScanRunsStaysInTheFieldAndIsSearched)
{
    Scan({kContact, kSMS});
    Logic.SelectTypeListEvent(Logic.TypeList().RowOf(kContact));
    QLineEdit* field = Widget.SearchKey();
    ASSERT_TRUE(field->isEnabled());
    field->setFocus();
    // Simulated keys count as the person's editing. QLineEdit emits textEdited for them but not
    // for setText, so filling the field from code would not test the same path.
    QTest::keyClicks(field, "Contact 3");
    for (int tick = 0; tick < 5; ++tick) Logic.UpdataSearchProgress();
    EXPECT_EQ(field->text(), "Contact 3") << "the progress tick does not write the field";
    Logic.PauseScanBtEvent();
    QTest::keyClick(field, Qt::Key_Backspace);
    Logic.UpdataSearchProgress();
    EXPECT_EQ(field->text(), "Contact ");

    QList<NSContactData> contacts;
    for (int i = 0; i < 12; ++i) {
        NSContactData c;
        c.Name = QStringLiteral("Contact %1").arg(i);
        contacts.append(c);
    }
    std::thread([&] { Control.Delegate->Deliver<salvane::kContact>(contacts); }).join();
    Logic.UpdataSearchProgress();  // the records arrive while the person types
    QTest::keyClicks(field, "1");
    Logic.UpdataSearchProgress();
    // The new character lands at the end, so the arriving records changed neither the text nor the
    // position of the cursor.
    EXPECT_EQ(field->text(), "Contact 1");

    // The search runs once the typing pauses, on the typed text.
    ASSERT_TRUE(WaitUntil([&] { return Logic.Page(kContact)->GetSearchKey() == "contact 1"; }));
    EXPECT_EQ(Logic.Page(kContact)->ShownCount(), 3u);
    Logic.UpdataSearchProgress();
    // The page searched for the lower-case key, but the field keeps the capital letter the person
    // typed.
    EXPECT_EQ(field->text(), "Contact 1");
}

TEST_F(ResultsWidget, TheSaveButtonWithNothingSelectedAsksForASelection)
{
    Scan({kContact});
    QTest::mouseClick(Widget.SalvaneAllButton(), Qt::LeftButton);
    // With nothing selected the click must end before a folder is asked for.
    EXPECT_TRUE(Widget.findChildren<QFileDialog*>().isEmpty());
    Widget.MessageBox().Update();
    const auto shown = Widget.MessageBox().shownMessage();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->text.value_or(QString()), NSLanguageText::TitleText("SelectRecoverFile"));
    // The first button has no text, so the message offers only the ok button.
    EXPECT_EQ(shown->button1, "");
    EXPECT_EQ(shown->button2, NSLanguageText::TitleText("ok"));
}

// The page over fake pages, with a save whose first category waits until the test lets it go.
struct SaveBench {
    FakeScanControl Control;
    // The pointers do not own the pages; Logic does, so they are valid only as long as it lives.
    // The map stands before Logic because the page maker writes into it and may be called while
    // Logic is being built.
    std::map<long, FakePage*> Fakes;
    NSSalvaneView Logic{Control, nullptr, [this](long c) {
                            auto page = std::make_unique<FakePage>(c);
                            Fakes[c] = page.get();
                            return page;
                        }};
    NSSalvaneViewWidget Widget{Logic};
    // A promise can be fulfilled only once, so a bench serves a single waiting save.
    std::promise<void> Started, Go;
    QTemporaryDir Dir;

    // Scans the categories, selects them all, and starts a save whose first one waits.
    void SaveWaitingOnFirst(std::initializer_list<long> categories)
    {
        Widget.resize(1100, 700);
        Widget.show();
        Logic.StartScan(std::make_shared<DeviceInfo>(), SelectionOf(categories));
        // The page must exist by now: for a category without one, the map would insert a null
        // pointer here.
        for (long c : categories) Fakes[c]->Selected = true;
        const long first = *categories.begin();
        // The future is shared because the writer that captures it must be copyable, which a
        // lambda holding a plain std::future is not.
        std::shared_future<void> letGo = Go.get_future().share();
        // The writer runs on the save's own thread. On the main thread it would block for good,
        // since the test releases it only after SaveInto has returned.
        Fakes[first]->Writer = [this, first, letGo](const QString& folder) {
            Started.set_value();
            letGo.wait();
            return FakePage::WriteOneFile(first, folder);
        };
        Widget.SaveInto(Dir.path());
        // From here on the save is certain to be inside its first category, so the tests need no
        // delays to catch it running.
        Started.get_future().wait();
    }
};

TEST(ResultsWidgetSave, ControlsAreDisabledWhileASaveRunsAndTheEndMessageReachesTheBox)
{
    SaveBench bench;
    bench.SaveWaitingOnFirst({kContact});
    NSSalvaneView& logic = bench.Logic;
    NSSalvaneViewWidget& widget = bench.Widget;
    const QTemporaryDir& dir = bench.Dir;
    ASSERT_TRUE(logic.IsSaving());
    for (QWidget* w : std::initializer_list<QWidget*>{widget.SalvaneAllButton(), widget.BackHomeButton(),
                                                      widget.DeviceNameButton(), widget.SalvaneTypeList(),
                                                      widget.ViewFileTypeTab(), widget.SelectShowDelete()}) {
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    }
    EXPECT_TRUE(widget.SaveFileInfoWindow()->isVisible());
    // The stop button is the one control that has to stay usable, as it is the way to end a
    // running save.
    EXPECT_TRUE(widget.SaveFileInfoWindow()->StopSaveFileButton->isEnabled());
    // The writer is released before WaitForSave; the other way round the wait would never end.
    bench.Go.set_value();
    logic.WaitForSave();
    EXPECT_TRUE(widget.SalvaneAllButton()->isEnabled());
    EXPECT_TRUE(widget.BackHomeButton()->isEnabled());
    EXPECT_TRUE(widget.SalvaneTypeList()->isEnabled());
    EXPECT_FALSE(widget.SaveFileInfoWindow()->isVisible());
    // The end message waits in the box until Update brings it up, so reading it earlier would find
    // nothing.
    widget.MessageBox().Update();
    const auto shown = widget.MessageBox().shownMessage();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->text.value_or(QString()), FormatText(NSLanguageText::TitleText("SalvaneSavePath"), dir.path()));
    EXPECT_EQ(shown->path, dir.path());
    EXPECT_EQ(shown->kind, MessageBoxMessage::kOpenPath);
}

TEST(ResultsWidgetSave, AClosedSaveWindowIsNotShownAgainByTheSaveTicks)
{
    SaveBench bench;
    bench.SaveWaitingOnFirst({kSMS, kContact});
    NSSalvaneView& logic = bench.Logic;
    NSSalvaneViewWidget& widget = bench.Widget;
    const QTemporaryDir& dir = bench.Dir;
    SalvaneSaveWindow* window = widget.SaveFileInfoWindow();
    ASSERT_TRUE(window->isVisible());
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    for (int tick = 0; tick < 5; ++tick) {
        // The ticks refresh the progress of the save and must not bring back a window the person
        // has closed.
        logic.UpdateProgress();
        EXPECT_FALSE(window->isVisible()) << "tick " << tick;
    }
    EXPECT_TRUE(logic.IsSaving()) << "the category in hand is still written";
    bench.Go.set_value();
    logic.WaitForSave();
    EXPECT_FALSE(window->isVisible());
    // Closing the window stops the save between two categories, not in the middle of one:
    // messages, file 5, were in hand and are finished, while contacts, file 7, are not begun.
    EXPECT_TRUE(QFile::exists(dir.filePath("5.csv")));
    EXPECT_FALSE(QFile::exists(dir.filePath("7.csv"))) << "the save stopped after the first category";
    widget.MessageBox().Update();
    const auto shown = widget.MessageBox().shownMessage();
    ASSERT_TRUE(shown.has_value()) << "the stopped save tells what was written";
    EXPECT_EQ(shown->kind, MessageBoxMessage::kOpenPath);
    EXPECT_EQ(shown->text.value_or(QString()),
              FormatText(NSLanguageText::TitleText("SalvaneSaveStopped"), 1, 2, dir.path()));
    EXPECT_EQ(shown->path, dir.path());
    EXPECT_EQ(widget.MessageBox().waitingMessages(), 0u) << "one message";
    widget.MessageBox().Bt2Event();  // cancel
    widget.MessageBox().Update();
    EXPECT_FALSE(widget.MessageBox().shownMessage().has_value());

    // The next save shows its window again.
    bench.Fakes[kSMS]->Writer = nullptr;
    // The waiting writer was taken away first, because a second run of it would fulfil Started
    // again and throw.
    widget.SaveInto(dir.path());
    EXPECT_TRUE(window->isVisible());
    logic.WaitForSave();
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
