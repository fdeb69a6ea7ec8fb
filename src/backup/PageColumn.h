#pragma once
// Values and sets by page number for files that may be far larger than the pages they hold: a
// file of a few pages ahead of a hole of a terabyte (a sparse file) has billions of page numbers.
// Both keep their values in runs of pages, and a run in which every value is 0 takes no memory,
// nor does the table of a group of such runs: the memory follows the pages given a value, not
// the file's size.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A value per page (pages 0..size()-1), 0 until set. Runs of kRun values in groups of kGroup runs;
// only the runs holding a value other than 0 are made, and only the groups holding such a run.
template <typename T>
class CPageColumn {
public:
    static constexpr size_t kRun = 4096;
    static constexpr size_t kGroup = 1024;
    static constexpr size_t kGroupValues = kRun * kGroup;

    // size values, all 0.
    void Reset(size_t size)
    {
        Groups.clear();
        Groups.shrink_to_fit();
        Groups.resize((size + kGroupValues - 1) / kGroupValues);
        Size = size;
    }
    size_t size() const { return Size; }
    T operator[](size_t i) const
    {
        const T* run = RunOf(i);
        return run ? run[i % kRun] : T();
    }
    void Set(size_t i, T value)
    {
        std::unique_ptr<TRun[]>& group = Groups[i / kGroupValues];
        if (!group) {
            if (value == T()) return;
            group.reset(new TRun[kGroup]());
        }
        TRun& run = group[(i / kRun) % kGroup];
        if (!run) {
            if (value == T()) return;
            run.reset(new T[kRun]());
        }
        run[i % kRun] = value;
    }
    // The first index from i on (up to size()) that lies in a run made; size() when none. Every
    // value other than 0 lies in such a run: a loop over the values set steps over the rest.
    size_t NextInRun(size_t i) const
    {
        while (i < Size) {
            const std::unique_ptr<TRun[]>& group = Groups[i / kGroupValues];
            if (!group) {
                i = (i / kGroupValues + 1) * kGroupValues;
                continue;
            }
            if (group[(i / kRun) % kGroup]) return i;
            i = (i / kRun + 1) * kRun;
        }
        return Size;
    }
    bool operator==(const CPageColumn& other) const
    {
        if (Size != other.Size) return false;
        for (size_t i = 0; i < Size; i += kRun) {
            const T* a = RunOf(i);
            const T* b = other.RunOf(i);
            if (a == b) continue;  // (both all 0)
            for (size_t k = 0; k < kRun && i + k < Size; ++k)
                if ((a ? a[k] : T()) != (b ? b[k] : T())) return false;
        }
        return true;
    }

private:
    using TRun = std::unique_ptr<T[]>;
    const T* RunOf(size_t i) const
    {
        const std::unique_ptr<TRun[]>& group = Groups[i / kGroupValues];
        return group ? group[(i / kRun) % kGroup].get() : nullptr;
    }
    std::vector<std::unique_ptr<TRun[]>> Groups;
    size_t Size = 0;
};

// A set of page numbers (0..size()-1), a bit a page in words kept as a CPageColumn.
class CPageSet {
public:
    // size pages, none in the set.
    void Reset(uint64_t size) { Words.Reset(static_cast<size_t>(size / 64 + 1)); }
    bool Contains(uint64_t page) const { return (Words[static_cast<size_t>(page / 64)] >> (page % 64)) & 1; }
    // Adds page; whether it was in the set before.
    bool Insert(uint64_t page)
    {
        const auto w = static_cast<size_t>(page / 64);
        const uint64_t word = Words[w], bit = uint64_t(1) << (page % 64);
        if (word & bit) return true;
        Words.Set(w, word | bit);
        return false;
    }

private:
    CPageColumn<uint64_t> Words;
};
