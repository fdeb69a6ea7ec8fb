// Values and sets by page number over the largest page numbers a file may have: values set far
// apart read back, every other page reads 0, a walk over the values set steps over the pages no
// value was given, and comparisons see every value.

#include <gtest/gtest.h>

#include <vector>

#include "PageColumn.h"

namespace {

constexpr size_t kPages = size_t(1) << 32;  // past the largest page number of a file
constexpr size_t kRun = CPageColumn<uint32_t>::kRun;
constexpr size_t kGroup = CPageColumn<uint32_t>::kGroupValues;

// Pages at the edges of runs and groups, far apart, ascending.
const std::vector<size_t> kSet = {0, 1, kRun - 1, kRun, kGroup - 1, kGroup, 3 * kGroup + 17, kPages - 1};

}  // namespace

TEST(PageColumn, ValuesFarApartReadBackAndAWalkStepsOverTheRest)
{
    CPageColumn<uint32_t> column;
    column.Reset(kPages);
    for (size_t i = 0; i < kSet.size(); ++i) column.Set(kSet[i], static_cast<uint32_t>(i + 1));
    column.Set(5 * kGroup, 0);  // a 0 makes no run
    for (size_t i = 0; i < kSet.size(); ++i) {
        SCOPED_TRACE(kSet[i]);
        EXPECT_EQ(column[kSet[i]], i + 1);
        if (kSet[i] + 2 < kPages) {
            EXPECT_EQ(column[kSet[i] + 2], 0u);
        }
    }
    EXPECT_EQ(column[2 * kGroup], 0u);
    std::vector<size_t> found;
    size_t visited = 0;
    for (size_t i = column.NextInRun(0); i < column.size(); i = column.NextInRun(i + 1)) {
        ++visited;
        if (column[i] != 0) found.push_back(i);
    }
    EXPECT_EQ(found, kSet);
    EXPECT_LE(visited, 6 * kRun);  // the runs of the values set only

    CPageColumn<uint32_t> same;
    same.Reset(kPages);
    for (size_t i = kSet.size(); i-- > 0;) same.Set(kSet[i], static_cast<uint32_t>(i + 1));
    EXPECT_TRUE(same == column);
    same.Set(kPages - 2, 9);
    EXPECT_FALSE(same == column);
    same.Set(kPages - 2, 0);
    EXPECT_TRUE(same == column);
    same.Set(kSet[3], 0);
    EXPECT_FALSE(same == column);
}

TEST(PageColumn, APageSetTellsThePagesInsertedBefore)
{
    CPageSet set;
    set.Reset(kPages - 1);
    for (size_t page : kSet) {
        SCOPED_TRACE(page);
        EXPECT_FALSE(set.Contains(page));
        EXPECT_FALSE(set.Insert(page));
        EXPECT_TRUE(set.Insert(page));
        EXPECT_TRUE(set.Contains(page));
    }
    EXPECT_FALSE(set.Contains(2));
    EXPECT_FALSE(set.Contains(kPages - 2));
    set.Reset(kPages - 1);
    EXPECT_FALSE(set.Contains(kSet[5]));
}
