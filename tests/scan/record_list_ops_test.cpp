// Bulk de-duplication and ordering of record lists give what the one-by-one forms give.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <utility>
#include <vector>

#include "CSMS.h"
#include "RecordListOps.h"
#include "WorkTime.h"

namespace {

SSMSItem* Item(bool deleted, int64_t date, const char* text, bool fromMe = false)
{
    auto* m = new SSMSItem;
    m->Deleted = deleted;
    m->Date = date;
    m->Text = text;
    m->FromMe = fromMe;
    return m;
}

std::vector<std::string> Texts(const CRecordList<SSMSItem>& list)
{
    std::vector<std::string> out;
    for (const SSMSItem* p = list.GetHead(); p; p = p->Next) out.push_back(p->Text);
    return out;
}

auto MessageKey = [](const SSMSItem& m) { return std::make_tuple(m.FromMe, m.Date, m.Text); };

TEST(RecordListOps, UniqueAppenderSkipsRecordsEqualToOnesAlreadyThere)
{
    CRecordList<SSMSItem> list;
    list.AddTail(Item(false, 10, "a"));
    CRecordMerger add(list, MessageKey);
    EXPECT_FALSE(add.Add(Item(true, 10, "a")));  // Deleted is not part of the key
    EXPECT_TRUE(add.Add(Item(false, 10, "a", true)));
    EXPECT_TRUE(add.Add(Item(false, 11, "a")));
    EXPECT_FALSE(add.Add(Item(false, 11, "a")));
    EXPECT_TRUE(add.Add(Item(false, 10, "b")));
    EXPECT_EQ(list.Count, 4);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"a", "a", "a", "b"}));
    EXPECT_EQ(list.Tail->Prev->Date, 11);
}

TEST(RecordListOps, MergerPlacesRecordsAsTheCategoryRuleSays)
{
    // Deleted records at the head (the last delivered first), live ones at the tail, then records
    // in their ordered places; a record equal to one merged in any of these ways is left out.
    CRecordList<SSMSItem> list;
    list.AddTail(Item(false, 5, "old"));
    CRecordMerger merge(list, MessageKey);
    for (SSMSItem* m : {Item(true, 1, "d1"), Item(false, 2, "l1"), Item(true, 3, "d2"), Item(false, 4, "l2")})
        merge.Add(m, m->Deleted ? MERGE_AT_HEAD : MERGE_AT_TAIL);
    EXPECT_FALSE(merge.Add(Item(true, 2, "l1"), MERGE_AT_HEAD));
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"d2", "d1", "old", "l1", "l2"}));

    std::vector<SSMSItem*> fresh{Item(false, 9, "new"), Item(true, 3, "d2"), Item(true, 7, "d3")};
    merge.AddOrdered(fresh, DeletedFirstNewestFirst(&SSMSItem::Date));
    EXPECT_TRUE(fresh.empty());
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"d3", "d2", "d1", "new", "old", "l2", "l1"}));
    EXPECT_TRUE(merge.Contains(*list.GetHead()));
    int back = 0;
    for (const SSMSItem* p = list.Tail; p; p = p->Prev) ++back;
    EXPECT_EQ(back, list.Count);
}

// The one-by-one form: insert in front of the first record the new one comes before.
template <typename Before>
void InsertOneByOne(CRecordList<SSMSItem>& list, SSMSItem* record, Before before)
{
    SSMSItem* p = list.GetHead();
    while (p && !before(*record, *p)) p = p->Next;
    list.InsertBefore(record, p);
}

TEST(RecordListOps, StableSortMatchesOneByOneInsertion)
{
    // Deleted first, then by date, latest first; equal ones keep their order.
    auto before = [](const SSMSItem& a, const SSMSItem& b) {
        if (a.Deleted != b.Deleted) return a.Deleted;
        return a.Date > b.Date;
    };
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        CRecordList<SSMSItem> sorted, reference;
        const int n = 1 + static_cast<int>(rng() % 200);
        std::vector<std::pair<bool, int64_t>> keys;
        for (int i = 0; i < n; ++i) keys.emplace_back(rng() % 3 == 0, static_cast<int64_t>(rng() % 20));
        // From round 20 on, the list begins in order (all of it in some rounds), as a list of rows
        // read in order with rows added behind them does; ties run across the two parts.
        if (round >= 20) {
            const size_t ordered = round % 4 == 0 ? keys.size() : rng() % keys.size();
            std::stable_sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(ordered),
                             [](const auto& a, const auto& b) {
                                 if (a.first != b.first) return a.first;
                                 return a.second > b.second;
                             });
        }
        for (int i = 0; i < n; ++i) {
            const auto [deleted, date] = keys[static_cast<size_t>(i)];
            const std::string text = std::to_string(i);
            sorted.AddTail(Item(deleted, date, text.c_str()));
            InsertOneByOne(reference, Item(deleted, date, text.c_str()), before);
        }
        StableSortRecords(sorted, before);
        ASSERT_EQ(Texts(sorted), Texts(reference));
        ASSERT_EQ(sorted.Count, n);
        // Links hold both ways.
        const SSMSItem* last = nullptr;
        for (const SSMSItem* p = sorted.GetHead(); p; p = p->Next) {
            ASSERT_EQ(p->Prev, last);
            last = p;
        }
        ASSERT_EQ(sorted.Tail, last);
    }
}

// A key whose hashes are equal for many keys that differ: the date's residue modulo 3.
struct SCoarseKey {
    int64_t Date;
    std::string_view Text;  // the text up to '#', the rest names the record
    bool operator==(const SCoarseKey& other) const { return Date == other.Date && Text == other.Text; }
};

}  // namespace

template <>
struct std::hash<SCoarseKey> {
    size_t operator()(const SCoarseKey& k) const noexcept { return static_cast<size_t>(k.Date % 3); }
};

namespace {

TEST(RecordListOps, MergeOnceKeepsWhatTheMergerKeeps)
{
    // Records repeating one in the list, one before them in fresh, or both, among others whose
    // hashes are equal: the one-time merge keeps and places what a merger's AddOrdered does, and
    // frees the rest (the list's own repeats stay).
    auto key = [](const SSMSItem& m) {
        return SCoarseKey{m.Date, std::string_view(m.Text).substr(0, m.Text.find('#'))};
    };
    const auto before = DeletedFirstNewestFirst(&SSMSItem::Date);
    std::mt19937 rng(11);
    for (int round = 0; round < 60; ++round) {
        const int old = static_cast<int>(rng() % 12);
        const int added = static_cast<int>(rng() % 40);
        const int keys = 1 + static_cast<int>(rng() % 10);
        auto make = [&](int id) {
            const int k = static_cast<int>(rng() % static_cast<unsigned>(keys));
            const std::string text = "k" + std::to_string(rng() % 2) + "#" + std::to_string(id);
            return Item(rng() % 3 == 0, k, text.c_str());
        };
        CRecordList<SSMSItem> reference, merged;
        std::vector<SSMSItem*> freshReference, fresh;
        for (int i = 0; i < old + added; ++i) {
            SSMSItem* m = make(i);
            SSMSItem* copy = Item(m->Deleted, m->Date, m->Text.c_str());
            if (i < old) {
                reference.AddTail(m);
                merged.AddTail(copy);
            } else {
                freshReference.push_back(m);
                fresh.push_back(copy);
            }
        }
        std::vector<size_t> hashes;
        for (const SSMSItem* m : fresh) hashes.push_back(SKeyHash{}(key(*m)));
        CRecordMerger(reference, key).AddOrdered(freshReference, before);
        MergeOrderedOnce(merged, fresh, std::move(hashes), key, before);
        EXPECT_TRUE(fresh.empty());
        ASSERT_EQ(Texts(merged), Texts(reference)) << "round " << round;
        ASSERT_EQ(merged.Count, reference.Count);
        const SSMSItem* last = nullptr;
        for (const SSMSItem* p = merged.GetHead(); p; p = p->Next) {
            ASSERT_EQ(p->Prev, last);
            last = p;
        }
        ASSERT_EQ(merged.Tail, last);
    }
}

TEST(RecordListOps, LargeListsStayFast)
{
    // Both operations are O(n log n): a walk of the list per record (O(n^2), some 10^10 steps at
    // this size) would take minutes, far past the bound.
    constexpr int kUnique = 200000;
    const work_time::Meter work;
    CRecordList<SSMSItem> list;
    CRecordMerger add(list, MessageKey);
    for (int i = 0; i < 2 * kUnique; ++i) add.Add(Item(i % 2, i % kUnique, "same"));
    EXPECT_EQ(list.Count, kUnique);
    StableSortRecords(list, [](const SSMSItem& a, const SSMSItem& b) { return a.Date > b.Date; });
    EXPECT_LT(work.Seconds(), work_time::Meter::Bound(10));
    EXPECT_EQ(list.GetHead()->Date, kUnique - 1);
    EXPECT_EQ(list.Tail->Date, 0);
}

}  // namespace
