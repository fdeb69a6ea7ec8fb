#pragma once
// Bulk operations on record lists that keep the exact results of the one-by-one forms (walk the
// list for an equal record, walk it for the insertion place) in O(n log n) instead of O(n^2).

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

// Appends records to the tail of a list, leaving out every record whose key equals the key of one
// already in the list (those there when the appender was made and those it appended since).
// key(record) returns a value with operator== and SKeyHash, usually a std::tuple of the fields
// that make two records the same. The list must not change by other hands while the appender is
// in use.
template <typename T, typename KeyFn>
class CUniqueAppender {
public:
    using Key = std::decay_t<std::invoke_result_t<KeyFn&, const T&>>;

    CUniqueAppender(CRecordList<T>& list, KeyFn key) : List(list), KeyOf(std::move(key))
    {
        for (T* p = List.GetHead(); p; p = p->Next) Seen.insert(KeyOf(*p));
    }

    // Takes the record: true when it was appended; false when it repeats a record, which is then
    // deleted.
    bool Add(T* record)
    {
        if (!Seen.insert(KeyOf(*record)).second) {
            delete record;
            return false;
        }
        List.AddTail(record);
        return true;
    }

    // Whether a record with that record's key is in the list.
    bool Contains(const T& record) const { return Seen.count(KeyOf(record)) != 0; }

private:
    CRecordList<T>& List;
    KeyFn KeyOf;
    std::unordered_set<Key, SKeyHash> Seen;
};

template <typename T, typename KeyFn>
CUniqueAppender(CRecordList<T>&, KeyFn) -> CUniqueAppender<T, KeyFn>;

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
