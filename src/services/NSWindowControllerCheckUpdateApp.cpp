/*
 * Shows the outcome of one update check in a window that is busy until a timer tick sees the check
 * finished. The first showWindow sets the button texts and starts the timer and the check
 * together. The reply arrives in OnReply, which fills in the title, notes and download address;
 * TimerLoad later hides the busy bar and decides whether the notes appear. Both read the same
 * result held by check_.
 */
#include "NSWindowControllerCheckUpdateApp.h"

#include "ServiceWindows.h"
#include "app/Configuration.h"
#include "app/NSLanguageText.h"
#include "app/WebLink.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QSpacerItem>
#include <QVBoxLayout>

NSWindowControllerCheckUpdateApp* NSWindowControllerCheckUpdateApp::shareInstance()
{
    // The application object deletes its windows when it ends; the pointer then clears.
    static QPointer<NSWindowControllerCheckUpdateApp> instance;
    if (!instance) {
        // Read once, when the window is made: a later change of the configured server does not
        // reach this instance.
        Options options;
        options.address = UpdateAddress(*Configuration::shareInstance());
        options.version = QCoreApplication::applicationVersion();
        instance = new NSWindowControllerCheckUpdateApp(options);
    }
    return instance;
}

// check_ is built from options_, not from the moved-from parameter, which works because options_
// is declared before it in the class.
NSWindowControllerCheckUpdateApp::NSWindowControllerCheckUpdateApp(Options options, QWidget* parent)
    : QWidget(parent, Qt::Window), options_(std::move(options)), check_(options_.address, options_.version)
{
    check_.setTimeoutMs(options_.timeoutMs);
    setWindowTitle(NSLanguageText::UiText("CheckUpdateMenu"));
    setFixedSize(480, 320);

    NewVersionTitle = new QLabel(this);
    NewVersionTitle->setWordWrap(true);
    NewVersionTitle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    NewVersionTitle->setFont(HeadingFont(NewVersionTitle->font()));
    UpdateInfo = new QTextEdit(this);
    UpdateInfo->setReadOnly(true);
    UpdateInfo->setAcceptRichText(false);
    LoadingShow = new QProgressBar(this);
    LoadingShow->setRange(0, 0);  // busy
    LoadingShow->setTextVisible(false);
    LoadingShow->setFixedHeight(12);
    UpdateAppButton = new QPushButton(this);
    CloesButton = new QPushButton(this);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(UpdateAppButton);
    buttons->addWidget(CloesButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(12);
    layout->addWidget(NewVersionTitle);
    layout->addWidget(LoadingShow);
    layout->addWidget(UpdateInfo, 1);
    // Takes the room of the release notes when they are not shown, so the result stays on top.
    layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    layout->addLayout(buttons);

    connect(UpdateAppButton, &QPushButton::clicked, this, &NSWindowControllerCheckUpdateApp::UpdateButtonEvent);
    connect(CloesButton, &QPushButton::clicked, this, &QWidget::close);
    connect(&check_, &CheckUpdateLogic::finished, this, &NSWindowControllerCheckUpdateApp::OnReply);
    timer_.setInterval(options_.pollMs);
    connect(&timer_, &QTimer::timeout, this, &NSWindowControllerCheckUpdateApp::TimerLoad);
}

void NSWindowControllerCheckUpdateApp::showWindow()
{
    if (!loaded_) {
        // Set before loading, so the check is started once in the life of the window.
        loaded_ = true;
        windowDidLoad();
    }
    ShowInFront(this);
}

void NSWindowControllerCheckUpdateApp::windowDidLoad()
{
    SetLanguage();
    CheckUpdate();
}

void NSWindowControllerCheckUpdateApp::SetLanguage()
{
    UpdateAppButton->setText(NSLanguageText::UiText("CheckUpdateUpdateAppBt"));
    CloesButton->setText(NSLanguageText::UiText("CheckUpdateCloesBt"));
}

// Hides whatever depends on the outcome until OnReply and TimerLoad know it.
void NSWindowControllerCheckUpdateApp::CheckUpdate()
{
    LoadingShow->setVisible(true);
    NewVersionTitle->setVisible(false);
    UpdateAppButton->setVisible(false);
    UpdateInfo->setVisible(false);
    timer_.start();
    check_.Start();
}

void NSWindowControllerCheckUpdateApp::OnReply()
{
    const UpdateResult& result = check_.result();
    switch (result.outcome) {
    case UpdateOutcome::Newer:
        NewVersionTitle->setText(NSLanguageText::TitleText("CheckUpdateNewVersionTitle"));
        // The notes come from the server, so they are set as plain text and markup in them is
        // shown as typed.
        if (result.hasInfo) UpdateInfo->setPlainText(result.info);
        NewVersionTitle->setVisible(true);
        UpdateAppButton->setVisible(true);
        // Stored for a newer version alone; in the other outcomes it stays empty and the button
        // hidden.
        strUrlDownload_ = result.download;
        return;
    case UpdateOutcome::Current:
        UpdateInfo->clear();
        NewVersionTitle->setText(NSLanguageText::TitleText("CheckUpdateVersionTitle"));
        break;
    case UpdateOutcome::Failed:
        UpdateInfo->clear();
        NewVersionTitle->setText(NSLanguageText::TitleText("CheckUpdateFailTitle"));
        break;
    }
    // Reached for Current and Failed; Newer has returned above with its button shown.
    NewVersionTitle->setVisible(true);
    UpdateAppButton->setVisible(false);
}

// With pollMs at 1000, a reply after 1.3 s shows its title at once, but the bar goes and the notes
// come at the 2 s tick. Stopping the timer also ends busy().
void NSWindowControllerCheckUpdateApp::TimerLoad()
{
    if (check_.isLoad()) return;
    timer_.stop();
    LoadingShow->setVisible(false);
    // The release notes show only for a newer version; otherwise the area would stand empty.
    UpdateInfo->setVisible(check_.result().outcome == UpdateOutcome::Newer);
}

// An empty address makes the press do nothing.
void NSWindowControllerCheckUpdateApp::UpdateButtonEvent()
{
    // Only a web page is opened in the browser.
    if (!strUrlDownload_.isEmpty()) OpenWebPage(strUrlDownload_);
}
