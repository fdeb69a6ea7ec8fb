#pragma once
// Bulk operations on record lists that keep the exact results of the one-by-one forms (walk the
// list for an equal record, walk it for the insertion place) in O(n log n) instead of O(n^2), and
// the one way new records are merged into a list.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "backup/CRecordList.h"

// Hash of a key tuple (or of any single hashable value).
struct SKeyHash {
    template <typename... Ts>
    size_t operator()(const std::tuple<Ts...>& t) const
    {
        size_t h = 0;
        std::apply([&h](const auto&... v) { ((h = Mix(h, std::hash<std::decay_t<decltype(v)>>{}(v))), ...); }, t);
        return h;
    }
    template <typename T>
    size_t operator()(const T& v) const
    {
        return std::hash<T>{}(v);
    }
    static size_t Mix(size_t h, size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }
};

// Reorders the list so that a record a stands before b whenever before(a, b); records neither of
// which comes before the other keep their order. This is the list that inserting the records one by
// one, in their present order, in front of the first record they come before (else at the tail)
// would give.
template <typename T, typename Before>
void StableSortRecords(CRecordList<T>& list, Before before)
{
    if (list.Count < 2) return;
    std::vector<T*> records;
    records.reserve(static_cast<size_t>(list.Count));
    for (T* p = list.GetHead(); p; p = p->Next) records.push_back(p);
    std::stable_sort(records.begin(), records.end(), [&before](const T* a, const T* b) { return before(*a, *b); });
    for (size_t i = 0; i < records.size(); ++i) {
        records[i]->Prev = i ? records[i - 1] : nullptr;
        records[i]->Next = i + 1 < records.size() ? records[i + 1] : nullptr;
    }
    list.Head = records.front();
    list.Tail = records.back();
}

// The one way new records join a category's list. A record whose key equals the key of one in
// the list (there when the merger was made, or merged since) is left out and deleted; the others
// take the place the category's order rule gives them, which is data of the category:
//   - Add(record, MERGE_AT_TAIL or MERGE_AT_HEAD): at the tail (a list in delivery order) or the
//     head (deleted records in front of live ones, the last delivered first);
//   - AddOrdered(fresh, before): the list that adding the records one by one would give, each in
//     front of the first record that does not come strictly before it (so among equals in order
//     the record delivered last stands first), but in O(n log n).
// key(record) returns a value with operator== and SKeyHash, usually a std::tuple of the fields
// that make two records the same (it may hold string_views into the records). The list must not
// change by other hands while the merger is in use.
enum EMergePlace { MERGE_AT_TAIL, MERGE_AT_HEAD };

template <typename T, typename KeyFn>
class CRecordMerger {
public:
    using Key = std::decay_t<std::invoke_result_t<KeyFn&, const T&>>;

    CRecordMerger(CRecordList<T>& list, KeyFn key) : List(list), KeyOf(std::move(key))
    {
        for (T* p = List.GetHead(); p; p = p->Next) Seen.insert(KeyOf(*p));
    }
    // The same with the keys of the list's records made already: seen holds those of every record
    // an Add may repeat (all of them, unless the caller knows which keys can come).
    CRecordMerger(CRecordList<T>& list, KeyFn key, std::unordered_set<Key, SKeyHash> seen)
        : List(list), KeyOf(std::move(key)), Seen(std::move(seen))
    {
    }

    // Takes the record: true when it joined the list; false when it repeats a record, which is
    // then deleted.
    bool Add(T* record, EMergePlace place = MERGE_AT_TAIL)
    {
        if (!Seen.insert(KeyOf(*record)).second) {
            delete record;
            return false;
        }
        if (place == MERGE_AT_HEAD) List.AddHead(record);
        else List.AddTail(record);
        return true;
    }

    // Takes the records of fresh (in delivery order; fresh ends empty) into their ordered places;
    // before(a, b): a belongs strictly before b.
    template <typename Before>
    void AddOrdered(std::vector<T*>& fresh, Before before)
    {
        std::vector<T*> kept;
        kept.reserve(fresh.size());
        for (T* r : fresh) {
            if (Seen.insert(KeyOf(*r)).second) kept.push_back(r);
            else delete r;
        }
        fresh.clear();
        if (kept.empty()) return;
        // The new records, last delivered first, in front of the old ones; a stable sort then gives
        // every tie the order of one-by-one insertion.
        CRecordList<T> merged;
        for (auto it = kept.rbegin(); it != kept.rend(); ++it) merged.AddTail(*it);
        merged.Splice(List);
        List = std::move(merged);
        StableSortRecords(List, before);
    }

    // Whether a record with that record's key is in the list.
    bool Contains(const T& record) const { return Seen.count(KeyOf(record)) != 0; }

private:
    CRecordList<T>& List;
    KeyFn KeyOf;
    std::unordered_set<Key, SKeyHash> Seen;
};

template <typename T, typename KeyFn>
CRecordMerger(CRecordList<T>&, KeyFn) -> CRecordMerger<T, KeyFn>;

// The order rule most categories keep: deleted records before live ones, newest first within each
// (by the member `time`).
template <typename T, typename Time>
auto DeletedFirstNewestFirst(Time T::*time)
{
    return [time](const T& a, const T& b) {
        if (a.Deleted != b.Deleted) return a.Deleted;
        return a.*time > b.*time;
    };
}
