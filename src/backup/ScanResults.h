#pragma once
// Where a scan's records go: the store of a scan's result lists, keyed by record type, and of
// whatever else the categories keep beside their lists (the lookups the later categories make over
// the earlier ones' records). The category parsers append to the list of their record type and
// may merge into it; the scan engine keeps the store and delivers each list once its category is
// done. The store knows no category: a record type is declared beside the parser that makes it.
//
// Lists of one record type are told apart by a slot number (the media lists by their category's
// code); a type with one list uses slot 0. Each object is made empty at its first use and lives as
// long as the store. Any thread may look an object up; filling and reading a list is the business
// of the category that owns it.

#include <mutex>
#include <type_traits>
#include <vector>

#include "backup/CRecordList.h"

class CScanResults {
public:
    CScanResults() = default;
    ~CScanResults();
    CScanResults(const CScanResults&) = delete;
    CScanResults& operator=(const CScanResults&) = delete;

    // The store's object of type T in that slot, made with T{} at the first call.
    template <typename T, int Slot = 0>
    T& Get()
    {
        static_assert(std::is_default_constructible_v<T>);
        return *static_cast<T*>(FindOrAdd(
            &kKey<T, Slot>, [] { return static_cast<void*>(new T()); },
            [](void* object) { delete static_cast<T*>(object); }));
    }
    // The same when it was ever made; null otherwise.
    template <typename T, int Slot = 0>
    const T* Find() const
    {
        return static_cast<const T*>(Find(&kKey<T, Slot>));
    }

    // The list of the records of that type (and slot).
    template <typename Record, int Slot = 0>
    CRecordList<Record>& Records()
    {
        return Get<CRecordList<Record>, Slot>();
    }
    // The head of that list; null while it is empty or was never made.
    template <typename Record, int Slot = 0>
    Record* First() const
    {
        const CRecordList<Record>* list = Find<CRecordList<Record>, Slot>();
        return list ? list->GetHead() : nullptr;
    }

private:
    // One address per type and slot, the same in every library of the program.
    template <typename T, int Slot>
    static constexpr char kKey = 0;

    struct SHeld {
        const void* Key;
        void* Object;
        void (*Free)(void*);
    };
    const void* Find(const void* key) const;
    void* FindOrAdd(const void* key, void* (*make)(), void (*free)(void*));

    mutable std::mutex Lock;
    std::vector<SHeld> Held;  // in the order made
};

// Names one list of the store, as the category table does: its record type and slot.
template <typename Record, int Slot = 0>
struct SListOf {
    using RecordType = Record;
    static CRecordList<Record>& In(CScanResults& results) { return results.Records<Record, Slot>(); }
    static Record* FirstIn(const CScanResults& results) { return results.First<Record, Slot>(); }
};
