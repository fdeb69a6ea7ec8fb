// Dates of the phone's databases: live values of either storage class, carved values in their
// window (to now, or far ahead for items that lie in the future), and values no date can have.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <climits>
#include <ctime>

#include "ColumnRules.h"
#include "LiveValues.h"

namespace {

constexpr int64_t kEpoch = 978307200;

TEST(Dates, LiveValuesOfEveryStorageClass)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT 600000000, 600000000.9, -600000000.9, NULL, '600000000', x'01', 0, 0.4, "
                                 "9223372036854775807, 1e300, -1e300",
                                 -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // Reals are rounded down: -600000000.9 lies in the second that starts at -600000001.
    const int64_t want[] = {600000000 + kEpoch, 600000000 + kEpoch, -600000001 + kEpoch, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(LiveAppleDate(st, i), want[i]) << "column " << i;
    std::string text = "x";
    EXPECT_TRUE(LiveText(st, 3, text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(LiveText(st, 4, text));
    EXPECT_EQ(text, "600000000");
    EXPECT_FALSE(LiveText(st, 0, text));
    sqlite3_finalize(st);
    sqlite3_close(db);
}

TEST(Dates, CarvedWindowEndsNowOrFarAhead)
{
    const int64_t now = static_cast<int64_t>(std::time(nullptr)) - kEpoch;  // seconds since 2001
    const struct {
        int64_t value;
        int64_t future;
        bool ok;
    } cases[] = {
        {600, 0, true},
        {now - 10, 0, true},
        {now + 3600, 0, false},
        {now + 3600, kFutureDateWindow, true},
        {now + 49 * 31557600LL, kFutureDateWindow, true},
        {now + 51 * 31557600LL, kFutureDateWindow, false},
        {-28800, kFutureDateWindow, true},  // 2001-01-01 00:00 at UTC+8
        {-28801, kFutureDateWindow, false},
        {-kEpoch, kFutureDateWindow, false},  // converts to 0
        {INT64_MAX, kFutureDateWindow, false},
        {INT64_MAX - kEpoch + 1, 0, false},
        {INT64_MIN, kFutureDateWindow, false},
    };
    for (const auto& c : cases) {
        int64_t v = c.value;
        EXPECT_EQ(ConvertCarvedAppleDate(v, c.future), c.ok) << c.value << " future " << c.future;
        EXPECT_EQ(v, c.ok ? c.value + kEpoch : c.value);
        // The same through a column rule.
        int64_t r = c.value;
        std::string text;
        EXPECT_EQ(ApplyColumnRule(RuleAppleDate("d", KINDS_NUMBER, c.future), KIND_INT64, r, text), c.ok);
    }
}

}  // namespace
