// The device-side pages as widgets: the selection panel's boxes, refusals and loading state, the
// device page's animation, the local-backup page's rows, chosen folder and back button, and the
// backup page's texts.

#include "GRProgressIndicator.h"
#include "NSBackUpView.h"
#include "NSDeviceLinkView.h"
#include "NSLanguageText.h"
#include "NSSelectSalvaneFileTypeView.h"
#include "NSiTunesView.h"
#include "ShellTestSupport.h"
#include "TextFormat.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

using namespace shelltest;

namespace {

// Keeps what the panel reports through its delegate. A refused start shows as an empty Selections,
// an accepted one as a single entry holding the exact categories, so a start reported twice would
// show as well.
struct Starts final : NSSelectSalvaneFileTypeViewDelegate {
    void BackUpStartEvent(const CategorySelection& s) override { Selections.push_back(s); }
    void BackBtEvent() override { ++Backs; }
    std::vector<CategorySelection> Selections;
    int Backs = 0;
};

}  // namespace

// The 17 boxes fall into three groups. Boxes 0 to 11 are offered in both editions, 12 to 14 in
// edition 1 but not in 0, and 15 and 16 in neither, so edition 0 shows 12 boxes and edition 1
// shows 15.
TEST(DevicePages, SelectionPanelBoxesPerEdition)
{
    for (qint64 edition : {0, 1}) {
        SetTestEdition(edition);
        NSSelectSalvaneFileTypeView panel([] { return false; });
        // A child widget counts as visible once its window is shown; without this call every box
        // would read as hidden.
        panel.show();
        panel.SetDeviceInfo("Phone");
        EXPECT_EQ(panel.DeviceNameText->text(), "Phone");
        for (int c = 0; c < 17; ++c) {
            QCheckBox* box = panel.CategoryBoxes[size_t(c)];
            ASSERT_NE(box, nullptr) << c;
            // Box 13, for example, gives false in edition 0 and true in edition 1. The same value
            // serves for the tick, since a new panel starts with exactly the offered boxes ticked.
            const bool offered = c <= 11 || (c <= 14 && edition != 0);
            EXPECT_EQ(box->isVisible(), offered) << edition << " box " << c;
            EXPECT_EQ(box->isChecked(), offered) << edition << " box " << c;
            EXPECT_FALSE(box->text().isEmpty()) << c;
        }
        EXPECT_EQ(panel.AppView->isVisible(), edition != 0) << "the app group has no box in English";
        EXPECT_TRUE(panel.AllSelect->isChecked());
        EXPECT_FALSE(panel.BackButton->isVisible());

        // AllSelect follows the offered boxes alone: in edition 0 it is ticked again after box 7
        // is, although boxes 12 to 16 stay clear.
        panel.CategoryBoxes[7]->click();
        EXPECT_FALSE(panel.AllSelect->isChecked());
        panel.CategoryBoxes[7]->click();
        EXPECT_TRUE(panel.AllSelect->isChecked());
        panel.AllSelect->click();
        for (QCheckBox* box : panel.CategoryBoxes) EXPECT_FALSE(box->isChecked());
    }
}

TEST(DevicePages, SelectionPanelRefusesAndStarts)
{
    // The panel gets a callback rather than a value, so changing this variable later changes its
    // answer at the next press of the start button.
    bool scanning = false;
    NSSelectSalvaneFileTypeView panel([&] { return scanning; });
    Starts starts;
    panel.setDelegate(&starts);
    panel.show();
    panel.SetDeviceInfo("Phone");

    const struct {
        std::function<void()> Arrange;
        const char* MessageKey;
    } refusals[] = {
        {[&] { scanning = true; }, "ScanStillStopping"},
        {[&] {
             scanning = false;
             panel.AllSelect->click();
         },
         "SelectSalvaneType"},
    };
    // Both rows use the same panel, so their order counts. The second lifts the scan refusal and
    // then clears the ticks, which leaves nothing selected for the steps after the loop.
    for (const auto& r : refusals) {
        r.Arrange();
        panel.StartSalvaneButton->click();
        const auto message = NextMessage(panel.MessageBox());
        ASSERT_TRUE(message.has_value()) << r.MessageKey;
        EXPECT_EQ(message->text.value_or(""), NSLanguageText::TitleText(r.MessageKey));
        EXPECT_FALSE(message->text.value_or("").isEmpty());
        EXPECT_EQ(message->button2, NSLanguageText::TitleText("ok"));
        panel.MessageBox().Bt2Event();
        EXPECT_TRUE(starts.Selections.empty());
        EXPECT_TRUE(panel.SelectFileTypeView->isVisible()) << "still choosing";
    }

    // With the ticks cleared by the last refusal, this click selects category 6 alone; the
    // comparison below would also catch a stray extra category.
    panel.CategoryBoxes[6]->click();
    panel.StartSalvaneButton->click();
    ASSERT_EQ(starts.Selections.size(), 1u);
    CategorySelection only{};
    only[6] = true;
    EXPECT_EQ(starts.Selections[0], only);
    EXPECT_FALSE(panel.SelectFileTypeView->isVisible());
    EXPECT_TRUE(panel.LoadingView->isVisible());
    EXPECT_TRUE(panel.LoadingAnimation->isAnimating());
    // Naming a device again is what takes the panel from loading back to choosing, so one panel
    // can serve device after device.
    panel.SetDeviceInfo("Phone");
    EXPECT_TRUE(panel.SelectFileTypeView->isVisible());
    EXPECT_FALSE(panel.LoadingAnimation->isAnimating());
}

TEST(DevicePages, DevicePageShowsOneFrameAtATime)
{
    NSDeviceLinkView page([] { return false; });
    page.show();
    EXPECT_EQ(page.TabView->currentIndex(), 0);
    EXPECT_FALSE(page.DeviceLinkText->text().isEmpty());
    QList<qint64> keys;
    // Five samples are taken with one step between neighbours, so the shown frames run 0, 1, 2, 3,
    // 0. Equal cache keys mean shared pixmap data, not merely an equal picture.
    for (int i = 0; i < 5; ++i) {
        // A null pixmap has cache key 0, which would make the comparisons below meaningless.
        ASSERT_FALSE(page.USBImage->pixmap().isNull());
        keys << page.USBImage->pixmap().cacheKey();
        page.logic().AnimationPlay();
    }
    EXPECT_NE(keys[0], keys[1]);
    EXPECT_NE(keys[1], keys[2]);
    EXPECT_NE(keys[2], keys[3]);
    EXPECT_EQ(keys[0], keys[4]) << "four frames, then the first again";

    auto device = std::make_shared<DeviceInfo>();
    device->SaveDeviceInfo("Phone", "UDID-1", "SN", "iPhone12,1", DeviceHandle{"UDID-1"}, "15.0");
    page.SetDeviceInfo(device);
    EXPECT_EQ(page.TabView->currentIndex(), 1);
    EXPECT_EQ(page.pNSSelectSalvaneFileTypeView->DeviceNameText->text(), "Phone");
    page.RemoveDevice();
    EXPECT_EQ(page.TabView->currentIndex(), 0);
}

TEST(DevicePages, LocalBackupPageRowsChosenFolderAndBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(MakeBackup(dir.filePath("one"), 14, false, "First"));
    ASSERT_TRUE(MakeBackup(dir.filePath("two"), 9, false, "Second"));
    QDir().mkpath(dir.filePath("not-a-backup"));
    NSiTunesView page(dir.path(), [] { return false; });
    page.show();
    // Three folders exist but two rows are expected: a folder that holds no backup is not listed.
    ASSERT_EQ(page.iTunesTable->model()->rowCount(), 2);
    for (int row = 0; row < 2; ++row)
        EXPECT_NE(page.iTunesTable->indexWidget(page.iTunesTable->model()->index(row, LocalBackUpTableModel::State)),
                  nullptr)
            << "a select button on row " << row;

    // A folder that is no backup: the message, and the list stays.
    page.ChosenFolder(dir.filePath("not-a-backup"));
    const auto message = NextMessage(page.MessageBox());
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->text.value_or(""),
              FormatText(NSLanguageText::TitleText("LocalNotBackUpTitle"), dir.filePath("not-a-backup")));
    page.MessageBox().Bt2Event();
    EXPECT_EQ(page.TabView->currentIndex(), 0);

    page.ChosenFolder(QString());  // a cancelled chooser
    EXPECT_EQ(page.TabView->currentIndex(), 0);

    // The name shown comes from the backup's own data, "Second", not from the folder name "two".
    page.ChosenFolder(dir.filePath("two"));
    EXPECT_EQ(page.TabView->currentIndex(), 1);
    EXPECT_EQ(page.pNSSelectSalvaneFileTypeView->DeviceNameText->text(), "Second");
    EXPECT_TRUE(page.pNSSelectSalvaneFileTypeView->BackButton->isVisible());
    page.pNSSelectSalvaneFileTypeView->BackButton->click();
    EXPECT_EQ(page.TabView->currentIndex(), 0);
    // Going back drops the chosen backup too, not just the tab, and the next step shows that a row
    // can be chosen afterwards.
    EXPECT_EQ(page.logic().SelectedBackUp(), nullptr);

    page.SelectRow(0);
    EXPECT_EQ(page.TabView->currentIndex(), 1);
    EXPECT_EQ(page.pNSSelectSalvaneFileTypeView->DeviceNameText->text(), "First");
}

TEST(DevicePages, EncryptedLocalBackupIsMarkedAndRefusedWithTheTutorial)
{
    QTemporaryDir dir;
    ASSERT_TRUE(MakeBackup(dir.filePath("a-plain"), 14, false, "Plain"));
    ASSERT_TRUE(MakeBackup(dir.filePath("b-locked"), 14, true, "Locked"));
    NSiTunesView page(dir.path(), [] { return false; });
    page.resize(1040, 600);
    page.show();
    QAbstractItemModel* rows = page.iTunesTable->model();
    ASSERT_EQ(rows->rowCount(), 2);
    // Finds a row's label by its object name inside the widget placed in the State cell. It gives
    // null when either is absent, which the two asserts below stop on before the text is read.
    auto mark = [&](int row) {
        QWidget* holder = page.iTunesTable->indexWidget(rows->index(row, LocalBackUpTableModel::State));
        return holder ? holder->findChild<QLabel*>(QStringLiteral("EncryptedMark")) : nullptr;
    };
    ASSERT_NE(mark(0), nullptr);
    ASSERT_NE(mark(1), nullptr);
    EXPECT_EQ(mark(0)->text(), "");
    EXPECT_EQ(mark(1)->text(), NSLanguageText::UiText("iTunesEncryptedCell"));
    EXPECT_TRUE(mark(1)->isVisible());

    // Chosen from the list or by hand: the message with the tutorial at once, the list stays.
    const QString locked = dir.filePath("b-locked");
    // Both ways lead to the same locked backup. They run on one page, so each pass has to close
    // its message before the next.
    for (const std::function<void()>& choose :
         std::vector<std::function<void()>>{[&] { page.SelectRow(1); }, [&] { page.ChosenFolder(locked); }}) {
        choose();
        EXPECT_EQ(page.TabView->currentIndex(), LocalBackUpLogic::List);
        EXPECT_EQ(page.logic().SelectedBackUp(), nullptr);
        const auto message = NextMessage(page.MessageBox());
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(message->kind, MessageBoxMessage::kEncrypted);
        EXPECT_EQ(message->text.value_or(""), FormatText(NSLanguageText::TitleText("LocalEncryptedTitle"), locked));
        EXPECT_EQ(message->button1, NSLanguageText::TitleText("Tutorial"));
        EXPECT_EQ(message->button2, NSLanguageText::TitleText("ok"));
        page.MessageBox().Bt2Event();
    }
}

TEST(DevicePages, BackupPageTexts)
{
    // Declared before the page that is given the device manager, so it is destroyed after the
    // page.
    TestDevices devices;
    NSBackUpView page(*devices.Manage);
    page.show();
    CategorySelection selection{};
    selection[0] = true;
    auto device = std::make_shared<DeviceInfo>();
    device->SaveDeviceInfo("Phone", "UDID-1", "SN", "iPhone12,1", DeviceHandle{"UDID-1"}, "15.0");

    page.StartBackUp(device, selection);
    EXPECT_EQ(page.ProgressText->text(), NSLanguageText::TitleText("BackUpDataTitle"));
    EXPECT_TRUE(page.ExplainText->isVisible());
    EXPECT_FALSE(page.ProgreImageView->pixmap().isNull()) << "the first frame at once";

    // The same page goes straight from backup to analysis, so the explanation shown for the first
    // must be hidden again.
    page.StartAnalyze(device, selection);
    EXPECT_EQ(page.ProgressText->text(), NSLanguageText::TitleText("AnalyzeDataTitle"));
    EXPECT_FALSE(page.ExplainText->isVisible());
}
