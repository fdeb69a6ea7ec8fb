#include "FreedMemory.h"

#include <cstddef>

// jemalloc's control calls where the program links jemalloc, else null.
extern "C" int mallctl(const char* name, void* oldp, size_t* oldlenp, void* newp, size_t newlen) __attribute__((weak));
extern "C" int mallctlnametomib(const char* name, size_t* mibp, size_t* miblenp) __attribute__((weak));
extern "C" int mallctlbymib(const size_t* mib, size_t miblen, void* oldp, size_t* oldlenp, void* newp, size_t newlen)
    __attribute__((weak));

void StopThreadCache()
{
    if (!mallctl) return;
    bool off = false;
    mallctl("thread.tcache.enabled", nullptr, nullptr, &off, sizeof off);
}

void ReleaseFreedPages()
{
    if (!mallctl) return;
    mallctl("thread.tcache.flush", nullptr, nullptr, nullptr, 0);
    // 4096 (MALLCTL_ARENAS_ALL) names every arena.
    mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
}

namespace {

// The arena of the delivered texts, made when the first is: with the allocator's own hooks, so in
// small pages (the hooks of src/allocator/HugePages.c, set on the arenas made before the program
// starts, mark theirs for huge pages). Index 0 where it cannot be made.
struct STextArena {
    unsigned Index = 0;
    size_t ThreadArena[2] = {};  // the control "thread.arena", looked up once
};

const STextArena& TextArena()
{
    static const STextArena arena = [] {
        STextArena a;
        unsigned index = 0;
        size_t size = sizeof index, length = 2;
        if (mallctlnametomib && mallctlbymib && mallctlnametomib("thread.arena", a.ThreadArena, &length) == 0 &&
            length == 2 && mallctl("arenas.create", &index, &size, nullptr, 0) == 0)
            a.Index = index;
        return a;
    }();
    return arena;
}

}  // namespace

CDeliveredText::CDeliveredText(size_t bytes)
{
    // Blocks above jemalloc's largest small size (14 KiB) are large ones; a text's holds its NUL too.
    constexpr size_t kSmallMax = size_t(14) << 10;
    if (!mallctl || bytes + 1 <= kSmallMax) return;
    const STextArena& texts = TextArena();
    unsigned index = texts.Index;
    size_t size = sizeof Previous;
    Changed = index != 0 && mallctlbymib(texts.ThreadArena, 2, &Previous, &size, &index, sizeof index) == 0;
}

CDeliveredText::~CDeliveredText()
{
    if (Changed) mallctlbymib(TextArena().ThreadArena, 2, nullptr, nullptr, &Previous, sizeof Previous);
}
