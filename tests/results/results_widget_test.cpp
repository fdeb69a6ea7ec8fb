// The results page's widget follows its logic: progress and buttons, the list's boxes under the
// mouse, the controls disabled while a save runs, and the messages handed to the message box.

#include <QCheckBox>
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

class ResultsWidget : public ::testing::Test {
protected:
    ResultsWidget()
    {
        Widget.resize(1100, 700);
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
    EXPECT_EQ(Widget.ProgressView()->text(), ZZProgressView::ProgressText(NSLanguageText::TitleText("ScanStarting"), 0));
    EXPECT_FALSE(Widget.StartScanBt()->isVisible());
    EXPECT_TRUE(Widget.PauseScanBt()->isVisible());
    EXPECT_EQ(Widget.ViewFileTypeTab()->currentIndex(), kStatus);

    std::thread([this] { Control.Delegate->Scanning(37, 100, QStringLiteral("Scanning messages")); }).join();
    Logic.UpdataSearchProgress();
    EXPECT_EQ(Widget.ProgressView()->text(), ZZProgressView::ProgressText("Scanning messages", 37));

    QTest::mouseClick(Widget.PauseScanBt(), Qt::LeftButton);
    EXPECT_TRUE(Widget.StartScanBt()->isVisible());
    EXPECT_FALSE(Widget.PauseScanBt()->isVisible());
    QTest::mouseClick(Widget.StopScanBt(), Qt::LeftButton);
    EXPECT_EQ(Widget.ProgressView()->text(), NSLanguageText::TitleText("ScanStoping"));
    Control.EndThread();
    Logic.UpdataSearchProgress();
    EXPECT_EQ(Widget.ProgressView()->text(), NSLanguageText::TitleText("ScanStop"));
    EXPECT_FALSE(Widget.StartScanBt()->isVisible() || Widget.PauseScanBt()->isVisible() || Widget.StopScanBt()->isVisible());
}

TEST_F(ResultsWidget, ClicksInTheListSwitchPagesAndSetBoxes)
{
    Scan({kSMS, kContact});
    std::thread([this] { Control.Delegate->ScanContact({NSContactData{}, NSContactData{}}); }).join();
    Logic.UpdataSearchProgress();
    auto* list = Widget.SalvaneTypeList();
    const QModelIndex contacts = Logic.TypeList().index(Logic.TypeList().RowOf(kContact));
    const QRect row = list->visualRect(contacts);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(row.right() - 10, row.center().y()));
    EXPECT_EQ(Logic.CurrentCategory(), kContact);
    EXPECT_EQ(Widget.ViewFileTypeTab()->currentIndex(), kContact);
    EXPECT_TRUE(Widget.SelectShowDelete()->isVisible());
    EXPECT_FALSE(Logic.TypeList().IsChecked(kContact));

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, SalvaneTypeListDelegate::BoxRect(row, false).center());
    EXPECT_TRUE(Logic.TypeList().IsChecked(kContact));
    EXPECT_TRUE(Logic.Page(kContact)->isSelectData());
    EXPECT_FALSE(Widget.DeviceNameButton()->isChecked());

    const QRect head = list->visualRect(Logic.TypeList().index(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, SalvaneTypeListDelegate::BoxRect(head, true).center());
    EXPECT_TRUE(Logic.TypeList().IsChecked(kSMS));
    EXPECT_TRUE(Widget.DeviceNameButton()->isChecked());

    // On its box (the rest of the row beyond the name is no part of the button).
    QTest::mouseClick(Widget.DeviceNameButton(), Qt::LeftButton, {}, QPoint(8, Widget.DeviceNameButton()->height() / 2));
    EXPECT_FALSE(Logic.TypeList().IsChecked(kContact));
    EXPECT_FALSE(Logic.Page(kContact)->isSelectData());
}

TEST_F(ResultsWidget, TheSaveButtonWithNothingSelectedAsksForASelection)
{
    Scan({kContact});
    QTest::mouseClick(Widget.SalvaneAllButton(), Qt::LeftButton);
    EXPECT_TRUE(Widget.findChildren<QFileDialog*>().isEmpty());
    Widget.MessageBox().Update();
    const auto shown = Widget.MessageBox().shownMessage();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->text.value_or(QString()), NSLanguageText::TitleText("SelectRecoverFile"));
    EXPECT_EQ(shown->button1, "");
    EXPECT_EQ(shown->button2, NSLanguageText::TitleText("ok"));
}

TEST(ResultsWidgetSave, ControlsAreDisabledWhileASaveRunsAndTheEndMessageReachesTheBox)
{
    FakeScanControl control;
    std::map<long, FakePage*> fakes;
    NSSalvaneView logic(control, nullptr, [&](long c) {
        auto page = std::make_unique<FakePage>(c);
        fakes[c] = page.get();
        return page;
    });
    NSSalvaneViewWidget widget(logic);
    widget.resize(1100, 700);
    widget.show();
    logic.StartScan(std::make_shared<DeviceInfo>(), SelectionOf({kContact}));
    std::promise<void> started, go;
    std::shared_future<void> letGo = go.get_future().share();
    fakes[kContact]->Selected = true;
    fakes[kContact]->Writer = [&started, letGo](const QString& folder) {
        started.set_value();
        letGo.wait();
        return FakePage::WriteOneFile(kContact, folder);
    };
    QTemporaryDir dir;
    widget.SaveInto(dir.path());
    started.get_future().wait();
    ASSERT_TRUE(logic.IsSaving());
    for (QWidget* w : std::initializer_list<QWidget*>{widget.SalvaneAllButton(), widget.BackHomeButton(),
                                                       widget.DeviceNameButton(), widget.SalvaneTypeList(),
                                                       widget.ViewFileTypeTab(), widget.SelectShowDelete()}) {
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    }
    EXPECT_TRUE(widget.SaveFileInfoWindow()->isVisible());
    EXPECT_TRUE(widget.SaveFileInfoWindow()->StopSaveFileButton->isEnabled());
    go.set_value();
    logic.WaitForSave();
    EXPECT_TRUE(widget.SalvaneAllButton()->isEnabled());
    EXPECT_TRUE(widget.BackHomeButton()->isEnabled());
    EXPECT_TRUE(widget.SalvaneTypeList()->isEnabled());
    EXPECT_FALSE(widget.SaveFileInfoWindow()->isVisible());
    widget.MessageBox().Update();
    const auto shown = widget.MessageBox().shownMessage();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->text.value_or(QString()), FormatText(NSLanguageText::TitleText("SalvaneSavePath"), dir.path()));
    EXPECT_EQ(shown->path, dir.path());
    EXPECT_EQ(shown->kind, MessageBoxMessage::kOpenPath);
}

}  // namespace
