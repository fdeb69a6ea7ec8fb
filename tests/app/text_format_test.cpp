#include "TextFormat.h"

#include <gtest/gtest.h>

TEST(TextFormat, FillsNumberedPlaceholdersOnce)
{
    struct Case {
        const char* pattern;
        QStringList args;
        const char* expected;
    };
    const Case cases[] = {
        {"%1 of %2 categories saved", {"3", "7"}, "3 of 7 categories saved"},
        {"已保存 %1/%2 个类别", {"3", "7"}, "已保存 3/7 个类别"},
        {"%2 before %1", {"a", "b"}, "b before a"},          // any order
        {"%1 and %1", {"x"}, "x and x"},                     // used twice
        {"no placeholders", {"unused"}, "no placeholders"},  // extra arguments are left out
        {"missing: [%2]", {"a"}, "missing: []"},             // missing argument is empty
        {"100%% done", {}, "100% done"},                     // "%%" is one "%"
        {"%@ %d %s %n %x %", {"a"}, "%@ %d %s %n %x %"},     // printf forms stay text
        {"%10", {"a"}, "a0"},                                // one digit only
        {"", {"a"}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatTextList(QString::fromUtf8(c.pattern), c.args), QString::fromUtf8(c.expected)) << c.pattern;
    }
}

TEST(TextFormat, ArgumentsAreNeverReadAsPatterns)
{
    // A folder name or record text holding "%2" or "%%" is inserted as it is.
    EXPECT_EQ(FormatText(QStringLiteral("Saved to %1 (%2)"), QStringLiteral("/tmp/%2%%x"), 5),
              QStringLiteral("Saved to /tmp/%2%%x (5)"));
    EXPECT_EQ(FormatText(QStringLiteral("%1"), QStringLiteral("%1%1")), QStringLiteral("%1%1"));
}

TEST(TextFormat, TakesNumbersAndTexts)
{
    EXPECT_EQ(FormatText(QStringLiteral("%1|%2|%3|%4"), 7, qint64(-12345678901), "utf-8 ü", QStringLiteral("q")),
              QStringLiteral("7|-12345678901|utf-8 ü|q"));
}

TEST(TextFormat, ListsPlaceholders)
{
    EXPECT_EQ(TextPlaceholders(QStringLiteral("%2 x %1 %% %1 %@")), (QList<int>{2, 1, 1}));
    EXPECT_TRUE(TextPlaceholders(QStringLiteral("100%% %d")).isEmpty());
}
