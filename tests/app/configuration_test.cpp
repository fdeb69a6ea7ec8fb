/*
 * Checks the application's settings and its configuration table. A Configuration takes its saved
 * texts from a property list file, writes them back with each change, and reads fixed values from
 * the Configuration table under the resource root. The edition chosen from the two decides which
 * text table and tutorial page are used. The tests give each object its paths through Options,
 * often build a second object on the same file to see what was kept, and read the file directly to
 * see what was written. Resource root, environment and file-size limit belong to the whole
 * process, so tests that change them put them back.
 */
#include "AppTestSupport.h"
#include "Configuration.h"
#include "NSLanguageText.h"
#include "PlistDict.h"
#include "KeyedArchiveBuilder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <limits>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as empty, so a caller that needs the file must check for that
// itself.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads the file past the Configuration under test, so it shows what was stored and not what is in
// memory. No value means that the file is not a readable property list, which differs from an
// empty one.
std::optional<PlistTexts> SettingsOnDisk(const QString& path)
{
    const auto root = ReadPlistRoot(ReadAll(path));
    if (!root) return std::nullopt;
    return root->texts;
}

// Makes the folders on the way. The ASSERT leaves only this helper, so the calling test goes on
// after a failure here.
void WriteFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Keeps a test apart from the machine it runs on: no text tables are loaded, and no network folder
// means no dependence on the real network cards.
Configuration::Options OptionsFor(const QString& settingsFile)
{
    Configuration::Options options;
    options.settingsFile = settingsFile;
    options.loadTexts = false;
    options.netFolder = QStringLiteral("/nonexistent-net");
    return options;
}

// Each test gets a new fixture, so settings and resources start empty and go away with it.
class ConfigurationTest : public ::testing::Test {
protected:
    QTemporaryDir dir_;
    TempResourceRoot resources_;  // no "Configuration" table unless a test writes one
    // Neither cache nor app exists at first, so a Configuration must create the folders before it
    // can write.
    QString SettingsPath() const { return dir_.filePath("cache/app/UserInfo.plist"); }
};

}  // namespace

TEST_F(ConfigurationTest, MissingFileStartsEmptyAndIsWrittenWithItsFolder)
{
    ASSERT_FALSE(QFileInfo::exists(QFileInfo(SettingsPath()).absolutePath()));
    Configuration config(OptionsFor(SettingsPath()));
    EXPECT_EQ(config.SaveFileDataPath(), SettingsPath());
    // isGuide() is true as long as the guide has not been marked; SaveGuide() turns it to false.
    EXPECT_TRUE(config.isGuide());
    EXPECT_FALSE(config.isStatInstallation());
    EXPECT_FALSE(config.isStatActive());
    EXPECT_FALSE(config.ReadData("Guide_Key").has_value());
    // Building the object is enough to write the file, as a valid property list with no entries.
    const auto onDisk = SettingsOnDisk(SettingsPath());
    ASSERT_TRUE(onDisk.has_value());
    EXPECT_TRUE(onDisk->empty());
}

TEST_F(ConfigurationTest, SettingsRoundTrip)
{
    {
        // This object is gone before the next one is built, so what the second one knows can only
        // come from the file.
        Configuration config(OptionsFor(SettingsPath()));
        config.SaveGuide();
        EXPECT_FALSE(config.isGuide());
        const auto onDisk = SettingsOnDisk(SettingsPath());
        ASSERT_TRUE(onDisk.has_value());
        EXPECT_EQ(*onDisk, (PlistTexts{{"Guide_Key", "1"}}));  // exactly one key
        // Markup characters, quotes and non-ASCII letters must survive being escaped on the way
        // out and read on the way in.
        EXPECT_TRUE(config.WriteData(QStringLiteral("ü, \"<&>\" 中文"), "Other"));
    }
    Configuration again(OptionsFor(SettingsPath()));
    EXPECT_FALSE(again.isGuide());
    EXPECT_EQ(again.ReadData("Guide_Key"), QString("1"));
    EXPECT_EQ(again.ReadData("Other"), QStringLiteral("ü, \"<&>\" 中文"));
}

TEST_F(ConfigurationTest, StatisticsMarks)
{
    Configuration config(OptionsFor(SettingsPath()));
    const QDate may10(2017, 5, 10);
    const QDate may11(2017, 5, 11);

    // Installation and activity share one key. The value 1 says installed but names no day, so no
    // day counts as active yet.
    config.SaveStatInstallation();
    EXPECT_EQ(config.ReadData("StatInstallation_Key"), QString("1"));
    EXPECT_TRUE(config.isStatInstallation());
    EXPECT_FALSE(config.isStatActive(may10));

    // The date takes the place of the 1. It still counts as installed, just as TextBoolValue()
    // reads 2017/05/10 as true, while activity holds for that one day only.
    config.SaveStatActive(may10);
    EXPECT_EQ(config.ReadData("StatInstallation_Key"), QString("2017/05/10"));
    EXPECT_TRUE(config.isStatActive(may10));
    EXPECT_TRUE(config.isStatInstallation());
    EXPECT_FALSE(config.isStatActive(may11));

    config.SaveStatActive();
    EXPECT_TRUE(config.isStatActive());
    EXPECT_TRUE(config.isStatInstallation());
}

TEST_F(ConfigurationTest, DamagedFileGivesEmptySettingsAndIsReplaced)
{
    // In turn: plain text, a list cut off in the middle, an array as root, a binary header
    // followed by rubbish, and zeros. The binary sample needs its length given, or it would end at
    // the zero byte inside it.
    const QByteArray damaged[] = {
        "not a property list at all",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Guide_Key</key><string>1",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>1</string></array></plist>",
        QByteArray("bplist00\xd1\x01\x02\x00\xff\xff\xff\xff", 17),
        QByteArray(3000, '\0'),
        // A few hundred bytes of shared references that would expand to 2^40 nodes (2^20: about a
        // hundred megabytes): refused by the guarded loader before any tree is built.
        QByteArray::fromStdString(SharedReferencePlist("Guide_Key", 40)),
        QByteArray::fromStdString(SharedReferencePlist("Guide_Key", 20)),
    };
    for (const QByteArray& data : damaged) {
        WriteFile(SettingsPath(), data);
        Configuration config(OptionsFor(SettingsPath()));
        // The cut-off sample already holds Guide_Key with a 1, yet the guide is still due: nothing
        // is salvaged from a file that does not parse.
        EXPECT_TRUE(config.isGuide());
        EXPECT_FALSE(config.isStatInstallation());
        const auto onDisk = SettingsOnDisk(SettingsPath());
        ASSERT_TRUE(onDisk.has_value()) << data.left(40).toStdString();
        EXPECT_TRUE(onDisk->empty());
    }
}

TEST_F(ConfigurationTest, NonTextValuesAreLeftOut)
{
    // The integer 1 is dropped and not turned into text, so the guide is still due; the text entry
    // beside it is kept.
    WriteFile(SettingsPath(), "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                              "<key>Guide_Key</key><integer>1</integer>"
                              "<key>StatInstallation_Key</key><string>2017/05/10</string></dict></plist>");
    Configuration config(OptionsFor(SettingsPath()));
    EXPECT_TRUE(config.isGuide());
    EXPECT_TRUE(config.isStatInstallation());
}

TEST_F(ConfigurationTest, RewriteReplacesTheFileWhole)
{
    Configuration config(OptionsFor(SettingsPath()));
    config.SaveGuide();
    // The inode number tells the files apart. While the new file is being written the old one
    // still exists, so the two cannot have the same number.
    struct stat before {};
    ASSERT_EQ(stat(QFile::encodeName(SettingsPath()).constData(), &before), 0);
    config.SaveStatInstallation();
    struct stat after {};
    ASSERT_EQ(stat(QFile::encodeName(SettingsPath()).constData(), &after), 0);
    // A new file took the old one's place: the old one was never written in place.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(*SettingsOnDisk(SettingsPath()), (PlistTexts{{"Guide_Key", "1"}, {"StatInstallation_Key", "1"}}));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(QFileInfo(SettingsPath()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"UserInfo.plist"});
}

TEST_F(ConfigurationTest, FailedWriteKeepsOldFileAndMemoryValue)
{
    Configuration config(OptionsFor(SettingsPath()));
    config.SaveGuide();
    // The exact bytes, to show afterwards that the failed write did not touch the file.
    const QByteArray old = ReadAll(SettingsPath());
    ASSERT_FALSE(old.isEmpty());
    // The write fails by a file-size limit, which binds every user, root included (folder
    // permissions do not bind root): no file of this process may grow past a few bytes, and a write
    // past it answers EFBIG instead of ending the process.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Only the soft limit is lowered. The hard one stays, so an ordinary user may raise the soft
    // limit again afterwards.
    struct rlimit small = saved;
    small.rlim_cur = 16;
    // Must come before the limit, because the default action of SIGXFSZ ends the process.
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is only stored here and checked once the limit is lifted, since the test's own
    // report would fall under the limit too if it went to a file.
    const bool written = config.WriteData("later", "Other");
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadAll(SettingsPath()), old);
    // The value is set in memory even though the write failed, so the running program goes on with
    // it.
    EXPECT_EQ(config.ReadData("Other"), QString("later"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(QFileInfo(SettingsPath()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"UserInfo.plist"});
    // With the limit gone, the next write succeeds and holds both values.
    EXPECT_TRUE(config.WriteData("again", "Other"));
    EXPECT_EQ(SettingsOnDisk(SettingsPath())->at("Other"), QString("again"));
}

TEST_F(ConfigurationTest, UnwritablePathIsNotFatal)
{
    // The settings "folder" is a file: nothing can be written, the settings hold for the run.
    WriteFile(dir_.filePath("blocker"), "x");
    // A file stands where the folder should be, so creating the folder fails for every user, root
    // included.
    Configuration config(OptionsFor(dir_.filePath("blocker/UserInfo.plist")));
    EXPECT_TRUE(config.isGuide());
    config.SaveGuide();
    EXPECT_FALSE(config.isGuide());
    EXPECT_EQ(ReadAll(dir_.filePath("blocker")), "x");
}

TEST_F(ConfigurationTest, DefaultPathIsInTheUserCacheFolder)
{
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    // Sends the default path into the test's folder, so the real cache of the user is left alone.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir_.filePath("xdg")));
    Configuration::Options options;
    options.loadTexts = false;
    Configuration config(options);
    // The path is settled while the object is built, so the variable can go back at once. A null
    // value means that it was not set, and then it is removed and not left empty.
    if (oldCache.isNull()) qunsetenv("XDG_CACHE_HOME");
    else qputenv("XDG_CACHE_HOME", oldCache);
    EXPECT_EQ(config.SaveFileDataPath(), dir_.filePath("xdg/iosrecover/UserInfo.plist"));
    EXPECT_TRUE(QFileInfo::exists(config.SaveFileDataPath()));
}

TEST_F(ConfigurationTest, EditionSwitch)
{
    const char* tables[] = {"EN", "CN", "CF"};
    for (const char* name : tables) {
        // Each table holds its own name as a text, so one lookup shows which table was loaded.
        resources_.Write(QString(name) + ".plist", PlistXml({}, {{"ui", {{"AppName", QString(name) + " name"}}}}));
    }
    struct Case {
        std::optional<QString> language;  // none: key absent
        qint64 edition;
        const char* table;
        const char* tutorial;
    };
    // Text table and tutorial follow different rules. Edition 0 loads EN, 2 loads CF and the other
    // numbers here CN, whereas the tutorial is cn for 1, cf for 2 and otherwise en. So 3 and -1
    // pair the CN texts with the English tutorial. Leading digits are enough, which makes " 2abc"
    // edition 2, and text without a number gives 0.
    const Case cases[] = {
        {QString("0"), 0, "EN", "tutorial en"},   {QString("1"), 1, "CN", "tutorial cn"},
        {QString("2"), 2, "CF", "tutorial cf"},   {QString("3"), 3, "CN", "tutorial en"},
        {QString(""), 0, "EN", "tutorial en"},    {std::nullopt, 0, "EN", "tutorial en"},
        {QString("x"), 0, "EN", "tutorial en"},   {QString(" 2abc"), 2, "CF", "tutorial cf"},
        {QString("-1"), -1, "CN", "tutorial en"},
    };
    for (const Case& c : cases) {
        PlistSection entries = {
            {"URL_Tutorial_CN", "tutorial cn"}, {"URL_Tutorial_CF", "tutorial cf"}, {"URL_Tutorial_EN", "tutorial en"}};
        // The key is left out altogether for the absent case, which is not the same input as an
        // empty text.
        if (c.language) entries.push_back({"Language", *c.language});
        resources_.Write("Configuration.plist", PlistXml(entries));
        Configuration::Options options = OptionsFor(SettingsPath());
        options.loadTexts = true;
        Configuration config(options);
        const std::string label = c.language ? c.language->toStdString() : "(absent)";
        EXPECT_EQ(config.getLanguage(), c.edition) << label;
        EXPECT_EQ(NSLanguageText::UiText("AppName"), QString(c.table) + " name") << label;
        EXPECT_EQ(config.URL_Tutorial(), QString(c.tutorial)) << label;
    }
}

// A fresh start speaks English (the shipped table: ShippedConfigurationLoads); an edition chosen at start holds at
// once with its texts and tutorial page, and at every later start, over the table's; a settings
// value that names no edition is passed over.
TEST_F(ConfigurationTest, ChosenEditionHoldsAndIsKeptForLaterStarts)
{
    for (const char* name : {"EN", "CN", "CF"}) {
        resources_.Write(QString(name) + ".plist", PlistXml({}, {{"ui", {{"AppName", QString(name) + " name"}}}}));
    }
    resources_.Write("Configuration.plist", PlistXml({{"URL_Tutorial_CN", "tutorial cn"},
                                                      {"URL_Tutorial_CF", "tutorial cf"},
                                                      {"URL_Tutorial_EN", "tutorial en"}}));
    Configuration::Options options = OptionsFor(SettingsPath());
    options.loadTexts = true;
    {
        Configuration config(options);
        EXPECT_EQ(config.getLanguage(), 0);
        EXPECT_EQ(NSLanguageText::UiText("AppName"), "EN name");
        // A refused number changes nothing: the current edition stays and no key is saved.
        EXPECT_FALSE(config.ChooseEdition(3));
        EXPECT_FALSE(config.ChooseEdition(-1));
        EXPECT_EQ(config.getLanguage(), 0);
        EXPECT_FALSE(config.ReadData("Edition_Key").has_value());
        EXPECT_TRUE(config.ChooseEdition(1));
        EXPECT_EQ(config.getLanguage(), 1);
        EXPECT_EQ(NSLanguageText::UiText("AppName"), "CN name");
        EXPECT_EQ(config.URL_Tutorial(), QString("tutorial cn"));
    }
    {
        // Built on the same settings file; the table names no language, so edition 1 can only come
        // from the saved choice.
        Configuration later(options);
        EXPECT_EQ(later.getLanguage(), 1);
        EXPECT_EQ(NSLanguageText::UiText("AppName"), "CN name");
        EXPECT_TRUE(later.ChooseEdition(2));
    }
    {
        // Now the table says 1 while the settings say 2, and the saved choice wins.
        resources_.Write("Configuration.plist", PlistXml({{"Language", "1"}}));
        Configuration overTable(options);
        EXPECT_EQ(overTable.getLanguage(), 2);
        EXPECT_EQ(NSLanguageText::UiText("AppName"), "CF name");
        // Written past ChooseEdition(), which would have refused 7, to plant a value that the next
        // start must ignore.
        EXPECT_TRUE(overTable.WriteData("7", "Edition_Key"));
    }
    Configuration damaged(options);
    EXPECT_EQ(damaged.getLanguage(), 1);  // the table's
}

TEST(ConfigurationText, EditionNumbers)
{
    // Stricter than TextIntegerValue(): spaces around the digit are accepted, but the rest must be
    // exactly 0, 1 or 2. So 1x is refused here, although the other reading would take its leading
    // 1.
    EXPECT_EQ(Configuration::EditionNumber("0"), 0);
    EXPECT_EQ(Configuration::EditionNumber(" 1 "), 1);
    EXPECT_EQ(Configuration::EditionNumber("2"), 2);
    for (const char* text : {"", "3", "-1", "01", "1x", "x", "2.0"}) {
        EXPECT_FALSE(Configuration::EditionNumber(text).has_value()) << text;
    }
}

TEST_F(ConfigurationTest, ConfigurationTableAndDefaults)
{
    // No table at all: every default, no tutorial.
    {
        Configuration config(OptionsFor(SettingsPath()));
        EXPECT_EQ(config.getLanguage(), 0);
        EXPECT_EQ(config.Partner_Cn(), "0");
        EXPECT_EQ(config.Partner_En(), "0");
        EXPECT_FALSE(config.URL_Tutorial().has_value());
        for (const QString& v : {config.URL_DerArozadav_Package_CN(), config.URL_DerArozadav_Package_CF(),
                                 config.URL_DerArozadav_Package_EN()}) {
            EXPECT_TRUE(v.startsWith("https://")) << v.toStdString();
        }
        EXPECT_FALSE(config.DerArozadav_PackageName_EN().isEmpty());
        // ConfigValue() shows the bare table and fills in nothing, while Partner_Cn() gives its
        // default for the same missing key.
        EXPECT_FALSE(config.ConfigValue("Partner_Cn").has_value());
    }
    // Values present; an empty one takes its default; other entries are reachable.
    resources_.Write("Configuration.plist", PlistXml({{"Partner_Cn", "cn-7"},
                                                      {"Partner_En", ""},
                                                      {"URL_DerArozadav_Package_CF", "https://cf.example/pkg"},
                                                      {"DerArozadav_PackageName_CF", "Name CF"},
                                                      {"URL_Tutorial_EN", ""},
                                                      {"StatHost", "stats.example"}}));
    Configuration config(OptionsFor(SettingsPath()));
    EXPECT_EQ(config.Partner_Cn(), "cn-7");
    // For this entry an empty text counts as missing, so the default 0 is used.
    EXPECT_EQ(config.Partner_En(), "0");
    EXPECT_EQ(config.URL_DerArozadav_Package_CF(), "https://cf.example/pkg");
    EXPECT_EQ(config.DerArozadav_PackageName_CF(), "Name CF");
    EXPECT_EQ(config.URL_Tutorial(), QString(""));  // present but empty: stored unchanged
    EXPECT_EQ(config.ConfigValue("StatHost"), QString("stats.example"));
    config.setLanguage(2);
    EXPECT_EQ(config.getLanguage(), 2);
}

TEST_F(ConfigurationTest, ShippedConfigurationLoads)
{
    // Undoes the fixture's temporary root for this test; the fixture's destructor sets the same
    // value again, which does no harm.
    SetResourceRoot(QString());  // the compiled-in resources
    Configuration::Options options = OptionsFor(SettingsPath());
    options.loadTexts = true;
    Configuration config(options);
    EXPECT_EQ(config.getLanguage(), 0);  // English until the person chooses another edition
    EXPECT_TRUE(config.URL_Tutorial().has_value());
    EXPECT_FALSE(NSLanguageText::UiText("AppName").isEmpty());
    // AppName belongs to the interface texts. Asked for among the titles, it gives an empty text.
    EXPECT_EQ(NSLanguageText::TitleText("AppName"), "");
}

TEST_F(ConfigurationTest, SharedInstanceIsOne)
{
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    // Set before the second thread starts and restored after it has ended, because either thread
    // may build the instance and read the variable, and the environment must not change during
    // that.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir_.filePath("xdg")));
    Configuration* a = nullptr;
    Configuration* b = nullptr;
    // Both threads may ask for the instance at the same moment, and still only one may be made.
    std::thread t([&] { a = Configuration::shareInstance(); });
    b = Configuration::shareInstance();
    // The variable a may be read only after the join, which guarantees that the other thread has
    // written it.
    t.join();
    if (oldCache.isNull()) qunsetenv("XDG_CACHE_HOME");
    else qputenv("XDG_CACHE_HOME", oldCache);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->MachineCode().size(), 32);
}

TEST(ConfigurationText, BooleanReading)
{
    // The cases fit one rule: skip spaces, one sign and zeros, then look at a single character,
    // which is true for 1 to 9, Y or T in either case. So "  +007" comes down to 7 and is true, "
    // 0x1" stops at x and is false, and in "+-1" the second sign makes it false.
    const struct {
        const char* text;
        bool value;
    } cases[] = {{"1", true},      {"2017/05/10", true}, {"  +007", true}, {"-1", true},  {"YES", true},  {"yes", true},
                 {"true", true},   {"T", true},          {"0", false},     {"", false},   {"000", false}, {"no", false},
                 {"false", false}, {" 0x1", false},      {"+-1", false},   {"abc", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(Configuration::TextBoolValue(QString::fromUtf8(c.text)), c.value) << c.text;
    }
}

TEST(ConfigurationText, IntegerReading)
{
    // Reads an optional sign and the leading digits, and gives 0 where there are none. A number
    // too large for 64 bits stops at the nearest limit: twenty nines give 9223372036854775807. The
    // two limits themselves are read exactly.
    const struct {
        const char* text;
        qint64 value;
    } cases[] = {{"0", 0},
                 {"1", 1},
                 {"2", 2},
                 {" 3", 3},
                 {"2abc", 2},
                 {"abc", 0},
                 {"", 0},
                 {"-4", -4},
                 {"+5", 5},
                 {"99999999999999999999", std::numeric_limits<qint64>::max()},
                 {"-9223372036854775808", std::numeric_limits<qint64>::min()},
                 {"-99999999999999999999", std::numeric_limits<qint64>::min()},
                 {"9223372036854775807", std::numeric_limits<qint64>::max()}};
    for (const auto& c : cases) {
        EXPECT_EQ(Configuration::TextIntegerValue(QString::fromUtf8(c.text)), c.value) << c.text;
    }
}

TEST(ConfigurationMac, TextAndMachineCode)
{
    // Each byte is written in decimal without leading zeros: 0x1C is 28, 0x42 is 66, 0x0A is 10.
    EXPECT_EQ(Configuration::MacAddressText({0x00, 0x1C, 0x42, 0x0A, 0xFF, 0x10}), "0:28:66:10:255:16");
    EXPECT_EQ(Configuration::MacAddressText({}), "0:0:0:0:0:0");
    // The machine code is the MD5 of that text, 32 lower-case hexadecimal digits.
    QTemporaryDir dir;
    TempResourceRoot resources;
    Configuration::Options options;
    options.settingsFile = dir.filePath("UserInfo.plist");
    options.loadTexts = false;
    // This folder is never made, so no interface is found and the code is formed from the address
    // of zeros.
    options.netFolder = dir.filePath("no-net");
    Configuration config(options);
    EXPECT_EQ(config.MachineCode(), "d12a91a7eebc7a8428e10cce118d2142");  // MD5 of "0:0:0:0:0:0"
}

TEST(ConfigurationMac, FirstPhysicalEthernetInterfaceByName)
{
    QTemporaryDir dir;
    // Builds one interface in the layout of /sys/class/net: a folder with the files type and
    // address, each ending in a newline, and a device entry only for real hardware.
    auto addInterface = [&](const QString& name, bool physical, const char* type, const char* address) {
        const QString base = dir.filePath(name);
        QDir().mkpath(base);
        if (physical) QDir().mkpath(base + "/device");
        WriteFile(base + "/type", QByteArray(type) + "\n");
        WriteFile(base + "/address", QByteArray(address) + "\n");
    };
    EXPECT_EQ(Configuration::MacAddressFromNetFolder(dir.path()), "0:0:0:0:0:0");
    addInterface("lo", false, "772", "00:00:00:00:00:00");
    addInterface("docker0", false, "1", "02:42:ac:11:00:01");  // virtual
    addInterface("wwan0", true, "519", "aa:bb:cc:dd:ee:ff");   // not Ethernet type
    addInterface("eth0", true, "1", "zz:1c:42:0a:ff:10");      // unreadable address
    // Each of the four is passed over for a reason of its own, so the answer is the same as for an
    // empty folder.
    EXPECT_EQ(Configuration::MacAddressFromNetFolder(dir.path()), "0:0:0:0:0:0");
    // Added first but later in name order: enp0s3 comes before wlp2s0, so the result ends in 16
    // (0x10) and not in 17 (0x11).
    addInterface("wlp2s0", true, "1", "00:1c:42:0a:ff:11");
    addInterface("enp0s3", true, "1", "00:1c:42:0a:ff:10");
    EXPECT_EQ(Configuration::MacAddressFromNetFolder(dir.path()), "0:28:66:10:255:16");
}
