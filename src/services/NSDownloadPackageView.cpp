/*
 * Draws one fixed-size window around a DownloadPackageLogic and keeps no state of the offer
 * itself. Presses and DownloadPackage calls go straight to the logic, whose changed() signal leads
 * back to Render, which reads the getters and sets the widgets anew. The button and the progress
 * holder take turns in the same place, as just one of them is visible at a time.
 */
#include "NSDownloadPackageView.h"

#include "ServiceWindows.h"
#include "app/AppImages.h"
#include "app/AppLook.h"
#include "app/GRProgressIndicator.h"
#include "app/NSLanguageText.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

NSDownloadPackageView* NSDownloadPackageView::shareInstance()
{
    // QPointer turns null when the window is deleted, so the next call builds a new one instead of
    // returning a dangling pointer.
    static QPointer<NSDownloadPackageView> instance;
    if (!instance) instance = new NSDownloadPackageView();
    return instance;
}

NSDownloadPackageView::NSDownloadPackageView(DownloadPackageLogic::Environment environment, QWidget* parent)
    : QWidget(parent, Qt::Window), logic_(std::move(environment))
{
    setWindowTitle(NSLanguageText::DownloadPackageView("DownloadPackageTitle"));
    setFixedSize(520, 300);
    setObjectName(QStringLiteral("NSDownloadPackageView"));
    setStyleSheet(QStringLiteral("#NSDownloadPackageView { background: white; }"));

    iPhoenRecoveryTitle = new QLabel(this);
    QFont title = iPhoenRecoveryTitle->font();
    title.setPointSize(23);
    iPhoenRecoveryTitle->setFont(title);
    iPhoenRecoveryTitle->setAlignment(Qt::AlignCenter);
    iPhoenRecoveryTitle->setWordWrap(true);
    iPhoneRecoveryInstructions = new QLabel(this);
    iPhoneRecoveryInstructions->setAlignment(Qt::AlignCenter);
    iPhoneRecoveryInstructions->setWordWrap(true);
    iPhoneRecoveryInstructions->setStyleSheet(QStringLiteral("color: #555555;"));

    // The button and, in its place while a download runs, the progress bar over its background.
    const QSize buttonSize(200, 40);
    RunButton = new QPushButton(this);
    RunButton->setFixedSize(buttonSize);
    RunButton->setCursor(Qt::PointingHandCursor);
    // Every title of the button is white on the blue button.
    RunButton->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 20px;"
                       " font-size: 15px; }"
                       "QPushButton:pressed { background: %2; }")
            .arg(AppColor::ActionBlue().name(), AppColor::ActionBluePressed().name()));
    // Same size as the button, so the swap in Render does not move the rest of the layout.
    progressHolder_ = new QWidget(this);
    progressHolder_->setFixedSize(buttonSize);
    ProgressBackground = new QLabel(progressHolder_);
    ProgressBackground->setGeometry(QRect(QPoint(0, 0), buttonSize));
    ProgressBackground->setPixmap(AppPixmap(QStringLiteral("v6-download_bt.png"), buttonSize));
    Progress = new GRProgressIndicator(progressHolder_);
    // Leaves a margin of the background visible: 200 x 40 shrinks by 6 at the sides and 10 above
    // and below to 188 x 20.
    Progress->setGeometry(QRect(QPoint(0, 0), buttonSize).adjusted(6, 10, -6, -10));
    progressHolder_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 30, 30, 30);
    layout->setSpacing(16);
    layout->addWidget(iPhoenRecoveryTitle);
    layout->addWidget(iPhoneRecoveryInstructions);
    layout->addStretch(1);
    layout->addWidget(RunButton, 0, Qt::AlignHCenter);
    layout->addWidget(progressHolder_, 0, Qt::AlignHCenter);

    iPhoenRecoveryTitle->setText(NSLanguageText::DownloadPackageView("DownloadPackageTitle"));
    iPhoneRecoveryInstructions->setText(NSLanguageText::DownloadPackageView("RecoveryInstructions"));

    connect(RunButton, &QPushButton::clicked, this, &NSDownloadPackageView::RunButtonEvent);
    connect(&logic_, &DownloadPackageLogic::changed, this, &NSDownloadPackageView::Render);
    // No changed() has come yet, so the first button title and visibility are set by hand. Presses
    // have no effect until DownloadPackage is called, as the logic starts with isCheck set.
    Render();
}

void NSDownloadPackageView::showWindow() { ShowInFront(this); }

void NSDownloadPackageView::DownloadPackage(const QString& address, const QString& appName)
{
    logic_.DownloadPackage(address, appName);
}

void NSDownloadPackageView::RunButtonEvent() { logic_.RunButtonEvent(); }

// Runs for each chunk written to disk too, so it has to stay cheap and give the same picture when
// called again with nothing changed.
void NSDownloadPackageView::Render()
{
    RunButton->setText(NSLanguageText::DownloadPackageView(logic_.buttonKey()));
    RunButton->setVisible(logic_.buttonVisible());
    const bool downloading = logic_.progressVisible();
    progressHolder_->setVisible(downloading);
    if (!downloading) {
        // Back to 0, so that the next download does not open with the old bar.
        Progress->stopAnimation();
        Progress->setDoubleValue(0);
        return;
    }
    Progress->setIndeterminate(logic_.progressIndeterminate());  // length unknown: a moving band
    Progress->setDoubleValue(logic_.progressValue());
    Progress->startAnimation();
}
