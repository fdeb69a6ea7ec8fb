// The About window: one window, its version line, and the site button opening only web addresses.

#include "NSWindowsAbout.h"

#include "NSLanguageText.h"
#include "WebLink.h"
#include "WidgetTestApp.h"

#include <QPushButton>

#include <gtest/gtest.h>

TEST(NSWindowsAbout, VersionLineAndOneWindow)
{
    // The application version belongs to the whole process, so the old value is kept here and put
    // back once the version line has been read.
    const QString before = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion("2.1");
    NSWindowsAbout* about = NSWindowsAbout::shareInstance();
    EXPECT_EQ(NSWindowsAbout::shareInstance(), about);
    about->SetLanguage(0);
    EXPECT_EQ(about->versionLine(), NSLanguageText::TitleText("AboutVersion") + ": 2.1");
    EXPECT_EQ(about->versionLine(), "Version: 2.1");  // the English table's word
    EXPECT_EQ(about->appName(), NSLanguageText::UiText("AppName"));
    EXPECT_EQ(about->windowTitle(), NSLanguageText::TitleText("AboutViewTitle"));
    QCoreApplication::setApplicationVersion(before);

    // The second call must bring up the same window; one built afresh would raise the count below
    // to 2.
    about->showWindow();
    about->showWindow();
    int windows = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        windows += qobject_cast<NSWindowsAbout*>(w) != nullptr;
    }
    EXPECT_EQ(windows, 1);
    EXPECT_TRUE(about->isVisible());
    about->hide();
}

TEST(NSWindowsAbout, SiteButtonOpensOnlyWebAddresses)
{
    NSWindowsAbout* about = NSWindowsAbout::shareInstance();
    about->SetLanguage(0);
    std::vector<QString> opened;
    // The recorder stands in for the browser and reports success. It holds a reference to opened,
    // so it must be taken out before this test returns.
    const WebPageOpener previous = SetWebPageOpener([&](const QUrl& url) {
        opened.push_back(url.toString());
        return true;
    });
    about->officialButton()->click();
    // Put back ahead of the ASSERT, which leaves the test at once when it fails.
    SetWebPageOpener(previous);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], NSLanguageText::TitleText("AboutOfficialBt"));
    EXPECT_EQ(about->officialAddress(), NSLanguageText::TitleText("AboutOfficialBt"));
}
