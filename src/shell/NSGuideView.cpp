/*
 * Builds the guide's two panels and lets a GuideLogic decide which one is seen. Clicks on the
 * three buttons go straight to Logic, Logic answers with its changed signal, and Render then reads
 * panel() and sets the visibility of both panels. The offer view brings its own
 * DownloadPackageLogic, which Logic and offer() share, so the view has to exist before Logic does.
 */
#include "NSGuideView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ImageButton.h"
#include "app/AppLook.h"
#include "app/ButtonTextColor.h"
#include "app/Configuration.h"
#include "app/NSLanguageText.h"
#include "services/NSDownloadPackageView.h"

namespace {

// The download window's view of the offer, as a panel inside the guide.
NSDownloadPackageView* MakeOfferView(DownloadPackageLogic::Environment environment, QWidget* parent)
{
    auto* view = new NSDownloadPackageView(std::move(environment), parent);
    // Qt::Widget clears any window type the view gave itself, so it is shown inside its parent.
    // The size limits are lifted next so that the guide's layout can size it.
    view->setWindowFlags(Qt::Widget);
    view->setMinimumSize(0, 0);
    view->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    return view;
}

}  // namespace

// OfferView is declared before Logic in the class and is therefore initialised first; with the
// declarations swapped, logic() would be called through a pointer not yet set. The close function
// looks up window() when it runs, so it closes whichever top-level window holds the guide by then.
NSGuideView::NSGuideView(Configuration& config, DownloadPackageLogic::Environment offerEnvironment,
                         std::function<void()> openHome, QWidget* parent)
    : QWidget(parent),
      OfferView(MakeOfferView(std::move(offerEnvironment), this)),
      Logic(config, OfferView->logic(), std::move(openHome), [this] { window()->close(); })
{
    const qint64 edition = config.getLanguage();
    setObjectName(QStringLiteral("NSGuideView"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#NSGuideView { background: white; }"));

    // ---- the choice ----
    GuideView = new QWidget(this);
    auto* choice = new QVBoxLayout(GuideView);
    choice->setContentsMargins(40, 40, 40, 40);
    GuideTitle = new QLabel(NSLanguageText::TitleText("GuideTitle"), GuideView);
    GuideTitle->setAlignment(Qt::AlignCenter);
    GuideTitle->setFont(AppFont(edition, 24, true));
    const GuideLook look = GuideLookOf(edition);
    GuidePC_Bt = new ImageButton(GuideView);
    // The same picture serves as normal and pressed, so the button looks unchanged while held
    // down.
    GuidePC_Bt->SetImages(look.PcImage, look.PcImage);
    GuideIOS_Bt = new ImageButton(GuideView);
    GuideIOS_Bt->SetImages(look.IosImage, look.IosImage);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(GuidePC_Bt);
    buttons->addSpacing(40);
    buttons->addWidget(GuideIOS_Bt);
    buttons->addStretch(1);
    choice->addStretch(1);
    choice->addWidget(GuideTitle);
    choice->addSpacing(36);
    choice->addLayout(buttons);
    choice->addStretch(2);

    // ---- the offer ----
    DownloadView = new QWidget(this);
    auto* offerLayout = new QVBoxLayout(DownloadView);
    offerLayout->setContentsMargins(20, 12, 20, 20);
    BackButton = new QPushButton(NSLanguageText::DownloadPackageView("BackBt"), DownloadView);
    BackButton->setCursor(Qt::PointingHandCursor);
    BackButton->setFlat(true);
    BackButton->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 6px 10px; font-size: 15px; }"));
    ButtonTextColor::setTextColor(BackButton, AppColor::ActionBlue());
    // The view began as a child of the guide because Logic needed it early; it moves to the offer
    // panel now that the panel exists.
    OfferView->setParent(DownloadView);
    offerLayout->addWidget(BackButton, 0, Qt::AlignLeft);
    offerLayout->addWidget(OfferView, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(GuideView);
    layout->addWidget(DownloadView);

    connect(GuidePC_Bt, &QAbstractButton::clicked, &Logic, &GuideLogic::GuidePC_Bt_Event);
    connect(GuideIOS_Bt, &QAbstractButton::clicked, &Logic, &GuideLogic::GuideIOS_Bt_Event);
    connect(BackButton, &QPushButton::clicked, &Logic, &GuideLogic::BackButtonEvent);
    connect(&Logic, &GuideLogic::changed, this, &NSGuideView::Render);
    // The first call sets the starting visibility directly, without waiting for a changed signal.
    Render();
}

DownloadPackageLogic& NSGuideView::offer() { return OfferView->logic(); }

void NSGuideView::Render()
{
    GuideView->setVisible(Logic.panel() == GuideLogic::Choice);
    DownloadView->setVisible(Logic.panel() == GuideLogic::Offer);
}
