#pragma once
// What the allocator keeps of the memory a program frees. Where the program runs on jemalloc each
// call tells it so; elsewhere (the sanitizer builds, on the C library's allocator) they do nothing.

#include <cstddef>

// This thread keeps no freed blocks of its own from now on.
void StopThreadCache();

// The blocks this thread's cache holds go back to the arena, and every page of the arenas that
// holds no block goes back to the system now instead of after the decay time: for a phase that
// freed much of what it allocated, before one that allocates as much in other sizes (the pages
// left would otherwise stay beside the new ones).
void ReleaseFreedPages();

// While one lives, a text of BYTES that this thread makes, one a scan delivers and holds until its
// results go, comes from an arena of its own in small pages when it is a large block (16 KiB and
// more): it holds the pages its bytes touch. In the heap's huge pages a large block holds its size
// rounded up to the next size class, and a page more, all resident. (Only the text itself should
// be made under it: what is freed there again faults in page by page.)
class CDeliveredText {
public:
    explicit CDeliveredText(size_t bytes);
    ~CDeliveredText();
    CDeliveredText(const CDeliveredText&) = delete;
    CDeliveredText& operator=(const CDeliveredText&) = delete;

private:
    unsigned Previous = 0;  // this thread's arena before, when it was changed
    bool Changed = false;
};
