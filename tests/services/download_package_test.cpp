// The desktop product's offer against the local server, a temporary applications folder and a
// temporary Downloads folder.

#include "Configuration.h"
#include "DownloadPackageLogic.h"
#include "LocalHttpServer.h"
#include "ServicesTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Reply = LocalHttpServer::Reply;
using State = DownloadPackageLogic::State;

// Ties one DownloadPackageLogic to two fresh temporary folders and to recorders for what it opens,
// runs and shows. A test puts entries in the applications folder with Install, makes the offer
// through logic, presses the button directly or through Download, and then compares the lists. The
// lambdas given to the logic hold this, so an Offer has to stay where it was built.
struct Offer {
    QTemporaryDir apps;
    QTemporaryDir downloads;
    QStringList opened;
    QStringList ran;
    bool runWorks = true;
    std::unique_ptr<DownloadPackageLogic> logic;
    // Everything the logic showed, in order.
    std::vector<double> progress;
    std::vector<bool> indeterminate;

    // checkMs is the pause between looks for an installed product, and timeoutMs is the limit for
    // a silent server. Tests shorten whichever one they wait for.
    explicit Offer(int checkMs = 3000, int timeoutMs = 2000)
    {
        DownloadPackageLogic::Environment env;
        env.applicationFolders = {apps.path()};
        env.downloadsFolder = downloads.path();
        env.openFolder = [this](const QString& folder) {
            opened << folder;
            return true;
        };
        env.runApplication = [this](const QString& file) {
            ran << file;
            return runWorks;
        };
        env.checkIntervalMs = checkMs;
        env.timeoutMs = timeoutMs;
        // Built last, in the body, so that every member the callbacks write to already exists when
        // the logic can first call them.
        logic = std::make_unique<DownloadPackageLogic>(env);
        QObject::connect(logic.get(), &DownloadPackageLogic::changed, [this] {
            // Samples are taken while the bar is shown and some bytes have arrived. The first
            // sample therefore belongs to real data, and the reset to 0 at the end of a download
            // is not recorded.
            if (logic->progressVisible() && logic->currentLength() > 0) {
                progress.push_back(logic->progressValue());
                indeterminate.push_back(logic->progressIndeterminate());
            }
        });
    }

    // Makes an empty file, so the name alone decides whether a product counts as installed. The
    // function returns void because ASSERT_TRUE can only be used in such functions. A name with a
    // subfolder needs that folder to exist, since opening a file does not create it.
    void Install(const QString& name) const
    {
        QFile file(apps.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // Presses the button and waits up to 10 seconds for the download to end, well or badly. It
    // returns false if it is still running, so callers assert the result and then check the state
    // themselves. The state must be Downloading as soon as the press returns, so even a download
    // that is bound to fail has to report its failure later.
    bool Download()
    {
        logic->RunButtonEvent();
        EXPECT_EQ(logic->state(), State::Downloading);
        EXPECT_EQ(logic->buttonKey(), "Downloading");
        EXPECT_FALSE(logic->buttonVisible());
        return WaitUntil([&] { return logic->state() != State::Downloading; }, 10000);
    }

    QString Installer() const { return downloads.filePath("Salvane-IOS/Prod.bin"); }
    // Hidden files are listed too, so a leftover partial file with a leading dot would be noticed.
    // A folder that does not exist gives an empty list.
    QStringList FolderEntries() const
    {
        return QDir(downloads.filePath("Salvane-IOS")).entryList(QDir::Files | QDir::Hidden);
    }
};

}  // namespace

// The product "Prod.app" is looked up as "Prod.desktop", directly in the applications folder.
// Other letter case, another ending, a leading dot or a subfolder do not count.
TEST(DownloadPackage, InstalledProductIsFoundOnlyByItsExactEntry)
{
    struct Case {
        const char* entry;      // made in the applications folder ("" none)
        const char* subfolder;  // made inside a subfolder instead
        bool found;
    };
    const Case cases[] = {
        {"Prod.desktop", nullptr, true},
        {"prod.desktop", nullptr, false},
        {"Prod", nullptr, false},
        {"Prod.app", nullptr, false},
        {".Prod.desktop", nullptr, false},
        {"Prod.desktop", "sub", false},
        {"", nullptr, false},
    };
    for (const Case& c : cases) {
        Offer offer;
        if (c.subfolder) {
            // The subfolder comes first, because Install cannot create the file without it.
            QDir(offer.apps.path()).mkdir(c.subfolder);
            offer.Install(QString::fromLatin1(c.subfolder) + "/" + c.entry);
        } else if (*c.entry) {
            offer.Install(c.entry);
        }
        // No button is pressed in this test, so the address just has to be well formed.
        offer.logic->DownloadPackage("http://127.0.0.1:1/Prod.bin", "Prod.app");
        EXPECT_EQ(offer.logic->state(), c.found ? State::Installed : State::Offered) << c.entry;
        EXPECT_EQ(offer.logic->buttonKey(), c.found ? "RunBt" : "DownloadBt") << c.entry;
        EXPECT_FALSE(offer.logic->isCheck()) << c.entry;
        // The timer runs right after the offer, even when the product was found at once.
        EXPECT_TRUE(offer.logic->checkTimerActive()) << c.entry;
    }
}

// A successful start leaves the state at Installed, so the button can run the product again. A
// failed start goes back to the download offer, although the entry is still in the folder.
TEST(DownloadPackage, RunningTheProductAndItsFailure)
{
    Offer offer;
    offer.Install("Prod.desktop");
    offer.logic->DownloadPackage("http://127.0.0.1:1/Prod.bin", "Prod.app");
    offer.logic->RunButtonEvent();
    EXPECT_EQ(offer.ran, QStringList{offer.apps.filePath("Prod.desktop")});
    EXPECT_EQ(offer.logic->state(), State::Installed);
    // The callback reads runWorks at each call, so changing it here affects the next press.
    offer.runWorks = false;
    offer.logic->RunButtonEvent();
    EXPECT_EQ(offer.logic->state(), State::Offered);
    EXPECT_EQ(offer.logic->buttonKey(), "DownloadBt");
}

TEST(DownloadPackage, InstallingWhileOpenSwitchesToRunAndStopsTheTimer)
{
    // A look every 50 ms fits many times into the 2 seconds waited below; the default of 3000 ms
    // would not fit once.
    Offer offer(50);
    offer.logic->DownloadPackage("http://127.0.0.1:1/Prod.bin", "Prod.app");
    offer.logic->DownloadPackage("http://127.0.0.1:1/Prod.bin", "Prod.app");  // still one timer
    EXPECT_EQ(offer.logic->buttonKey(), "DownloadBt");
    offer.Install("Prod.desktop");
    ASSERT_TRUE(WaitUntil([&] { return offer.logic->state() == State::Installed; }, 2000));
    EXPECT_EQ(offer.logic->buttonKey(), "RunBt");
    // Waited for separately, so the timer may stop somewhat later than the state changes.
    EXPECT_TRUE(WaitUntil([&] { return !offer.logic->checkTimerActive(); }, 2000));
}

TEST(DownloadPackage, DownloadOutcomes)
{
    struct Case {
        const char* name;
        Reply reply;
        State state;
        bool indeterminate;
    };
    // 20003 bytes: pieces of 5000 leave a last piece of 3, and the "end" mark shows that this tail
    // was written too.
    const QByteArray content = QByteArray(20000, 'i') + "end";
    Reply whole = Reply::Text(200, content);
    whole.chunkSize = 5000;
    whole.chunkDelayMs = 20;
    Reply noLength = whole;
    noLength.sendContentLength = false;
    Reply cut = Reply::Text(200, content);
    cut.cutAfter = 7000;
    // The error page has a body, which must not end up saved as an installer.
    Reply missing = Reply::Text(404, "<html><body>not here</body></html>");
    Reply closed;
    closed.closeWithoutReply = true;
    Reply stalled = Reply::Text(200, content);
    stalled.delayMs = 3000;  // past the idle time-out
    const Case cases[] = {
        {"with length", whole, State::Downloaded, false}, {"without length", noLength, State::Downloaded, true},
        {"cut short", cut, State::Failed, false},         {"404", missing, State::Failed, false},
        {"closed", closed, State::Failed, false},         {"stalled", stalled, State::Failed, false},
    };
    for (const Case& c : cases) {
        LocalHttpServer server;
        // A default reply rather than a queued one, so a repeated request gets the same answer.
        server.SetDefault(c.reply);
        // The 800 ms limit lies between the 20 ms gaps of the slow replies, which must pass, and
        // the 3000 ms stall, which must fail.
        Offer offer(3000, 800);
        offer.logic->DownloadPackage(server.BaseUrl() + "/files/Prod.bin", "Prod.app");
        ASSERT_TRUE(offer.Download()) << c.name;
        EXPECT_EQ(offer.logic->state(), c.state) << c.name;
        EXPECT_FALSE(offer.logic->isCheck()) << c.name;
        EXPECT_TRUE(offer.logic->buttonVisible()) << c.name;
        EXPECT_EQ(offer.logic->currentLength(), 0) << c.name;
        if (c.state == State::Downloaded) {
            EXPECT_EQ(offer.logic->buttonKey(), "Installation") << c.name;
            EXPECT_EQ(offer.logic->installerPath(), offer.Installer()) << c.name;
            QFile file(offer.Installer());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
            EXPECT_EQ(file.readAll(), content) << c.name;
            // Has to stop the test when nothing was recorded, because front() and back() below
            // need at least one sample.
            ASSERT_FALSE(offer.progress.empty()) << c.name;
            EXPECT_EQ(offer.indeterminate.front(), c.indeterminate) << c.name;
            if (!c.indeterminate) {
                // With a known length, a first piece of 5000 out of 20003 bytes shows as about 25
                // percent.
                EXPECT_GT(offer.progress.front(), 0) << c.name;
                EXPECT_LT(offer.progress.front(), 100) << c.name;  // seen part-way
                EXPECT_DOUBLE_EQ(offer.progress.back(), 100) << c.name;
            }
        } else {
            EXPECT_EQ(offer.logic->buttonKey(), "DownloadFailure") << c.name;
            EXPECT_TRUE(offer.FolderEntries().isEmpty()) << c.name;  // nothing half written is left
        }
    }
}

TEST(DownloadPackage, RetryAfterFailureAndReplaceOnSecondDownload)
{
    LocalHttpServer server;
    // Replies are used up in this order, one for each press that downloads.
    server.Enqueue(Reply::Text(500, "busy"));
    server.Enqueue(Reply::Text(200, "first"));
    server.Enqueue(Reply::Text(200, "second!"));
    Offer offer;
    offer.logic->DownloadPackage(server.BaseUrl() + "/Prod.bin", "Prod.app");
    ASSERT_TRUE(offer.Download());
    EXPECT_EQ(offer.logic->state(), State::Failed);
    ASSERT_TRUE(offer.Download());  // the press works again after a failure
    EXPECT_EQ(offer.logic->state(), State::Downloaded);
    // A new offer is needed here: after a finished download the same button opens the folder
    // instead of downloading again.
    offer.logic->DownloadPackage(server.BaseUrl() + "/Prod.bin", "Prod.app");
    ASSERT_TRUE(offer.Download());
    QFile file(offer.Installer());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "second!");
    // One file under the same name: the second download replaced the first and left no numbered
    // copy or partial file.
    EXPECT_EQ(offer.FolderEntries(), QStringList{"Prod.bin"});

    // "Installation" shows the folder holding the installer and runs nothing.
    offer.logic->RunButtonEvent();
    // Exactly one entry also shows that the earlier presses opened no folder.
    EXPECT_EQ(offer.opened, QStringList{QFileInfo(offer.Installer()).absolutePath()});
    EXPECT_TRUE(offer.ran.isEmpty());
}

TEST(DownloadPackage, RefusedAddressOrNoDownloadsFolderFails)
{
    {
        Offer offer;
        offer.logic->DownloadPackage("file:///etc/passwd", "Prod.app");
        ASSERT_TRUE(offer.Download());
        EXPECT_EQ(offer.logic->state(), State::Failed);
    }
    {
        LocalHttpServer server;
        // The server would answer properly, so the failure can come only from the missing folder.
        server.SetDefault(Reply::Text(200, "data"));
        Offer offer;
        // A Downloads "folder" that is a file: the folder for the installer cannot be made.
        QFile blocker(offer.downloads.filePath("Salvane-IOS"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        offer.logic->DownloadPackage(server.BaseUrl() + "/Prod.bin", "Prod.app");
        ASSERT_TRUE(offer.Download());
        EXPECT_EQ(offer.logic->state(), State::Failed);
        EXPECT_EQ(offer.logic->buttonKey(), "DownloadFailure");
    }
}

TEST(DownloadPackage, InstallerNamesStayInsideTheFolder)
{
    // The name comes from the product and the ending from the address. "My.app.Tool.app" loses
    // both ".app" parts and takes ".deb". In "../../etc/passwd" the slashes become underscores and
    // the leading dots go, which gives "_.._etc_passwd". A name with nothing left becomes
    // "installer", and an ending such as ".sh;rm -rf" is dropped whole.
    const struct {
        const char* app;
        const char* address;
        const char* file;
    } cases[] = {
        {"Example.app", "https://h/d/Example.dmg", "Example.dmg"},
        {"Example.app", "https://h/download/desktop/en", "Example"},
        {"Desktop Data Recovery", "https://h/x/setup.tar.gz", "Desktop Data Recovery.tar.gz"},
        {"My.app.Tool.app", "https://h/a.deb", "My.Tool.deb"},
        {"../../etc/passwd", "https://h/p", "_.._etc_passwd"},
        {"..", "https://h/p", "installer"},
        {"", "https://h/p.AppImage", "installer.AppImage"},
        {"x\ny", "https://h/p.sh;rm -rf", "x_y"},
    };
    for (const auto& c : cases) {
        const QString name = DownloadPackageLogic::InstallerFileName(c.app, QUrl(c.address));
        EXPECT_EQ(name, c.file) << c.app;
        // Checked apart from the table's exact names: without a slash or a leading dot, the result
        // can neither leave the folder nor be a hidden file.
        EXPECT_FALSE(name.contains('/'));
        EXPECT_FALSE(name.startsWith('.'));
    }
}

TEST(DownloadPackage, ApplicationsFolderSettingComesBeforeTheXdgFolders)
{
    QTemporaryDir home;
    Configuration::Options options;
    options.settingsFile = home.filePath("UserInfo.plist");
    options.loadTexts = false;
    options.netFolder = home.filePath("net");
    Configuration config(options);
    const QStringList xdg = DownloadPackageLogic::DefaultApplicationFolders(nullptr);
    // Needed because the loop below would pass on an empty list without checking anything.
    EXPECT_FALSE(xdg.isEmpty());
    for (const QString& folder : xdg) EXPECT_TRUE(folder.endsWith("/applications")) << folder.toStdString();
    EXPECT_EQ(DownloadPackageLogic::DefaultApplicationFolders(&config), xdg);
    // The value comes first and the key second. The setting replaces the standard folders instead
    // of joining them, and it takes effect on the next call.
    config.WriteData("/opt/products", "ApplicationsFolder_Key");
    EXPECT_EQ(DownloadPackageLogic::DefaultApplicationFolders(&config), QStringList{"/opt/products"});
}
