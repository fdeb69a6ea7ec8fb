// The shipped text tables against the key list, and the key list against the sources.

#include "NSLanguageText.h"
#include "TextFormat.h"
#include "TextKeys.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// Three things are held against one another: the keys TextKeys declares, the texts in the plist of
// each edition, and the literal keys that source files look up. Helpers reduce them to sections
// and keys, so a failure can name the exact entry. Another pass checks the texts against the use
// flags of their keys. The scanner that finds lookups by pattern has a test of its own, since a
// pattern matching nothing would let the source check pass.
const char* const kEditions[] = {"EN", "CN", "CF"};

// A set holds a key listed twice only once, so duplicates go unnoticed here;
// KeyListHasNoDuplicates looks for them.
QSet<QString> ListedKeys(TextSection section)
{
    QSet<QString> keys;
    for (const TextKey& k : TextKeys()) {
        if (k.section == section) keys.insert(QString::fromLatin1(k.key));
    }
    return keys;
}

// A failed load is recorded but does not stop the test: the caller still gets a table object, not
// null, and goes on with whatever it holds.
std::unique_ptr<NSLanguageText> ShippedTable(const char* name)
{
    auto texts = std::make_unique<NSLanguageText>();
    EXPECT_TRUE(texts->LoadLanguageTextFile(QStringLiteral(":/%1.plist").arg(QLatin1String(name)))) << name;
    return texts;
}

// Text lookups with a literal key in a source text: (section, key) pairs.
std::vector<std::pair<TextSection, QString>> LookupsIn(const QString& source)
{
    // Group 2 is the function name without "get", group 3 the key. A quote has to follow the
    // bracket, apart from a string prefix or wrapper, so a key passed in a variable is not found,
    // nor is one containing a backslash.
    static const QRegularExpression lookup(
        QStringLiteral(R"re(\b(get)?(UiText|TitleText|SavePCData|DownloadPackageView)\s*\(\s*)re"
                       R"re((?:u8?|QStringLiteral\(\s*|QLatin1String\(\s*|QStringView\(\s*u?)?)re"
                       R"re("([^"\\]*)")re"));
    // A function name added to the pattern needs an entry here too, because at() throws for a name
    // it lacks.
    static const std::map<QString, TextSection> sections = {{"UiText", TextSection::Ui},
                                                            {"TitleText", TextSection::Title},
                                                            {"SavePCData", TextSection::SavePCData},
                                                            {"DownloadPackageView", TextSection::DownloadPackageView}};
    std::vector<std::pair<TextSection, QString>> found;
    auto it = lookup.globalMatch(source);
    while (it.hasNext()) {
        const auto m = it.next();
        found.emplace_back(sections.at(m.captured(2)), m.captured(3));
    }
    return found;
}

}  // namespace

TEST(TextTables, KeyListHasNoDuplicates)
{
    std::set<std::pair<int, std::string>> seen;
    for (const TextKey& k : TextKeys()) {
        // insert reports false in second when the pair is already there. The section is part of
        // the pair, so two sections may share a key.
        EXPECT_TRUE(seen.insert({static_cast<int>(k.section), k.key}).second)
            << TextSectionName(k.section) << " " << k.key;
    }
    EXPECT_FALSE(seen.empty());
}

TEST(TextTables, EveryTableHoldsExactlyTheListedKeys)
{
    for (const char* name : kEditions) {
        const auto texts = ShippedTable(name);
        for (int s = 0; s < kTextSectionCount; ++s) {
            // The cast counts on sections being numbered from 0 without gaps.
            const auto section = static_cast<TextSection>(s);
            const QStringList inTable = texts->Keys(section);
            const QSet<QString> listed = ListedKeys(section);
            const QSet<QString> present(inTable.begin(), inTable.end());
            // Both differences are taken, missing and unlisted. ADD_FAILURE does not end the test,
            // so one run names them all.
            for (const QString& key : listed - present) {
                ADD_FAILURE() << name << " lacks " << TextSectionName(section) << "/" << key.toStdString();
            }
            for (const QString& key : present - listed) {
                ADD_FAILURE() << name << " has unlisted " << TextSectionName(section) << "/" << key.toStdString();
            }
        }
    }
}

TEST(TextTables, TextsKeepTheRulesOfTheirUse)
{
    // Placeholders such as "%1" do not match, since a digit is not among the letters.
    static const QRegularExpression printfLike(QStringLiteral("%[@dsilufx]"));
    for (const char* name : kEditions) {
        const auto texts = ShippedTable(name);
        for (const TextKey& k : TextKeys()) {
            const QString text = texts->Text(k.section, QLatin1String(k.key));
            const std::string where = std::string(name) + " " + TextSectionName(k.section) + "/" + k.key + " = \"" +
                                      text.toStdString() + "\"";
            EXPECT_FALSE(text.trimmed().isEmpty()) << where;
            EXPECT_EQ(text, text.trimmed()) << where;
            EXPECT_FALSE(text.contains(printfLike)) << where;

            // A format carries exactly "%1".."%n"; every other text carries none.
            const QList<int> placeholders = TextPlaceholders(text);
            const int wanted = (k.uses & kFormat) ? k.count : 0;
            // Sets ignore order and repeats: with a count of 2, "%2 of %1, %1" passes, while "%1
            // %3" fails for the missing 2 and the extra 3.
            std::set<int> distinct(placeholders.begin(), placeholders.end());
            std::set<int> expected;
            for (int i = 1; i <= wanted; ++i) expected.insert(i);
            EXPECT_EQ(distinct, expected) << where;

            // A line break would end a CSV record early, and it has no place in a file name.
            if (k.uses & (kFileName | kCsvField | kCsvHeader)) {
                EXPECT_FALSE(text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) << where;
            }
            if (k.uses & kFileName) {
                // A slash would split the name into folders and a null character ends a C string;
                // "." and ".." name directories.
                EXPECT_FALSE(text.contains(QLatin1Char('/')) || text.contains(QChar(0))) << where;
                EXPECT_NE(text, ".");
                EXPECT_NE(text, "..");
            }
            if (k.uses & kCsvField) {
                EXPECT_FALSE(text.contains(QLatin1Char(','))) << where;
            }
            if (k.uses & kCsvHeader) {
                const QStringList columns = text.split(QLatin1Char(','));
                // For a header, count is the number of columns: 3 needs a text like "a,b,c". The
                // header is split at commas, so a column title cannot contain one.
                EXPECT_EQ(columns.size(), k.count) << where;
                for (const QString& c : columns) EXPECT_FALSE(c.trimmed().isEmpty()) << where;
            }
            if (k.uses & kAddress) {
                const QUrl url(text, QUrl::StrictMode);
                EXPECT_TRUE(url.isValid() && (url.scheme() == "https" || url.scheme() == "http")) << where;
            }
        }
    }
}

TEST(TextTables, LookupScannerFindsLiteralKeys)
{
    // The sample covers a plain literal, a u prefix with spaces, and the "get" form with a
    // wrapper. The declaration at the end has no literal and must not be found, so five mentions
    // give four pairs.
    const auto found = LookupsIn(
        QStringLiteral("a = NSLanguageText::TitleText(\"ScanComplete\");\n"
                       "b = NSLanguageText::UiText( u\"AppName\" ); c = texts.getSavePCData(QStringLiteral(\"SMS\"));\n"
                       "d = DownloadPackageView(\"RunBt\"); static QString SavePCData(QAnyStringView key);\n"));
    const std::vector<std::pair<TextSection, QString>> expected = {{TextSection::Title, "ScanComplete"},
                                                                   {TextSection::Ui, "AppName"},
                                                                   {TextSection::SavePCData, "SMS"},
                                                                   {TextSection::DownloadPackageView, "RunBt"}};
    EXPECT_EQ(found, expected);
}

TEST(TextTables, EveryKeyTheSourcesLookUpIsListed)
{
    // Checked in one direction only: a listed key that no source looks up passes.
    std::set<std::pair<int, QString>> listed;
    for (const TextKey& k : TextKeys()) {
        listed.insert({static_cast<int>(k.section), QString::fromLatin1(k.key)});
    }
    // IOSR_SOURCE_DIR has to be a plain string literal, because QStringLiteral joins it to a
    // prefix at compile time.
    QDirIterator files(QStringLiteral(IOSR_SOURCE_DIR), {"*.h", "*.hpp", "*.cpp", "*.cc", "*.c"}, QDir::Files,
                       QDirIterator::Subdirectories);
    int scanned = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        // Stops at a file that cannot be opened, which would otherwise count as one without
        // lookups.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        ++scanned;
        for (const auto& [section, key] : LookupsIn(QString::fromUtf8(file.readAll()))) {
            EXPECT_TRUE(listed.count({static_cast<int>(section), key}))
                << file.fileName().toStdString() << " looks up " << TextSectionName(section) << "/" << key.toStdString()
                << ", which the key list lacks";
        }
    }
    // With a wrong directory the loop would run zero times and the test would pass without this.
    EXPECT_GT(scanned, 0);
}

TEST(TextTables, ShippedConfigurationIsReadable)
{
    QFile file(QStringLiteral(":/Configuration.plist"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The search is on raw bytes, so the configuration has to be an XML plist; the binary form has
    // no such tag.
    EXPECT_TRUE(file.readAll().contains("<key>Language</key>"));
}
