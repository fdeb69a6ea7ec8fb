#include "FreedMemory.h"

#include <cstddef>

// jemalloc's control call where the program links jemalloc, else null.
extern "C" int mallctl(const char* name, void* oldp, size_t* oldlenp, void* newp, size_t newlen) __attribute__((weak));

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
