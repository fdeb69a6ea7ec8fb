/*
 * Builds and fills the single About window. The constructor lays out empty labels and the site
 * button; the first showWindow has SetLanguage put in the texts and sets filled_, and later
 * showings reuse them. The language table should therefore be loaded before the first showing. A
 * click on the button opens the address stored by SetLanguage.
 */
#include "NSWindowsAbout.h"

#include "AppImages.h"
#include "AppLook.h"
#include "AppVersion.h"
#include "ButtonTextColor.h"
#include "Configuration.h"
#include "NSLanguageText.h"
#include "WebLink.h"
#include "WindowPlace.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

NSWindowsAbout* NSWindowsAbout::shareInstance()
{
    // Made once and kept for the whole run: it is a window, so it must not be destroyed after the
    // application object at exit.
    static NSWindowsAbout* instance = new NSWindowsAbout;
    return instance;
}

NSWindowsAbout::NSWindowsAbout() : QWidget(nullptr, Qt::Window)
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    picture_ = new QLabel(this);
    picture_->setPixmap(AppPixmap(QStringLiteral("AppIcon.png"), QSize(96, 96)));
    picture_->setAlignment(Qt::AlignCenter);
    appName_ = new QLabel(this);
    appName_->setTextFormat(Qt::PlainText);
    appName_->setAlignment(Qt::AlignCenter);
    appName_->setWordWrap(true);
    showVersion_ = new QLabel(this);
    showVersion_->setTextFormat(Qt::PlainText);
    showVersion_->setAlignment(Qt::AlignCenter);
    officialButton_ = new QPushButton(this);
    officialButton_->setFlat(true);
    officialButton_->setCursor(Qt::PointingHandCursor);
    connect(officialButton_, &QPushButton::clicked, this, [this] { OfficialButtonEvent(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(36, 28, 36, 24);
    layout->setSpacing(10);
    layout->addWidget(picture_);
    layout->addSpacing(6);
    layout->addWidget(appName_);
    layout->addWidget(showVersion_);
    layout->addSpacing(8);
    layout->addWidget(officialButton_, 0, Qt::AlignHCenter);
    // The window takes its size from the layout, so it follows the texts that SetLanguage puts in
    // later.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void NSWindowsAbout::SetLanguage(qint64)
{
    // The edition is read from the configuration and only selects the font; the texts come from
    // whichever table is loaded.
    const qint64 edition = Configuration::shareInstance()->getLanguage();
    setWindowTitle(NSLanguageText::TitleText("AboutViewTitle"));
    showVersion_->setText(NSLanguageText::TitleText("AboutVersion") + QStringLiteral(": ") + AppShortVersion());
    appName_->setText(NSLanguageText::UiText("AppName"));
    appName_->setFont(AppFont(edition, 18, true));
    appName_->setMinimumWidth(280);
    officialAddress_ = NSLanguageText::TitleText("AboutOfficialBt");
    // In a button title a single & marks the next letter as a shortcut, so it is doubled to be
    // drawn as itself: "a&b" is set as "a&&b" and reads "a&b". replace() changes its string in
    // place, so it works on a copy and officialAddress_ stays fit for opening.
    QString shown = officialAddress_;
    officialButton_->setText(shown.replace(QLatin1Char('&'), QLatin1String("&&")));
    ButtonTextColor::setTextColor(officialButton_, AppColor::LinkBlue());
    filled_ = true;
}

void NSWindowsAbout::showWindow()
{
    // After a new table is loaded, SetLanguage has to be called directly to renew the texts, since
    // this test passes only once.
    if (!filled_) SetLanguage(Configuration::shareInstance()->getLanguage());
    ShowPlaced(this);
}

void NSWindowsAbout::OfficialButtonEvent() { OpenWebPage(officialAddress_); }

QString NSWindowsAbout::versionLine() const { return showVersion_->text(); }

QString NSWindowsAbout::appName() const { return appName_->text(); }
