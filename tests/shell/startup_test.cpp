// Start-up: the start window opens the guide or the main window by the settings, the menu, the
// launch's statistics posts per settings state (against a local server, with a fixed date), the
// removal of exactly the cache backup folder when the last window closes, and the command line.

#include "../app/AppTestSupport.h"
#include "AppDelegate.h"
#include "AppPaths.h"
#include "BackUpFolder.h"
#include "CacheBackUpFolder.h"
#include "LocalHttpServer.h"
#include "NSGuideView.h"
#include "NSLanguageText.h"
#include "NSMainView.h"
#include "ShellTestSupport.h"
#include "StartOptions.h"
#include "UserActionAnalysis.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>

#include <gtest/gtest.h>

#include <optional>

#include <unistd.h>

using namespace shelltest;

namespace {

// Builds an environment whose backup, application and download folders all lie inside the
// temporary folder of the devices object. The environment keeps a raw Config pointer and a
// reference to the devices, so both objects must be declared before the AppDelegate and outlive
// it.
AppDelegate::Environment Env(TestSettings& settings, TestDevices& devices)
{
    AppDelegate::Environment env;
    env.Config = settings.Config.get();
    // Asks for the manager at each call instead of storing it, which is why the captured reference
    // has to stay valid as long as the environment is in use.
    env.Devices = [&devices] { return devices.Manage.get(); };
    env.CacheBackUpRoot = devices.Dir.filePath("cache/backup");
    env.GuideOffer.applicationFolders = {devices.Dir.filePath("apps")};
    env.GuideOffer.downloadsFolder = devices.Dir.filePath("downloads");
    return env;
}

}  // namespace

TEST(StartUp, StartWindowOpensGuideOrMainWindowBySettings)
{
    // Each pass makes fresh settings and devices, so the guide's state in one pass cannot leak
    // into the other.
    for (bool guideDone : {false, true}) {
        TestSettings settings(guideDone);
        TestDevices devices;
        AppDelegate app(Env(settings, devices));
        // The route is checked before Start(), so a failure tells a wrong decision apart from a
        // wrong window being opened for the right decision.
        EXPECT_EQ(NSMainView::RouteOf(*settings.Config),
                  guideDone ? NSMainView::Route::Home : NSMainView::Route::Guide);
        app.Start();
        ASSERT_NE(app.startWindow(), nullptr);
        EXPECT_TRUE(app.startWindow()->isVisible());
        if (guideDone) {
            ASSERT_NE(app.mainWindow(), nullptr);
            EXPECT_TRUE(app.mainWindow()->isVisible());
            EXPECT_EQ(app.guideWindow(), nullptr);
            EXPECT_EQ(devices.Manage->delegate(), app.mainView()) << "the main window follows the devices";
        } else {
            ASSERT_NE(app.guideWindow(), nullptr);
            EXPECT_TRUE(app.guideWindow()->isVisible());
            EXPECT_EQ(app.mainWindow(), nullptr) << "no main window (nor device watch) before the guide is passed";
        }
        // The clock starts only after Start() and the window checks, so time the window has
        // already been open is not counted. The 50 ms allowance on the lower bound covers that;
        // the 3000 ms limit only keeps a window that stays open from hanging the test.
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(WaitUntil([&] { return app.startWindow() == nullptr; }, 3000)) << "the start window closes";
        EXPECT_GE(clock.elapsed(), NSMainView::kCloseMs - 50);
    }
}

TEST(StartUp, GuideChoiceLeadsToTheMainWindowOnce)
{
    TestSettings settings(false);
    TestDevices devices;
    AppDelegate app(Env(settings, devices));
    app.Start();
    ASSERT_NE(app.guideView(), nullptr);
    // Calls the guide's handler directly rather than clicking. The main window must exist as soon
    // as the call returns, since the next line does not wait, while the guide window is given time
    // to disappear.
    app.guideView()->logic().GuideIOS_Bt_Event();
    ASSERT_NE(app.mainWindow(), nullptr);
    EXPECT_TRUE(app.mainWindow()->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return app.guideWindow() == nullptr; })) << "the guide closes (and goes)";
    // Checked on reread settings rather than on the object in memory: the choice has to be stored
    // to count for the next start.
    EXPECT_FALSE(settings.Reread()->isGuide()) << "the next start goes straight to the main window";
}

TEST(StartUp, MenuItemsAreTitledFromTheTexts)
{
    for (qint64 edition : {0, 1, 2}) {
        // Set before the settings and the app are made, so the menu titles and the texts they are
        // compared with belong to the same edition.
        SetTestEdition(edition);
        TestSettings settings(true);
        TestDevices devices;
        AppDelegate app(Env(settings, devices));
        // Goes past the start window: the menu items and the window title must be in place from
        // this call alone.
        app.OpenMainWindow();
        ASSERT_NE(app.AboutMenu, nullptr);
        EXPECT_EQ(app.AboutMenu->text(), NSLanguageText::UiText("AboutMenu"));
        EXPECT_EQ(app.FeedbackMenu->text(), NSLanguageText::UiText("FeedbackMenu"));
        EXPECT_EQ(app.CheckUpdateMenu->text(), NSLanguageText::UiText("CheckUpdateMenu"));
        EXPECT_EQ(app.OutAppMenu->text(), NSLanguageText::UiText("OutAppMenu"));
        // The comparisons above would also hold if a text were missing on both sides; this one
        // rules out an empty title.
        EXPECT_FALSE(app.OutAppMenu->text().isEmpty());
        EXPECT_EQ(app.mainWindow()->windowTitle(), NSLanguageText::UiText("AppName"));
    }
}

TEST(StartUp, QuitItemClosesEveryWindow)
{
    TestSettings settings(true);
    TestDevices devices;
    AppDelegate app(Env(settings, devices));
    app.Start();
    ASSERT_TRUE(app.mainWindow()->isVisible());
    // The main window has to be hidden on return, but the start window may need the event loop to
    // run before its pointer becomes null, hence the wait below.
    app.OutAppMenuEvent();
    EXPECT_FALSE(app.mainWindow()->isVisible());
    EXPECT_TRUE(WaitUntil([&] { return app.startWindow() == nullptr; }));
}

// ---- statistics ------------------------------------------------------------------------------------

namespace {

// Everything one launch needs for the statistics tests: a local server, settings, a client and a
// second Configuration. Call Load() before Env(), because Env() hands out the raw Config pointer
// that Load() fills. The bench must outlive any AppDelegate made from its environment.
struct StatisticsBench {
    LocalHttpServer Server;
    TempResourceRoot Resources;
    TestSettings Settings;
    UserActionAnalysis Client;
    std::unique_ptr<Configuration> Config;
    QTemporaryDir Dir;

    // The configuration names the local server for the English edition, with a key.
    explicit StatisticsBench(const QByteArray& reply, int delayMs = 0)
    {
        // The same reply answers every request, so a launch that posts twice gets the same answer,
        // and the same delay, both times.
        LocalHttpServer::Reply r = LocalHttpServer::Reply::Text(200, reply);
        r.delayMs = delayMs;
        Server.SetDefault(r);
        Resources.Write("Configuration.plist", PlistXml({{"Language", "0"},
                                                         {"URL_Statistics_EN", Server.BaseUrl()},
                                                         {"URL_Statistics_CN", ""},
                                                         {"Statistics_Key", "0123456789abcdef"},
                                                         {"Partner_En", "7"}}));
    }
    // The settings as the state says, read with that configuration.
    Configuration& Load(const char* stat)
    {
        // Null leaves the key unwritten, which is the state of a first launch. Otherwise the value
        // is stored through the old Configuration, and the new one made below reads it from the
        // file.
        if (stat) Settings.Config->WriteData(stat, "StatInstallation_Key");
        Configuration::Options options;
        options.settingsFile = Settings.Dir.filePath("UserInfo.plist");
        options.loadTexts = false;
        Config = std::make_unique<Configuration>(options);
        return *Config;
    }
    AppDelegate::Environment Env(const QDate& today)
    {
        AppDelegate::Environment env;
        env.Config = Config.get();
        env.Statistics = &Client;
        env.Today = today;
        // Nothing in the bench creates this file or the backup folder named below, so the launch
        // sees neither the machine's own release file nor real backups.
        env.OsReleasePath = Dir.filePath("os-release");
        env.CacheBackUpRoot = Dir.filePath("no-backups");
        return env;
    }
    int Posts(const char* page) const
    {
        // Compares the whole path, so a request to another page is not counted; the launch test
        // checks the total number of requests separately.
        int n = 0;
        for (const auto& r : Server.Requests()) n += r.path == page ? 1 : 0;
        return n;
    }
};

}  // namespace

// Runs one launch per stored state and checks both the posts and the key left behind. On a first
// launch the accepted install post is followed by the daily one, giving 2 posts and today's date.
// If the install is refused there is 1 post and the key stays absent. If only the daily post is
// refused, the key stays "1".
TEST(StartUp, LaunchPostsPerSettingsState)
{
    const QDate today(2024, 3, 9);
    const struct {
        const char* Label;
        const char* Stat;   // "StatInstallation_Key" before; null: absent
        const char* Reply;  // the server's answer
        int Posts;
        const char* After;  // the key afterwards; null: absent
    } cases[] = {
        {"first launch", nullptr, "1", 2, "2024/03/09"},
        {"installed, not active today", "1", "1", 1, "2024/03/09"},
        {"active yesterday", "2024/03/08", "1", 1, "2024/03/09"},
        {"active today", "2024/03/09", "1", 0, "2024/03/09"},
        {"server refuses: the install is posted again next time", nullptr, "0", 1, nullptr},
        {"server refuses the daily record", "1", "0", 1, "1"},
    };
    for (const auto& c : cases) {
        StatisticsBench bench(c.Reply);
        Configuration& config = bench.Load(c.Stat);
        {
            // The wait and the end of this block both come before the checks, so the request count
            // and the stored key are final when they are read.
            AppDelegate app(bench.Env(today));
            app.applicationDidFinishLaunching();
            app.WaitForLaunchPosts();
        }
        EXPECT_EQ(bench.Posts("/action.ashx"), c.Posts) << c.Label;
        // The total must match too, which catches a post sent to any other page.
        EXPECT_EQ(int(bench.Server.Requests().size()), c.Posts) << c.Label;
        const std::optional<QString> after = config.ReadData("StatInstallation_Key");
        if (c.After) {
            // The placeholder makes a missing key show up as a readable mismatch instead of
            // reading an empty optional.
            EXPECT_EQ(after.value_or("(absent)"), c.After) << c.Label;
        } else {
            EXPECT_FALSE(after.has_value()) << c.Label;
        }
    }
}

TEST(StartUp, LaunchPostsNeverHoldTheMainThread)
{
    // Each reply is held back 1500 ms. A launch that waited for even one would take longer than
    // the 1000 ms allowed below, while one that does not wait has ample room.
    StatisticsBench bench("1", 1500);
    bench.Load(nullptr);
    AppDelegate app(bench.Env(QDate(2024, 3, 9)));
    QElapsedTimer clock;
    clock.start();
    app.applicationDidFinishLaunching();
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_FALSE(app.LaunchPostsDone()) << "the posts wait for the server on a thread of their own";
    app.WaitForLaunchPosts();
    EXPECT_EQ(bench.Posts("/action.ashx"), 2) << "install, then daily active";
}

TEST(StartUp, NoStatisticsServerSendsNothing)
{
    LocalHttpServer server;
    server.SetDefault(LocalHttpServer::Reply::Text(200, "1"));
    TestSettings settings;  // the shipped configuration: no statistics server
    UserActionAnalysis client;
    AppDelegate::Environment env;
    env.Config = settings.Config.get();
    env.Statistics = &client;
    env.CacheBackUpRoot = settings.Dir.filePath("none");
    AppDelegate app(env);
    app.applicationDidFinishLaunching();
    app.WaitForLaunchPosts();
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_FALSE(settings.Config->isStatInstallation()) << "nothing was accepted, nothing is marked";
}

// ---- the cache backup folder ---------------------------------------------------------------------

TEST(StartUp, LastWindowRemovesExactlyTheCacheBackupFolder)
{
    // The test's home: XDG_CACHE_HOME is a temporary folder of the test program.
    const QString cache = AppCacheFolder();
    // These are fatal checks because the test goes on to write and delete under this path. If the
    // cache folder were not redirected to the temporary area, the user's real cache would be
    // touched.
    ASSERT_FALSE(cache.isEmpty());
    ASSERT_TRUE(cache.startsWith(QDir::tempPath())) << cache.toStdString();
    const QString backups = DefaultCacheBackUpRoot();
    ASSERT_EQ(backups, cache + "/backup");
    QTemporaryDir outside;
    ASSERT_TRUE(devtest::WriteFile(outside.filePath("kept/photo.jpg"), "photo"));
    ASSERT_TRUE(devtest::WriteFile(outside.filePath("kept.txt"), "text"));
    ASSERT_TRUE(devtest::WriteFile(backups + "/UDID-1/Manifest.plist", "manifest"));
    ASSERT_TRUE(devtest::WriteFile(backups + "/UDID-1/ab/abcdef", "stored"));
    // The two links lead out of the backup folder, one to a folder and one to a file. Removal must
    // delete the links themselves and leave their targets alone.
    ASSERT_EQ(symlink(QFile::encodeName(outside.filePath("kept")).constData(),
                      QFile::encodeName(backups + "/UDID-1/link-to-folder").constData()),
              0);
    ASSERT_EQ(symlink(QFile::encodeName(outside.filePath("kept.txt")).constData(),
                      QFile::encodeName(backups + "/link-to-file").constData()),
              0);
    // Two neighbours that must survive: a file next to the backup folder, and a folder whose name
    // merely begins with "backup", which would catch a match by prefix.
    ASSERT_TRUE(devtest::WriteFile(cache + "/UserInfo.plist.keep", "settings"));
    ASSERT_TRUE(devtest::WriteFile(cache + "/backup-other/file", "other"));

    UserActionAnalysis client;  // no server: nothing is posted
    TestSettings settings;
    // CacheBackUpRoot is left unset on purpose, so the default folder checked above is the one
    // removed.
    AppDelegate::Environment env;
    env.Config = settings.Config.get();
    env.Statistics = &client;
    AppDelegate app(env);
    app.applicationShouldTerminateAfterLastWindowClosed();

    EXPECT_FALSE(QFileInfo::exists(backups));
    EXPECT_TRUE(QFileInfo::exists(outside.filePath("kept/photo.jpg"))) << "a link is never followed";
    EXPECT_TRUE(QFileInfo::exists(outside.filePath("kept.txt")));
    EXPECT_TRUE(QFileInfo::exists(cache + "/UserInfo.plist.keep"));
    EXPECT_TRUE(QFileInfo::exists(cache + "/backup-other/file"));
    // The cache folder is shared by the whole test program, so the survivors are removed by hand;
    // the outside folder deletes itself.
    QFile::remove(cache + "/UserInfo.plist.keep");
    QDir(cache + "/backup-other").removeRecursively();
}

TEST(StartUp, CacheFolderRemovalTable)
{
    QTemporaryDir dir;
    const QString outsideFile = dir.filePath("outside/file");
    ASSERT_TRUE(devtest::WriteFile(outsideFile, "keep"));
    const struct {
        const char* Label;
        // Receives a path whose parent exists but which does not exist itself, and creates the
        // starting state there.
        std::function<void(const QString&)> Make;
    } cases[] = {
        {"missing", [](const QString&) {}},
        {"empty folder", [](const QString& p) { QDir().mkpath(p); }},
        {"folder is a link to a folder elsewhere",
         [&](const QString& p) {
             // The target holds the file that every case checks at the end, so following the link
             // instead of removing it would be noticed.
             ASSERT_EQ(
                 symlink(QFile::encodeName(dir.filePath("outside")).constData(), QFile::encodeName(p).constData()), 0);
         }},
        {"deep folders", [](const QString& p) { devtest::WriteFile(p + "/a/b/c/d/e/f/g/h/file", "x"); }},
        {"unreadable sub-folder",
         [](const QString& p) {
             devtest::WriteFile(p + "/locked/file", "x");
             QFile::setPermissions(p + "/locked", QFileDevice::WriteOwner);  // no read or search
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Gives every case its own parent, cache0/backup, cache1/backup and so on, so leftovers of
        // one cannot affect the next.
        const QString folder = dir.filePath(QString("cache%1/backup").arg(n++));
        QDir().mkpath(QFileInfo(folder).absolutePath());
        c.Make(folder);
        const bool removed = RemoveCacheBackUpFolder(folder);
        // QFileInfo looks at the disk on the first query and then caches the result. It must not
        // be queried before the second removal further down, or the final check would see the old
        // state.
        const QFileInfo after(folder);
        // root may read and search anything: the unreadable folder goes then too.
        const bool privileged = geteuid() == 0;
        if (QString(c.Label) == "unreadable sub-folder" && !privileged) {
            EXPECT_FALSE(removed) << c.Label;
            // With the rights restored a second call must finish the job, so a partial failure can
            // be repeated.
            QFile::setPermissions(folder + "/locked",
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            EXPECT_TRUE(RemoveCacheBackUpFolder(folder)) << c.Label;
        } else {
            EXPECT_TRUE(removed) << c.Label;
        }
        // exists() follows links and is false for a dangling one, so a link left behind is only
        // caught by isSymLink().
        EXPECT_FALSE(after.exists() || after.isSymLink()) << c.Label;
        EXPECT_TRUE(QFileInfo::exists(outsideFile)) << c.Label;
    }
}

// The command line: `--edition N` or `--edition=N` chooses the edition (the last one counts);
// without it none is chosen; a missing or unknown number is an error; other arguments are ignored.
TEST(StartUp, EditionOptionOfTheCommandLine)
{
    struct Case {
        QStringList arguments;
        // Compared only in rows without an error; in the error rows the value is just a filler.
        std::optional<qint64> edition;
        bool error;
    };
    // The last row matters because an empty number must be an error rather than be read as edition
    // 0.
    const Case cases[] = {
        {{}, std::nullopt, false},
        {{"--edition", "0"}, 0, false},
        {{"--edition", "1"}, 1, false},
        {{"--edition=2"}, 2, false},
        {{"-style", "fusion", "--edition", "2", "file.txt"}, 2, false},
        {{"--edition", "1", "--edition=0"}, 0, false},
        {{"--other"}, std::nullopt, false},
        {{"--edition"}, std::nullopt, true},
        {{"--edition", "3"}, std::nullopt, true},
        {{"--edition=en"}, std::nullopt, true},
        {{"--edition", ""}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        const StartOptions options = ParseStartOptions(c.arguments);
        const std::string label = c.arguments.join(' ').toStdString();
        EXPECT_EQ(!options.error.isEmpty(), c.error) << label;
        if (!c.error) {
            EXPECT_EQ(options.edition, c.edition) << label;
        }
    }
}
