#pragma once
// Delivery of new result records into an engine list that is kept in order: records equal to one
// already there are left out, and the others take their ordered places.
//
// The result is the list that delivering the records one by one would give, each skipped when an
// equal record is there and otherwise inserted in front of the first record that does not come
// strictly before it (so among equals in order the record delivered last stands first), but in
// O(n log n).

#include <tuple>
#include <unordered_set>
#include <vector>

#include "backup/RecordListOps.h"
#include "backup/CRecordList.h"

// fresh: new records in delivery order (owned by the call: each ends in the list or is deleted).
// key(record): a tuple of the fields that make two records equal (may hold string_views into the
// records). before(a, b): a belongs strictly before b.
template <typename T, typename KeyFn, typename Before>
void DeliverOrdered(CRecordList<T>& list, std::vector<T*>& fresh, KeyFn key, Before before)
{
    using Key = std::decay_t<std::invoke_result_t<KeyFn&, const T&>>;
    std::unordered_set<Key, SKeyHash> seen;
    for (T* p = list.GetHead(); p; p = p->Next) seen.insert(key(*p));
    std::vector<T*> kept;
    kept.reserve(fresh.size());
    for (T* r : fresh) {
        if (seen.insert(key(*r)).second) kept.push_back(r);
        else delete r;
    }
    fresh.clear();
    if (kept.empty()) return;
    // The new records, last delivered first, in front of the old ones; a stable sort then gives
    // every tie the order of one-by-one insertion.
    CRecordList<T> merged;
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) merged.AddTail(*it);
    merged.Splice(list);
    list = std::move(merged);
    StableSortRecords(list, before);
}
