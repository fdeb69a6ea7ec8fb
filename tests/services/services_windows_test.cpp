// The update, feedback and download windows against the local server, offscreen.

#include "../app/AppTestSupport.h"
#include "CheckUpdateLogic.h"
#include "Configuration.h"
#include "LocalHttpServer.h"
#include "NSDownloadPackageView.h"
#include "NSLanguageText.h"
#include "NSWindowControllerCheckUpdateApp.h"
#include "NSWindowControllerFeedback.h"
#include "ServicesTestSupport.h"
#include "UserActionAnalysis.h"
#include "WebLink.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include "GRProgressIndicator.h"
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

using Reply = LocalHttpServer::Reply;

// Expected texts are read from the same table the windows use, so the tests hold when the wording
// changes.
QString Title(const char* key) { return NSLanguageText::TitleText(key); }

}  // namespace

TEST(CheckUpdate, VersionComparison)
{
    const struct {
        const char* a;
        const char* b;
        bool bigger;
    } cases[] = {
        {"1.2.10", "1.2.9", true}, {"1.10", "1.9", true}, {"1.2", "1.2.0", false}, {"1.2.0", "1.2", false},
        {"1.2.0.1", "1.2", true},  {"2.0", "2.0", false}, {"1.x", "1.0", false},   {"2", "10", false},
        {"", "1.0", false},        {" 3.1", "3.0", true}, {"1.-1", "1.0", false},  {"0.0.0", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isVersion(c.a, c.b), c.bigger) << c.a << " vs " << c.b;
}

TEST(CheckUpdate, EachEditionAsksItsOwnServerAndPath)
{
    // 7 is not an edition with an address of its own; it must fall back to the same server and
    // page as 1.
    for (int edition : {0, 1, 2, 7}) {
        TempResourceRoot resources;
        // The first address ends in a slash and the others do not, yet the expected results have a
        // single slash before the path.
        resources.Write("Configuration.plist", PlistXml({{"Language", QString::number(edition)},
                                                         {"URL_Update_EN", "https://en.example.com/"},
                                                         {"URL_Update_CN", "http://cn.example.com"},
                                                         {"URL_Update_CF", "https://cf.example.com"}}));
        QTemporaryDir home;
        Configuration::Options options;
        options.settingsFile = home.filePath("UserInfo.plist");
        options.loadTexts = false;
        options.netFolder = home.filePath("net");
        const Configuration config(options);
        // Edition 2 differs in the page name as well as the server: newversionex.htm instead of
        // newversion.htm.
        const QString expected = edition == 0   ? "https://en.example.com/ios/macos/update/newversion.htm"
                                 : edition == 2 ? "https://cf.example.com/ios/macos/update/newversionex.htm"
                                                : "http://cn.example.com/ios/macos/update/newversion.htm";
        EXPECT_EQ(UpdateAddress(config).toString(), expected) << edition;
    }
}

// The window compares the served version with its own, 2.0, and ends in one of three states. A
// reply counts as failed when it is not a JSON object, when version is missing or not a text, or
// when info is present but not a text. The "older" row shows that info and download may be left
// out.
TEST(CheckUpdate, WindowShowsEachOutcome)
{
    enum class Shown { Newer, Current, Failed };
    struct Case {
        const char* name;
        Reply reply;
        Shown shown;
    };
    // An error page must lead to the failure text, not to the text for an up-to-date version.
    Reply missingPage = Reply::Text(404, "<html><body>Not Found</body></html>");
    missingPage.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
    const Case cases[] = {
        {"newer", Reply::Text(200, R"({"version":"2.0.1","info":"Faster scans","download":"https://example.com/dl"})"),
         Shown::Newer},
        {"equal", Reply::Text(200, R"({"version":"2.0","info":"x","download":"https://example.com/dl"})"),
         Shown::Current},
        {"older", Reply::Text(200, R"({"version":"1.9.9"})"), Shown::Current},
        {"missing version", Reply::Text(200, R"({"info":"x"})"), Shown::Failed},
        {"array", Reply::Text(200, "[1]"), Shown::Failed},
        {"string", Reply::Text(200, R"("x")"), Shown::Failed},
        {"number version", Reply::Text(200, R"({"version": 2})"), Shown::Failed},
        {"number info", Reply::Text(200, R"({"version":"3.0","info":5})"), Shown::Failed},
        {"invalid", Reply::Text(200, "{version:"), Shown::Failed},
        {"404 page", missingPage, Shown::Failed},
        {"empty", Reply::Text(200, ""), Shown::Failed},
    };
    for (const Case& c : cases) {
        LocalHttpServer server;
        server.SetDefault(c.reply);
        NSWindowControllerCheckUpdateApp::Options options;
        options.address = server.Url("/ios/macos/update/newversion.htm");
        options.version = "2.0";
        // A short interval, so that each row finishes quickly.
        options.pollMs = 20;
        NSWindowControllerCheckUpdateApp window(options);
        window.showWindow();
        // Checked before waiting: the loading sign must be visible as soon as showWindow returns.
        EXPECT_TRUE(window.LoadingShow->isVisible()) << c.name;
        EXPECT_FALSE(window.UpdateAppButton->isVisible()) << c.name;
        ASSERT_TRUE(WaitUntil([&] { return !window.busy(); })) << c.name;
        EXPECT_FALSE(window.LoadingShow->isVisible()) << c.name;
        EXPECT_TRUE(window.NewVersionTitle->isVisible()) << c.name;
        // Exactly one of the three titles fits each outcome.
        const char* key = c.shown == Shown::Newer     ? "CheckUpdateNewVersionTitle"
                          : c.shown == Shown::Current ? "CheckUpdateVersionTitle"
                                                      : "CheckUpdateFailTitle";
        EXPECT_EQ(window.NewVersionTitle->text(), Title(key)) << c.name;
        EXPECT_EQ(window.UpdateAppButton->isVisible(), c.shown == Shown::Newer) << c.name;
        // The "equal" row serves an info text too, but it must stay hidden when there is nothing
        // to update to.
        EXPECT_EQ(window.UpdateInfo->toPlainText(), c.shown == Shown::Newer ? "Faster scans" : "") << c.name;
        // Showing again asks nothing more.
        window.hide();
        window.showWindow();
        // 50 ms is longer than the 20 ms polling interval, so a second request would have time to
        // show up in the count.
        WaitUntil([] { return false; }, 50);
        EXPECT_EQ(server.Requests().size(), 1u) << c.name;
        EXPECT_EQ(server.Requests()[0].path, "/ios/macos/update/newversion.htm") << c.name;
    }
}

// An empty address and one where nobody listens must lead to the same failure text, and the window
// must not stay busy in either case.
TEST(CheckUpdate, NoServerOrNoConnectionCannotCheck)
{
    QTcpServer probe;
    // Takes a free port from the system and gives it back below, so that connecting to it is
    // refused.
    probe.listen(QHostAddress::LocalHost, 0);
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1/u.htm").arg(probe.serverPort()));
    probe.close();
    for (const QUrl& address : {QUrl(), refused}) {
        NSWindowControllerCheckUpdateApp::Options options;
        options.address = address;
        options.version = "1.0";
        options.pollMs = 20;
        NSWindowControllerCheckUpdateApp window(options);
        window.showWindow();
        ASSERT_TRUE(WaitUntil([&] { return !window.busy(); }));
        EXPECT_EQ(window.NewVersionTitle->text(), Title("CheckUpdateFailTitle"));
    }
}

// The link comes from the server's reply, so its scheme has to be checked before it is handed to
// the browser. http and https pass; a file address, a script or an empty text opens nothing.
TEST(CheckUpdate, DownloadButtonOpensOnlyWebPages)
{
    const struct {
        const char* download;
        bool opened;
    } cases[] = {
        {"https://example.com/get", true},
        {"http://example.com/get", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& c : cases) {
        LocalHttpServer server;
        // Version 9 is above the window's 1.0, so every row offers the update and they differ in
        // the link alone.
        server.SetDefault(
            Reply::Text(200, QStringLiteral(R"({"version":"9","download":"%1"})").arg(c.download).toUtf8()));
        QList<QUrl> opened;
        NSWindowControllerCheckUpdateApp::Options options;
        options.address = server.Url("/u.htm");
        options.version = "1.0";
        options.pollMs = 20;
        // Replaces the function that opens web pages, so that no browser starts, and keeps the
        // previous one to put back.
        const WebPageOpener previous = SetWebPageOpener([&](const QUrl& url) {
            opened << url;
            return true;
        });
        NSWindowControllerCheckUpdateApp window(options);
        window.showWindow();
        ASSERT_TRUE(WaitUntil([&] { return !window.busy(); }));
        window.UpdateAppButton->click();
        // Put back before the checks, because the replacement refers to this round's opened list.
        SetWebPageOpener(previous);
        EXPECT_EQ(opened.size(), c.opened ? 1 : 0) << c.download;
        if (c.opened) {
            EXPECT_EQ(opened[0], QUrl(c.download));
        }
    }
}

// One window goes through three presses: empty content, a refusal by the server and an acceptance.
// The server's body decides between the last two, with "0" meaning refused and "1" accepted.
TEST(Feedback, SendingOutcomes)
{
    LocalHttpServer server;
    server.Enqueue(Reply::Text(200, "0"));
    server.Enqueue(Reply::Text(200, "1"));
    UserActionAnalysis client;
    client.SetDomainName(server.BaseUrl());
    client.SetKey("k3y-for-tests-16");
    client.SetTimeout(2000);
    QList<QPair<QString, QString>> sent;
    // The window gets its sender from outside. This one notes what was passed in and then does the
    // real request, so both the window's side and the server's side can be checked.
    NSWindowControllerFeedback window([&](const QString& content, const QString& contact) {
        sent << qMakePair(content, contact);
        return client.Feedback(content, contact);
    });
    window.showWindow();
    EXPECT_EQ(window.TitleText->text(), Title("ControllerFeedbackTitle"));
    EXPECT_EQ(window.Contact->placeholderText(), Title("ContactPlaceholderString"));

    // Empty content: refused without sending; the contact stays.
    window.Contact->setText("me@example.com");
    window.SubmitButton->click();
    EXPECT_EQ(window.InfoText->text(), Title("inputSuggest"));
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(window.Contact->text(), "me@example.com");

    // Refused by the server: the window stays open with what was typed.
    window.Content->setPlainText("The export misses photos");
    window.SubmitButton->click();
    // Sending goes on after the click returns, which is why the button has to be locked and the
    // result waited for.
    EXPECT_FALSE(window.SubmitButton->isEnabled());  // no second send meanwhile
    ASSERT_TRUE(WaitUntil([&] { return !window.sending(); }));
    EXPECT_EQ(window.InfoText->text(), Title("suggestFail"));
    EXPECT_TRUE(window.ShowPanel->isVisible());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.Content->toPlainText(), "The export misses photos");
    EXPECT_EQ(window.Contact->text(), "me@example.com");

    // Accepted: the window closes empty and the panel says so.
    window.SubmitButton->click();
    ASSERT_TRUE(WaitUntil([&] { return !window.sending(); }));
    EXPECT_EQ(window.InfoText->text(), Title("suggestOK"));
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.Content->toPlainText().isEmpty());
    EXPECT_TRUE(window.Contact->text().isEmpty());
    // Two entries for three presses, since the empty one did not reach the sender.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1], qMakePair(QString("The export misses photos"), QString("me@example.com")));
    EXPECT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Requests()[1].path, "/suggest.ashx");
}

// Without a configured server the window's own sender tries nothing and says that no server is
// configured, not that the network failed; what was typed stays.
TEST(Feedback, WithoutAServerTheWindowSaysSo)
{
    // A precondition for the whole test. It holds because the test above configures a client of
    // its own and leaves the shared one alone.
    ASSERT_FALSE(UserActionAnalysis::shareInstance()->IsConfigured());
    NSWindowControllerFeedback window;
    window.showWindow();
    window.Content->setPlainText("The export misses photos");
    window.SubmitButton->click();
    ASSERT_TRUE(WaitUntil([&] { return !window.sending(); }));
    EXPECT_EQ(window.InfoText->text(), Title("suggestNoServer"));
    // If both keys gave the same text, the check above could not tell the two messages apart.
    EXPECT_NE(Title("suggestNoServer"), Title("suggestFail"));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.Content->toPlainText(), "The export misses photos");
}

// Spaces count as content and are passed on untrimmed; just a truly empty text is refused.
TEST(Feedback, BlankContentIsSentAndAnEmptyContactIsTheEmptyText)
{
    QList<QPair<QString, QString>> sent;
    NSWindowControllerFeedback window([&](const QString& content, const QString& contact) {
        sent << qMakePair(content, contact);
        // 1 is the result for accepted, so no server is needed here.
        return 1;
    });
    window.showWindow();
    window.Content->setPlainText("   ");
    window.SubmitButton->click();
    ASSERT_TRUE(WaitUntil([&] { return !window.sending(); }));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].first, "   ");
    EXPECT_EQ(sent[0].second, "");
    // Checked separately because a null QString also compares equal to "". The sender must get an
    // empty text, not a null one.
    EXPECT_FALSE(sent[0].second.isNull());
}

// Follows one offer through the window: the button gives way to the progress display during the
// download and comes back with the installation text.
TEST(DownloadWindow, ButtonAndProgressFollowTheOffer)
{
    LocalHttpServer server;
    Reply slow = Reply::Text(200, QByteArray(6000, 'd'));
    // Four pieces of 1500 bytes, 40 ms apart, keep the download going long enough to be observed.
    slow.chunkSize = 1500;
    slow.chunkDelayMs = 40;
    // Without a length no percentage can be worked out, so the indicator has to run in its
    // indeterminate form.
    slow.sendContentLength = false;
    server.SetDefault(slow);
    QTemporaryDir apps;
    QTemporaryDir downloads;
    DownloadPackageLogic::Environment env;
    // The folder is empty, so the product counts as not installed and the button offers the
    // download.
    env.applicationFolders = {apps.path()};
    env.downloadsFolder = downloads.path();
    env.openFolder = [](const QString&) { return true; };
    NSDownloadPackageView window(env);
    window.showWindow();
    EXPECT_EQ(window.iPhoenRecoveryTitle->text(), NSLanguageText::DownloadPackageView("DownloadPackageTitle"));
    window.DownloadPackage(server.BaseUrl() + "/Prod.bin", "Prod.app");
    EXPECT_EQ(window.RunButton->text(), NSLanguageText::DownloadPackageView("DownloadBt"));
    window.RunButton->click();
    // These hold right after the click, before any data has come in.
    EXPECT_FALSE(window.RunButton->isVisible());
    EXPECT_TRUE(window.Progress->isVisible());
    EXPECT_TRUE(window.ProgressBackground->isVisible());
    EXPECT_FALSE(window.ProgressBackground->pixmap().isNull());
    bool sawIndeterminate = false;
    // The indicator is looked at inside the wait condition, since it is visible and moving just
    // while the download runs. Afterwards there would be nothing left to see.
    ASSERT_TRUE(WaitUntil([&] {
        if (window.Progress->isVisible() && window.Progress->isIndeterminate() && window.Progress->isAnimating() &&
            window.logic().currentLength() > 0) {
            sawIndeterminate = true;
        }
        return window.logic().state() == DownloadPackageLogic::Downloaded;
    }));
    EXPECT_TRUE(sawIndeterminate);
    EXPECT_TRUE(window.RunButton->isVisible());
    EXPECT_FALSE(window.Progress->isVisible());
    // Hiding the indicator is not enough; its animation must be stopped too.
    EXPECT_FALSE(window.Progress->isAnimating());
    EXPECT_EQ(window.RunButton->text(), NSLanguageText::DownloadPackageView("Installation"));
}
