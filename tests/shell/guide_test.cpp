// The guide: the two choices, the pictures and product of each edition, going back during a
// download, and the offer's states against a local server and a temporary applications folder.

#include "GRProgressIndicator.h"
#include "ImageButton.h"
#include "LocalHttpServer.h"
#include "NSDownloadPackageView.h"
#include "NSGuideView.h"
#include "NSLanguageText.h"
#include "AppImages.h"
#include "ShellTestSupport.h"

#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace shelltest;
using Reply = LocalHttpServer::Reply;
using State = DownloadPackageLogic::State;

namespace {

// Sets up the guide in a window with its own settings, temporary folders and recorders in place of
// real actions. The window owns the view once it is the central widget, hence the bare pointer.
// Members are destroyed in reverse order, so window and view go before the settings, folders and
// lists that the view and its callbacks refer to.
struct Guide {
    TestSettings Settings;
    QTemporaryDir Apps;
    QTemporaryDir Downloads;
    QStringList OpenedFolders;
    QStringList Ran;
    int HomeOpened = 0;
    QMainWindow Window;
    NSGuideView* View = nullptr;

    Guide()
    {
        DownloadPackageLogic::Environment env;
        // Both folders are temporary and empty at first, so what is installed on the machine
        // cannot change a result.
        env.applicationFolders = {Apps.path()};
        env.downloadsFolder = Downloads.path();
        // Records the folder and reports success without opening anything; runApplication below
        // does the same for programs.
        env.openFolder = [this](const QString& f) {
            OpenedFolders << f;
            return true;
        };
        env.runApplication = [this](const QString& f) {
            Ran << f;
            return true;
        };
        // Well under the 10000 ms that the offer test waits for a download to end.
        env.timeoutMs = 2000;
        View = new NSGuideView(*Settings.Config, env, [this] { ++HomeOpened; });
        Window.setCentralWidget(View);
        Window.resize(820, 560);
        Window.show();
    }
    QString RunTitle() const { return View->OfferView->RunButton->text(); }
};

}  // namespace

TEST(Guide, IosChoiceMarksTheGuideOpensTheMainWindowAndCloses)
{
    Guide g;
    EXPECT_TRUE(g.Settings.Config->isGuide());
    EXPECT_TRUE(g.View->GuideView->isVisible());
    EXPECT_FALSE(g.View->DownloadView->isVisible());
    g.View->GuideIOS_Bt->click();
    EXPECT_EQ(g.HomeOpened, 1);
    EXPECT_FALSE(g.Window.isVisible());
    // The flag is true until the choice is made. It is checked twice, in the live settings and in
    // a second object read again, since a change kept only in memory would pass the first check
    // alone.
    EXPECT_FALSE(g.Settings.Config->isGuide());
    EXPECT_FALSE(g.Settings.Reread()->isGuide()) << "written to the settings file";
}

TEST(Guide, PicturesTitleAndProductPerEdition)
{
    const struct {
        qint64 Edition;
        const char* Pc;
        const char* Ios;
    } cases[] = {
        {0, "guidepc_bt_en_hot.png", "guideios_bt_en_hot.png"},
        {1, "guidepc_bt_cn_hot.png", "guideios_bt_cn_hot.png"},
        {2, "guidepc_bt_cf_hot.png", "guideios_bt_cf_hot.png"},
        {6, "guidepc_bt_en_hot.png", "guideios_bt_en_hot.png"},  // other numbers: English
    };
    for (const auto& c : cases) {
        // For edition 6 the texts are set to edition 0 while the guide's own settings get 6, so
        // the fallback to the English pictures and product has to come from the functions tested
        // here.
        SetTestEdition(c.Edition == 6 ? 0 : c.Edition);
        Guide g;
        g.Settings.Config->setLanguage(c.Edition);
        EXPECT_EQ(GuideLookOf(c.Edition).PcImage, c.Pc);
        EXPECT_EQ(GuideLookOf(c.Edition).IosImage, c.Ios);
        EXPECT_TRUE(HasAppImage(QString(c.Pc)));
        EXPECT_TRUE(HasAppImage(QString(c.Ios)));
        EXPECT_EQ(g.View->GuideTitle->text(), NSLanguageText::TitleText("GuideTitle"));
        EXPECT_FALSE(g.View->GuideTitle->text().isEmpty());

        g.View->GuidePC_Bt->click();
        EXPECT_FALSE(g.View->GuideView->isVisible());
        EXPECT_TRUE(g.View->DownloadView->isVisible());
        // The view is compared with ProductPackageOf, and that address is then compared with the
        // settings directly, because the first comparison alone would pass if both were wrong in
        // the same way.
        const ProductPackage expected = ProductPackageOf(*g.Settings.Config, c.Edition);
        EXPECT_EQ(g.View->logic().offeredPackage().Address, expected.Address) << c.Edition;
        EXPECT_EQ(g.View->logic().offeredPackage().Name, expected.Name) << c.Edition;
        const Configuration& cfg = *g.Settings.Config;
        const QString address = c.Edition == 1   ? cfg.URL_DerArozadav_Package_CN()
                                : c.Edition == 2 ? cfg.URL_DerArozadav_Package_CF()
                                                 : cfg.URL_DerArozadav_Package_EN();
        EXPECT_EQ(expected.Address, address) << c.Edition;
        EXPECT_EQ(g.HomeOpened, 0) << "the computer path opens no main window";
        EXPECT_TRUE(g.Settings.Config->isGuide()) << "nor marks the guide";
        g.View->BackButton->click();
        EXPECT_TRUE(g.View->GuideView->isVisible());
    }
}

TEST(Guide, OfferAgainstTheLocalServer)
{
    // 102400 bytes, far more than the 1000 after which one case cuts the reply.
    const QByteArray body(100 * 1024, 'p');
    const struct {
        const char* Label;
        Reply Answer;
        bool Refused;  // the server is gone
        State End;
        const char* Title;  // the button's key afterwards
        bool File;
    } cases[] = {
        {"whole download", Reply::Text(200, body), false, State::Downloaded, "Installation", true},
        {"no length",
         [&] {
             // Without a stated length the client has nothing to compare the received size with,
             // so the download counts as whole when the reply ends.
             Reply r = Reply::Text(200, body);
             r.sendContentLength = false;
             return r;
         }(),
         false, State::Downloaded, "Installation", true},
        {"cut short",
         [&] {
             // Only 1000 of 102400 bytes arrive, so the reply ends short of its stated length and
             // must count as a failure.
             Reply r = Reply::Text(200, body);
             r.cutAfter = 1000;
             return r;
         }(),
         false, State::Failed, "DownloadFailure", false},
        {"404 page", Reply::Text(404, "<html>not found</html>"), false, State::Failed, "DownloadFailure", false},
        {"refused connection", Reply::Text(200, body), true, State::Failed, "DownloadFailure", false},
    };
    for (const auto& c : cases) {
        LocalHttpServer server;
        server.Route("/desktop.bin", c.Answer);
        // Read while the server still runs; once it is stopped, the same address has nothing
        // listening behind it.
        const QString address = server.Url("/desktop.bin").toString();
        if (c.Refused) server.Stop();
        Guide g;
        // Starts a check for the installed product. The wait below is for that check to end, and
        // with an empty applications folder the button then offers the download.
        g.View->logic().DownloadPackage(address, "Desktop Recovery.app");
        DownloadPackageLogic& offer = g.View->offer();
        ASSERT_TRUE(WaitUntil([&] { return !offer.isCheck(); })) << c.Label;
        EXPECT_EQ(g.RunTitle(), NSLanguageText::DownloadPackageView("DownloadBt")) << c.Label;

        g.View->OfferView->RunButton->click();
        // Checked without a wait: the click itself must change the state and swap the button for
        // the progress display.
        EXPECT_EQ(offer.state(), State::Downloading) << c.Label;
        EXPECT_FALSE(g.View->OfferView->RunButton->isVisible());
        EXPECT_TRUE(g.View->OfferView->Progress->isVisible());
        g.View->BackButton->click();  // going back does not stop the download
        ASSERT_TRUE(WaitUntil([&] { return offer.state() != State::Downloading; }, 10000)) << c.Label;
        EXPECT_EQ(offer.state(), c.End) << c.Label;
        EXPECT_EQ(g.RunTitle(), NSLanguageText::DownloadPackageView(c.Title)) << c.Label;
        // Hidden files are listed too, so a partial file left under a dotted name after a failure
        // would be found.
        const QStringList saved = QDir(g.Downloads.filePath("Salvane-IOS")).entryList(QDir::Files | QDir::Hidden);
        if (c.File) {
            ASSERT_EQ(saved.size(), 1) << c.Label;
            QFile file(g.Downloads.filePath("Salvane-IOS/" + saved[0]));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), body) << c.Label;
            g.View->OfferView->RunButton->click();
            EXPECT_EQ(g.OpenedFolders, QStringList{g.Downloads.filePath("Salvane-IOS")})
                << "'Installation' shows the folder, it never runs the file";
        } else {
            EXPECT_TRUE(saved.isEmpty()) << c.Label << ": " << saved.join(",").toStdString();
            EXPECT_FALSE(offer.isCheck()) << "the button works again after a failure";
        }
    }
}

TEST(Guide, InstalledProductIsOfferedToRun)
{
    Guide g;
    // An empty file is enough to count as installed. The product is named with .app and the entry
    // ends in .desktop, so the match cannot rest on the full file name.
    QFile entry(g.Apps.filePath("Desktop Recovery.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.close();
    g.View->logic().DownloadPackage("http://127.0.0.1:9/none", "Desktop Recovery.app");
    ASSERT_TRUE(WaitUntil([&] { return !g.View->offer().isCheck(); }));
    EXPECT_EQ(g.View->offer().state(), State::Installed);
    EXPECT_EQ(g.RunTitle(), NSLanguageText::DownloadPackageView("RunBt"));
    g.View->OfferView->RunButton->click();
    EXPECT_EQ(g.Ran, QStringList{g.Apps.filePath("Desktop Recovery.desktop")});
}
