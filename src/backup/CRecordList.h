#pragma once
// The one list type of the reading side: a doubly linked list whose links live in the records.
//
// A record type kept in a list carries two links, `Prev` and `Next`, pointing to its own type.
// The list owns its records: the code that fills it creates each record with `new`, and from then
// on only RemoveAll, RemoveAt with deletion, or the list's destructor destroy it. Destroying a
// record runs its destructor, which releases what it owns (its strings and any nested list).

#include <cstdint>

template <typename T>
class CRecordList {
public:
    T* Head = nullptr;
    T* Tail = nullptr;
    int32_t Count = 0;

    CRecordList() = default;
    ~CRecordList() { RemoveAll(); }

    CRecordList(const CRecordList&) = delete;
    CRecordList& operator=(const CRecordList&) = delete;

    CRecordList(CRecordList&& other) noexcept : Head(other.Head), Tail(other.Tail), Count(other.Count)
    {
        other.Head = other.Tail = nullptr;
        other.Count = 0;
    }
    CRecordList& operator=(CRecordList&& other) noexcept
    {
        if (this != &other) {
            RemoveAll();
            Head = other.Head;
            Tail = other.Tail;
            Count = other.Count;
            other.Head = other.Tail = nullptr;
            other.Count = 0;
        }
        return *this;
    }

    T* GetHead() const { return Head; }

    T* GetAt(int32_t index) const
    {
        if (index < 0 || index >= Count) return nullptr;
        T* p = Head;
        while (p && index-- > 0) p = p->Next;
        return p;
    }

    T* AddHead(T* record)
    {
        record->Prev = nullptr;
        record->Next = Head;
        if (Head) Head->Prev = record;
        else Tail = record;
        Head = record;
        ++Count;
        return record;
    }

    T* AddTail(T* record)
    {
        record->Next = nullptr;
        record->Prev = Tail;
        if (Tail) Tail->Next = record;
        else Head = record;
        Tail = record;
        ++Count;
        return record;
    }

    // Links the record so that it then stands at index. An index below 0 or above Count leaves
    // the list unchanged and the record with the caller; the result tells which happened.
    bool InsertAt(T* record, int32_t index)
    {
        if (index < 0 || index > Count) return false;
        if (index == 0) {
            AddHead(record);
            return true;
        }
        if (index == Count) {
            AddTail(record);
            return true;
        }
        InsertBefore(record, GetAt(index));
        return true;
    }

    // Links record in front of p, which must be linked in this list (null p appends).
    T* InsertBefore(T* record, T* p)
    {
        if (!p) return AddTail(record);
        if (p == Head) return AddHead(record);
        record->Prev = p->Prev;
        record->Next = p;
        p->Prev->Next = record;
        p->Prev = record;
        ++Count;
        return record;
    }

    // Links record behind p, which must be linked in this list (null p prepends).
    T* InsertAfter(T* record, T* p)
    {
        if (!p) return AddHead(record);
        if (p == Tail) return AddTail(record);
        return InsertBefore(record, p->Next);
    }

    // Unlinks the record (which must be linked in this list), destroys it when deleteIt is set,
    // and returns the record that followed it.
    T* RemoveAt(T* record, bool deleteIt)
    {
        if (!record) return nullptr;
        T* next = record->Next;
        if (record->Prev) record->Prev->Next = record->Next;
        if (record->Next) record->Next->Prev = record->Prev;
        if (record == Head) Head = record->Next;
        if (record == Tail) Tail = record->Prev;
        record->Prev = record->Next = nullptr;
        if (deleteIt) delete record;
        --Count;
        return next;
    }

    void RemoveAll()
    {
        while (Head) {
            T* p = Head;
            Head = p->Next;
            delete p;
        }
        Tail = nullptr;
        Count = 0;
    }

    // Hands every record of other over to the tail of this list, in order; other ends empty.
    void Splice(CRecordList& other)
    {
        if (!other.Head) return;
        if (Tail) {
            Tail->Next = other.Head;
            other.Head->Prev = Tail;
        } else {
            Head = other.Head;
        }
        Tail = other.Tail;
        Count += other.Count;
        other.Head = other.Tail = nullptr;
        other.Count = 0;
    }

    bool IsEmpty() const { return Head == nullptr; }
};

// What a list looked like when an index over it was built: the index is stale once the list's
// head, tail or count differ.
struct SListStamp {
    const void* Head = nullptr;
    const void* Tail = nullptr;
    int32_t Count = -1;
    bool operator==(const SListStamp&) const = default;

    template <typename T>
    static SListStamp Of(const CRecordList<T>& list)
    {
        return {list.Head, list.Tail, list.Count};
    }
};
