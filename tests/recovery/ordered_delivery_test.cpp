// Ordered delivery into an engine list gives exactly the list of one-by-one delivery: skip a
// record equal to one there, else insert it in front of the first record it does not follow.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "recovery/CCalendar.h"
#include "backup/RecordListOps.h"

namespace {

auto Key(const SCalendar& e) { return std::make_tuple(e.StartTime, std::string_view(e.Title)); }
bool Before(const SCalendar& a, const SCalendar& b)
{
    if (a.Deleted != b.Deleted) return a.Deleted;
    return a.StartTime > b.StartTime;
}

// The one-by-one form.
void DeliverOneByOne(CRecordList<SCalendar>& list, const SCalendar& e)
{
    int index = 0;
    for (SCalendar* p = list.GetHead(); p; p = p->Next) {
        if (Key(*p) == Key(e)) return;
        if (Before(*p, e)) ++index;
    }
    list.InsertAt(new SCalendar(e), index);
}

std::vector<std::string> Names(const CRecordList<SCalendar>& list)
{
    std::vector<std::string> v;
    for (SCalendar* p = list.GetHead(); p; p = p->Next)
        v.push_back((p->Deleted ? "d:" : "l:") + p->Title + "@" + std::to_string(p->StartTime));
    return v;
}

TEST(OrderedDelivery, SameListAsOneByOneDelivery)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        CRecordList<SCalendar> fast, slow;
        // A list from an earlier run, then a run's records; few distinct values, so that equal
        // records and equal times are common.
        for (int batch = 0; batch < 2; ++batch) {
            std::vector<SCalendar*> fresh;
            const int n = static_cast<int>(rng() % 12);
            for (int i = 0; i < n; ++i) {
                SCalendar e;
                e.Deleted = rng() % 2;
                e.StartTime = rng() % 4;
                e.Title = std::string(1, static_cast<char>('a' + rng() % 3));
                e.Content = std::to_string(i);  // not compared: the first delivered stays
                DeliverOneByOne(slow, e);
                fresh.push_back(new SCalendar(e));
            }
            CRecordMerger(fast, [](const SCalendar& e) {
                return Key(e);
            }).AddOrdered(fresh, DeletedFirstNewestFirst(&SCalendar::StartTime));
            EXPECT_TRUE(fresh.empty());
            ASSERT_EQ(Names(fast), Names(slow));
            for (SCalendar *a = fast.GetHead(), *b = slow.GetHead(); a && b; a = a->Next, b = b->Next)
                EXPECT_EQ(a->Content, b->Content);
        }
        // Links stay consistent both ways.
        int count = 0;
        for (SCalendar* p = fast.Tail; p; p = p->Prev) ++count;
        EXPECT_EQ(count, fast.Count);
    }
}

}  // namespace
