#include "ScanResults.h"

// Every list frees its records (CRecordList); no record's destructor follows a link into another
// list (partners, rooms and contacts are not owned), so the order of the objects does not matter.
// They go in the reverse order of their making all the same.
CScanResults::~CScanResults()
{
    for (auto it = Held.rbegin(); it != Held.rend(); ++it) it->Free(it->Object);
}

const void* CScanResults::Find(const void* key) const
{
    std::lock_guard<std::mutex> hold(Lock);
    for (const SHeld& h : Held)
        if (h.Key == key) return h.Object;
    return nullptr;
}

void* CScanResults::FindOrAdd(const void* key, void* (*make)(), void (*free)(void*))
{
    std::lock_guard<std::mutex> hold(Lock);
    for (const SHeld& h : Held)
        if (h.Key == key) return h.Object;
    Held.reserve(Held.size() + 1);  // so that the push below cannot throw once the object is made
    void* object = make();
    Held.push_back({key, object, free});
    return object;
}
