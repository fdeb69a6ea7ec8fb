/*
 * Checks how an edition number picks a text table, how texts are found by section and key, and
 * what comes back when a key, section or file is missing or unreadable. Each case writes small
 * plist tables into a temporary resource root, loads one by edition or by path, and compares the
 * getters' answers with the texts written. Files have to be in the root before the load that reads
 * them. The last case works on the shared instance, which readers query from several threads while
 * the main thread reloads it.
 */
#include "AppTestSupport.h"
#include "NSLanguageText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A table whose texts name their table, so a test sees which one was loaded.
QByteArray TableNamed(const QString& name)
{
    // The first argument holds texts directly under the root, the second the sections.
    // CallLogType1 stands in two sections with different texts, so a lookup in the wrong one
    // shows: for "EN" they are "EN ui type" and "EN saved type".
    return PlistXml({{"Ignored", "root texts are not read"}},
                    {{"ui", {{"AppName", name + " app"}, {"CallLogType1", name + " ui type"}}},
                     {"Title", {{"ok", name + " ok"}, {"Empty", ""}}},
                     {"SavePCData", {{"CallLogType1", name + " saved type"}}},
                     {"DownloadPackageView", {{"RunBt", name + " run"}}}});
}

}  // namespace

TEST(LanguageText, EditionChoosesTable)
{
    EXPECT_EQ(NSLanguageText::TableName(0), "EN");
    EXPECT_EQ(NSLanguageText::TableName(1), "CN");
    EXPECT_EQ(NSLanguageText::TableName(2), "CF");
    // Numbers outside 0 to 2, above or below, fall back to CN.
    EXPECT_EQ(NSLanguageText::TableName(3), "CN");
    EXPECT_EQ(NSLanguageText::TableName(-1), "CN");

    TempResourceRoot root;
    for (const char* name : {"EN", "CN", "CF"}) root.Write(QString(name) + ".plist", TableNamed(name));
    const struct {
        qint64 edition;
        const char* table;
    } cases[] = {{0, "EN"}, {1, "CN"}, {2, "CF"}, {3, "CN"}, {-5, "CN"}};
    for (const auto& c : cases) {
        // A new object for each edition, so texts left from the previous one cannot satisfy the
        // checks.
        NSLanguageText texts;
        ASSERT_TRUE(texts.LoadLanguageTextData(c.edition)) << c.edition;
        EXPECT_EQ(texts.getUiText("AppName"), QString(c.table) + " app") << c.edition;
        EXPECT_EQ(texts.getTitleText("ok"), QString(c.table) + " ok");
        EXPECT_EQ(texts.getDownloadPackageView("RunBt"), QString(c.table) + " run");
    }
}

TEST(LanguageText, MissingKeysSectionsAndTablesGiveEmptyText)
{
    NSLanguageText texts;
    // Before any table is loaded.
    EXPECT_EQ(texts.getUiText("AppName"), "");
    // isEmpty() is true for a null QString as well, so either form of "no text" passes.
    EXPECT_TRUE(texts.getTitleText("ok").isNull() || texts.getTitleText("ok").isEmpty());

    TempResourceRoot root;
    root.Write("EN.plist", TableNamed("EN"));
    ASSERT_TRUE(texts.LoadLanguageTextData(0));
    EXPECT_EQ(texts.getUiText("NoSuchKey"), "");
    EXPECT_EQ(texts.getUiText(""), "");
    // This key is in the table with an empty text; the caller cannot tell it from a missing key.
    EXPECT_EQ(texts.getTitleText("Empty"), "");
    // Sections are separate name spaces.
    EXPECT_EQ(texts.getTitleText("AppName"), "");
    EXPECT_EQ(texts.getUiText("CallLogType1"), "EN ui type");
    EXPECT_EQ(texts.getSavePCData("CallLogType1"), "EN saved type");
    EXPECT_EQ(texts.getTitleText("CallLogType1"), "");
    EXPECT_EQ(texts.getUiText("Ignored"), "");
}

TEST(LanguageText, TableWithoutSectionKeepsTheOthers)
{
    TempResourceRoot root;
    root.Write("CN.plist", PlistXml({}, {{"ui", {{"AppName", "应用"}}}, {"Title", {{"ok", "确定"}}}}));
    NSLanguageText texts;
    ASSERT_TRUE(texts.LoadLanguageTextData(1));
    EXPECT_EQ(texts.getSavePCData("Delete"), "");
    EXPECT_EQ(texts.getDownloadPackageView("RunBt"), "");
    EXPECT_EQ(texts.getUiText("AppName"), QStringLiteral("应用"));
    EXPECT_EQ(texts.getTitleText("ok"), QStringLiteral("确定"));
    // Comparing the whole list also proves that no key of another section slipped in.
    EXPECT_EQ(texts.Keys(TextSection::Ui), QStringList{"AppName"});
    EXPECT_TRUE(texts.Keys(TextSection::SavePCData).isEmpty());
}

TEST(LanguageText, UnreadableTableLeavesLoadedTexts)
{
    TempResourceRoot root;
    root.Write("EN.plist", TableNamed("EN"));
    root.Write("CF.plist", "<plist><dict><key>ui</key><dict><key>AppName</key>");  // cut short
    // Swapping the tags makes the root an array, so this table is refused for its root type, while
    // CF is refused for broken XML.
    root.Write("CN.plist", PlistXml({}).replace("<dict>", "<array>").replace("</dict>", "</array>"));
    NSLanguageText texts;
    ASSERT_TRUE(texts.LoadLanguageTextData(0));
    EXPECT_FALSE(texts.LoadLanguageTextData(2));  // damaged
    EXPECT_FALSE(texts.LoadLanguageTextData(1));  // root is not a dictionary
    EXPECT_FALSE(texts.LoadLanguageTextFile(root.Path("absent.plist")));
    // After three failed loads EN still answers: a load that fails must neither clear nor partly
    // replace the texts already there.
    EXPECT_EQ(texts.getUiText("AppName"), "EN app");
}

TEST(LanguageText, NonTextValuesAreLeftOut)
{
    TempResourceRoot root;
    root.Write("EN.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>ui</key><dict>"
                           "<key>Number</key><integer>5</integer><key>Nested</key><dict/>"
                           "<key>Flag</key><true/><key>Text</key><string>fine</string>"
                           "</dict><key>Title</key><string>not a section</string></dict></plist>");
    NSLanguageText texts;
    ASSERT_TRUE(texts.LoadLanguageTextData(0));
    // Of the four values in ui just the string is kept; the integer, the nested dictionary and the
    // flag get no key at all.
    EXPECT_EQ(texts.Keys(TextSection::Ui), QStringList{"Text"});
    EXPECT_EQ(texts.getUiText("Number"), "");
    EXPECT_TRUE(texts.Keys(TextSection::Title).isEmpty());
}

TEST(LanguageText, SharedLookupsFromManyThreads)
{
    TempResourceRoot root;
    root.Write("EN.plist", TableNamed("EN"));
    root.Write("CF.plist", TableNamed("CF"));
    NSLanguageText* shared = NSLanguageText::shareInstance();
    ASSERT_EQ(shared, NSLanguageText::shareInstance());
    // A table has to be loaded before the readers start, or they could get an empty text and count
    // it as wrong.
    ASSERT_TRUE(shared->LoadLanguageTextData(0));

    std::atomic<bool> wrong{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                const QString text = NSLanguageText::TitleText("ok");
                if (text != "EN ok" && text != "CF ok") wrong = true;
            }
        });
    }
    // A reload while others read never shows a half-loaded table.
    for (int i = 0; i < 20; ++i) shared->LoadLanguageTextData(i % 2 == 0 ? 2 : 0);
    // The readers use wrong by reference, so they must end before it is checked and goes out of
    // scope.
    for (auto& t : readers) t.join();
    EXPECT_FALSE(wrong);
}
