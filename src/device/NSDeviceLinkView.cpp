/*
 * Shows either a waiting page with a cable animation or the category selection, as a
 * DeviceLinkLogic decides. SetDeviceInfo and RemoveDevice feed the logic, and its changed signal
 * runs Render. The selection panel reports its start to this view, its delegate, which forwards it
 * to the logic.
 */
#include "NSDeviceLinkView.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/AppImages.h"
#include "app/AppLook.h"
#include "app/Configuration.h"
#include "app/NSLanguageText.h"

NSDeviceLinkView::NSDeviceLinkView(std::function<bool()> scanRunning, QWidget* parent)
    : QWidget(parent), Frames(AppImageSequence(QStringLiteral("usb_link")))
{
    const qint64 edition = Configuration::shareInstance()->getLanguage();
    TabView = new QStackedWidget(this);

    auto* waiting = new QWidget(TabView);
    auto* waitingLayout = new QVBoxLayout(waiting);
    waitingLayout->addStretch(1);
    USBImage = new QLabel(waiting);
    USBImage->setAlignment(Qt::AlignCenter);
    USBImage->setMinimumHeight(180);
    DeviceLinkText = new QLabel(NSLanguageText::TitleText("DeviceLink"), waiting);
    DeviceLinkText->setAlignment(Qt::AlignCenter);
    DeviceLinkText->setWordWrap(true);
    DeviceLinkText->setFont(AppFont(edition, 16));
    waitingLayout->addWidget(USBImage);
    waitingLayout->addSpacing(20);
    waitingLayout->addWidget(DeviceLinkText);
    waitingLayout->addStretch(1);
    TabView->addWidget(waiting);

    pNSSelectSalvaneFileTypeView = new NSSelectSalvaneFileTypeView(std::move(scanRunning), TabView);
    pNSSelectSalvaneFileTypeView->setDelegate(this);
    // The order of the two addWidget calls matters: Render uses Logic.tab() directly as the index,
    // 0 for the waiting page and 1 for this panel.
    TabView->addWidget(pNSSelectSalvaneFileTypeView);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(TabView);

    connect(&Logic, &DeviceLinkLogic::changed, this, &NSDeviceLinkView::Render);
    Render();
}

void NSDeviceLinkView::SetDeviceInfo(const DeviceInfoPtr& device)
{
    // The panel gets the name before the logic can signal a change and bring it to the front. A
    // null device leaves the old name and still reaches the logic.
    if (device) pNSSelectSalvaneFileTypeView->SetDeviceInfo(device->getDeviceName());
    Logic.SetDeviceInfo(device);
}

void NSDeviceLinkView::RemoveDevice() { Logic.RemoveDevice(); }

void NSDeviceLinkView::BackUpStartEvent(const CategorySelection& selection) { Logic.BackUpStartEvent(selection); }

void NSDeviceLinkView::Render()
{
    TabView->setCurrentIndex(Logic.tab());
    // No picture when the frames are missing; otherwise exactly the frame of the step.
    const int frame = Logic.Animation() - 1;
    // Steps count from 1: with 3 frames, step 1 shows Frames[0] and step 3 Frames[2], while 0 or 4
    // clears the picture.
    if (frame >= 0 && frame < Frames.size()) {
        USBImage->setPixmap(AppPixmap(Frames[frame]));
    } else {
        USBImage->clear();
    }
}

// The equal stretches above and below keep the text in the middle at any height.
NSiCloudView::NSiCloudView(QWidget* parent) : QWidget(parent)
{
    PromptTitle = new QLabel(NSLanguageText::TitleText("iCloudTitle"), this);
    PromptTitle->setAlignment(Qt::AlignCenter);
    PromptTitle->setWordWrap(true);
    PromptTitle->setFont(AppFont(Configuration::shareInstance()->getLanguage(), 16));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(PromptTitle);
    layout->addStretch(1);
}
