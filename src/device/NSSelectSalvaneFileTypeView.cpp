/*
 * Builds a choosing view and a loading view in one layout, and Render shows one of them at a time.
 * The choice itself lives in Types. A click on a box changes Types first and then calls Render,
 * which writes the whole state back to the widgets. The boxes are connected through clicked, which
 * setChecked does not emit, so Render can set them without starting another action. An accepted
 * start leaves through the delegate with a copy of the selection.
 */
#include "NSSelectSalvaneFileTypeView.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "DevicePageLook.h"
#include "app/AppImages.h"
#include "app/AppLook.h"
#include "app/BackgroundViews.h"
#include "app/Configuration.h"
#include "app/GRProgressIndicator.h"
#include "app/NSLanguageText.h"
#include "bridge/CategoryTable.h"

namespace {

const int kColumns = 4;

}  // namespace

NSSelectSalvaneFileTypeView::NSSelectSalvaneFileTypeView(std::function<bool()> scanRunning, QWidget* parent)
    : QWidget(parent), Types(std::move(scanRunning))
{
    const qint64 edition = Configuration::shareInstance()->getLanguage();

    // ---- choosing ----
    SelectFileTypeView = new QWidget(this);
    auto* choose = new QVBoxLayout(SelectFileTypeView);
    choose->setContentsMargins(40, 24, 40, 24);
    choose->setSpacing(10);

    auto* deviceRow = new QHBoxLayout;
    auto* deviceText = new QLabel(NSLanguageText::UiText("DeviceText"), SelectFileTypeView);
    deviceText->setStyleSheet(devicepage::SecondaryTextStyle());
    DeviceNameText = new QLabel(SelectFileTypeView);
    DeviceNameText->setFont(AppFont(edition, 20, true));
    DeviceNameText->setTextFormat(Qt::PlainText);
    deviceRow->addWidget(deviceText);
    deviceRow->addWidget(DeviceNameText, 1);
    choose->addLayout(deviceRow);

    auto* headRow = new QHBoxLayout;
    auto* selectText = new QLabel(NSLanguageText::UiText("SelectSalvaneText"), SelectFileTypeView);
    selectText->setFont(AppFont(edition, 15));
    AllSelect = new QCheckBox(NSLanguageText::UiText("AllSelectBt"), SelectFileTypeView);
    headRow->addWidget(selectText, 1);
    headRow->addWidget(AllSelect);
    choose->addLayout(headRow);

    // One group of boxes per group of the category table, its boxes in table order.
    auto addGroup = [&](const salvane::GroupInfo& g) {
        auto* group = new NSViewColorWhitebox(SelectFileTypeView);
        auto* groupLayout = new QVBoxLayout(group);
        groupLayout->setContentsMargins(16, 10, 16, 12);
        groupLayout->setSpacing(8);
        auto* heading = new QLabel(NSLanguageText::UiText(g.NameKey), group);
        heading->setFont(AppFont(edition, 14, true));
        groupLayout->addWidget(heading);
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(8);
        int shown = 0;
        for (long category : g.Categories) {
            // The result is dereferenced unchecked, so a category listed in a group must have an
            // entry in the category table. Its number also indexes CategoryBoxes and must stay
            // below kCategories.
            const salvane::CategoryInfo& b = *salvane::CategoryInfoOf(category);
            auto* box = new QCheckBox(NSLanguageText::UiText(b.NameKey), group);
            box->setIcon(AppIcon(QString::fromLatin1(b.BoxIcon)));
            box->setIconSize(QSize(24, 24));
            CategoryBoxes[size_t(category)] = box;
            connect(box, &QCheckBox::clicked, this, [this, c = int(category)](bool on) { CategoryEvent(c, on); });
            // Boxes that are never offered take no place in the grid.
            if (!SelectSalvaneFileType::IsOffered(1, int(category))) {
                // The question is asked for edition 1, not for the configured one. The hidden box
                // stays in CategoryBoxes and Render shows it wherever it is offered, so edition 1
                // has to offer whatever another edition offers, or that box would appear without a
                // grid cell.
                box->hide();
                continue;
            }
            // Filled row by row: with four columns the sixth box placed has shown = 5 and goes to
            // row 1, column 1.
            grid->addWidget(box, shown / kColumns, shown % kColumns);
            ++shown;
        }
        // A column without a box would take no spacing and the group's boxes would not line up
        // with those of the others: empty cells of the first row hold an empty widget.
        for (int c = shown; c < kColumns; ++c) grid->addWidget(new QWidget(group), 0, c);
        // Equal columns in every group, so the boxes of the groups line up.
        for (int c = 0; c < kColumns; ++c) {
            grid->setColumnStretch(c, 1);
            // Four columns of 190 and three gaps of 12 make each grid at least 796 wide.
            grid->setColumnMinimumWidth(c, 190);
        }
        groupLayout->addLayout(grid);
        choose->addWidget(group);
        return group;
    };
    for (const salvane::GroupInfo& g : salvane::Groups()) {
        QWidget* group = addGroup(g);
        // Render uses AppView without a null check, so the table needs a group with this head.
        if (g.Head == salvane::kHeadApp) AppView = group;
    }
    choose->addStretch(1);

    auto* buttons = new QHBoxLayout;
    BackButton = new QPushButton(NSLanguageText::DownloadPackageView("BackBt"), SelectFileTypeView);
    BackButton->setStyleSheet(devicepage::SecondaryButtonStyle());
    BackButton->setCursor(Qt::PointingHandCursor);
    StartSalvaneButton = new QPushButton(NSLanguageText::UiText("StartSalvaneBt"), SelectFileTypeView);
    StartSalvaneButton->setStyleSheet(devicepage::PrimaryButtonStyle());
    StartSalvaneButton->setCursor(Qt::PointingHandCursor);
    StartSalvaneButton->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(BackButton);
    buttons->addSpacing(12);
    buttons->addWidget(StartSalvaneButton);
    buttons->addStretch(1);
    choose->addLayout(buttons);

    // ---- after the start ----
    LoadingView = new QWidget(this);
    auto* loading = new QVBoxLayout(LoadingView);
    loading->addStretch(1);
    auto* loadingText = new QLabel(NSLanguageText::UiText("SelectLoadingText"), LoadingView);
    loadingText->setAlignment(Qt::AlignCenter);
    loadingText->setFont(AppFont(edition, 15));
    LoadingAnimation = new GRProgressIndicator(LoadingView);
    LoadingAnimation->setIndeterminate(true);
    LoadingAnimation->setFixedSize(260, 14);
    loading->addWidget(loadingText);
    loading->addSpacing(12);
    loading->addWidget(LoadingAnimation, 0, Qt::AlignHCenter);
    loading->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A hidden widget takes no room in a layout, so whichever view is visible fills the panel.
    layout->addWidget(SelectFileTypeView);
    layout->addWidget(LoadingView);

    connect(AllSelect, &QCheckBox::clicked, this, &NSSelectSalvaneFileTypeView::AllSelectEvent);
    connect(StartSalvaneButton, &QPushButton::clicked, this, &NSSelectSalvaneFileTypeView::StartSalvaneButtonEvent);
    connect(BackButton, &QPushButton::clicked, this, &NSSelectSalvaneFileTypeView::BackButtonEvent);

    Box.InitData(this);
    Box.setDelegate(this);
    Render();
}

// Box is a member and still exists here; detaching it first keeps it from calling back into a
// panel that is being destroyed.
NSSelectSalvaneFileTypeView::~NSSelectSalvaneFileTypeView() { Box.setDelegate(nullptr); }

void NSSelectSalvaneFileTypeView::SetDeviceInfo(const QString& deviceName)
{
    // The language is read again, so the offered categories follow the present setting, while
    // fonts and captions stay as constructed. This call also ends the loading state and hides the
    // back button, so SetBackButtonVisible(true) has to come after it.
    Types.SetDeviceInfo(deviceName, Configuration::shareInstance()->getLanguage());
    Render();
}

void NSSelectSalvaneFileTypeView::SetBackButtonVisible(bool visible)
{
    Types.SetBackButtonVisible(visible);
    Render();
}

void NSSelectSalvaneFileTypeView::CategoryEvent(int category, bool on)
{
    Types.SetCategory(category, on);
    Render();
}

void NSSelectSalvaneFileTypeView::AllSelectEvent(bool on)
{
    Types.AllSelect(on);
    Render();
}

void NSSelectSalvaneFileTypeView::StartSalvaneButtonEvent()
{
    // CanStart only asks. Types.Start waits until a delegate is known to exist, because otherwise
    // the panel would show its loading view, with nobody to take the start, until the next
    // SetDeviceInfo.
    switch (Types.CanStart()) {
    case SelectSalvaneFileType::StartAnswer::ScanStillStopping:
        Box.MessageBoxInfo(NSLanguageText::TitleText("ScanStillStopping"), NSLanguageText::TitleText("ok"));
        return;
    case SelectSalvaneFileType::StartAnswer::NothingChosen:
        Box.MessageBoxInfo(NSLanguageText::TitleText("SelectSalvaneType"), NSLanguageText::TitleText("ok"));
        return;
    case SelectSalvaneFileType::StartAnswer::Started: break;
    }
    if (!pDelegate) return;
    Types.Start();
    Render();
    // Selection returns a reference into Types. The copy keeps the chosen categories unchanged
    // even if the delegate calls SetDeviceInfo on this panel while it handles the start.
    const CategorySelection selection = Types.Selection();
    pDelegate->BackUpStartEvent(selection);
}

void NSSelectSalvaneFileTypeView::BackButtonEvent()
{
    if (pDelegate) pDelegate->BackBtEvent();
}

void NSSelectSalvaneFileTypeView::Render()
{
    DeviceNameText->setText(Types.DeviceName());
    for (int c = 0; c < SelectSalvaneFileType::kCategories; ++c) {
        QCheckBox* box = CategoryBoxes[size_t(c)];
        // A category that no group lists has no box.
        if (!box) continue;
        box->setChecked(Types.Category(c));
        box->setVisible(Types.Offered(c));
    }
    bool anyApp = false;
    // Categories from 12 up count as the app group here, which must match the category table. If
    // none of them is offered, the group would be a heading without boxes, so it is hidden as a
    // whole.
    for (int c = 12; c < SelectSalvaneFileType::kCategories; ++c) anyApp = anyApp || Types.Offered(c);
    AppView->setVisible(anyApp);
    // Clearing a single box clears this one too, and the next click on it then chooses everything
    // offered.
    AllSelect->setChecked(Types.AllSelected());
    BackButton->setVisible(Types.BackButtonVisible());
    SelectFileTypeView->setVisible(!Types.IsStarted());
    LoadingView->setVisible(Types.IsStarted());
    if (Types.IsStarted()) {
        LoadingAnimation->startAnimation();
    } else {
        LoadingAnimation->stopAnimation();
    }
}
