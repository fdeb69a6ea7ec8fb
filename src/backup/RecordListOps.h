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
    auto order = [&before](const T* a, const T* b) { return before(*a, *b); };
    // Lists often begin in order (rows read in order, others added behind them): the records after
    // that beginning are sorted alone and merged with it, the beginning's records first among
    // equals, which is the stable sort of the whole.
    const auto rest = std::is_sorted_until(records.begin(), records.end(), order);
    if (rest == records.end()) return;
    std::stable_sort(rest, records.end(), order);
    std::inplace_merge(records.begin(), rest, records.end(), order);
    for (size_t i = 0; i < records.size(); ++i) {
        records[i]->Prev = i ? records[i - 1] : nullptr;
        records[i]->Next = i + 1 < records.size() ? records[i + 1] : nullptr;
    }
    list.Head = records.front();
    list.Tail = records.back();
}

// Places the records of kept (in delivery order; kept ends empty) into the list: the list that
// adding them one by one would give, each in front of the first record that does not come strictly
// before it (before(a, b): a belongs strictly before b).
template <typename T, typename Before>
void PlaceOrdered(CRecordList<T>& list, std::vector<T*>& kept, Before before)
{
    if (kept.empty()) return;
    // The new records, last delivered first, in front of the old ones; a stable sort then gives
    // every tie the order of one-by-one insertion.
    CRecordList<T> merged;
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) merged.AddTail(*it);
    kept = std::vector<T*>();
    merged.Splice(list);
    list = std::move(merged);
    StableSortRecords(list, before);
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
        PlaceOrdered(List, kept, before);
    }

    // A record about to leave the list by the caller's hand: its key no longer counts.
    void Forget(const T& record) { Seen.erase(KeyOf(record)); }

    // Whether a record with that record's key is in the list.
    bool Contains(const T& record) const { return Seen.count(KeyOf(record)) != 0; }

private:
    CRecordList<T>& List;
    KeyFn KeyOf;
    std::unordered_set<Key, SKeyHash> Seen;
};

template <typename T, typename KeyFn>
CRecordMerger(CRecordList<T>&, KeyFn) -> CRecordMerger<T, KeyFn>;

// What CRecordMerger(list, key).AddOrdered(fresh, before) gives, for a merger used once: fresh
// (ends empty) loses each record whose key equals that of a record in the list or of one before
// it in fresh. Instead of a set node per key, the keys' hashes are sorted beside the records'
// places and keys are compared only where the hashes are equal: for a list of many records, a
// sixth of the memory the set held beside them. freshHashes[i] must be SKeyHash of
// key(*fresh[i]) (a caller may know parts of it already); the list's records are hashed here.
template <typename T, typename KeyFn, typename Before>
void MergeOrderedOnce(CRecordList<T>& list, std::vector<T*>& fresh, std::vector<size_t> freshHashes, KeyFn key,
                      Before before)
{
    // The list's records, then the fresh ones: a place's record is placed[place].
    std::vector<T*> placed;
    placed.reserve(static_cast<size_t>(list.Count) + fresh.size());
    for (T* p = list.GetHead(); p; p = p->Next) placed.push_back(p);
    const size_t old = placed.size();
    placed.insert(placed.end(), fresh.begin(), fresh.end());
    std::vector<std::pair<size_t, size_t>> byHash;  // (hash, place)
    byHash.reserve(placed.size());
    for (size_t i = 0; i < old; ++i) byHash.emplace_back(SKeyHash{}(key(*placed[i])), i);
    for (size_t i = 0; i < fresh.size(); ++i) byHash.emplace_back(freshHashes[i], old + i);
    freshHashes = std::vector<size_t>();
    std::sort(byHash.begin(), byHash.end());
    // Within a run of equal hashes, a fresh record goes when an earlier kept one has its key (one
    // left out had the key of an earlier kept one too).
    std::vector<size_t> keptOfRun;
    for (size_t run = 0; run < byHash.size();) {
        size_t end = run + 1;
        while (end < byHash.size() && byHash[end].first == byHash[run].first) ++end;
        if (end - run > 1) {
            keptOfRun.clear();
            for (size_t k = run; k < end; ++k) {
                const size_t place = byHash[k].second;
                bool repeat = false;
                if (place >= old) {
                    const auto mine = key(*placed[place]);
                    for (size_t other : keptOfRun)
                        if (key(*placed[other]) == mine) {
                            repeat = true;
                            break;
                        }
                }
                if (!repeat) keptOfRun.push_back(place);
                else {
                    delete placed[place];
                    placed[place] = nullptr;
                }
            }
        }
        run = end;
    }
    byHash = std::vector<std::pair<size_t, size_t>>();
    std::vector<T*> kept;
    kept.reserve(fresh.size());
    for (size_t i = old; i < placed.size(); ++i)
        if (placed[i]) kept.push_back(placed[i]);
    placed = std::vector<T*>();
    fresh = std::vector<T*>();
    PlaceOrdered(list, kept, before);
}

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
