/* The heap in transparent huge pages, the allocator's own tables not.
 *
 * The system marks memory for huge pages only where a program asks for them (madvise). jemalloc's
 * thp:always asks for every mapping it makes, its own tables included, and those are sparse: the
 * page map takes one more leaf whenever the heap reaches into a new gigabyte of the address space,
 * a few kilobytes in use that cost a whole 2 MB huge page, in about one scan in ten depending on
 * where address randomisation put the heap. So the settings leave huge pages to the system
 * (thp:default, metadata_thp:disabled), and the hooks below ask for them on the heap's mappings
 * only: they map as the allocator's own hooks do and mark the heap's mappings, as thp:always does.
 * They start each heap mapping of 2 MB or more on a huge page, which the allocator does not: the
 * system then backs more of the heap with huge pages and takes fewer faults.
 *
 * The allocator maps its tables in blocks aligned to a huge page, and grows the heap in mappings
 * aligned to a page (it keeps what it mapped, opt.retain, so every growth of the heap goes through
 * the hook with page alignment); the hook tells them apart by that. The hooks are set on arena 0
 * before main, and on the arena jemalloc keeps for blocks of oversize_threshold bytes and more,
 * which is made here for that. The heap's first mapping (2 MB, which the libraries' start-up
 * begins to fill before this runs) stays in small pages. */

#include <jemalloc/jemalloc.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#define HUGE_PAGE_BYTES ((size_t)2 << 20)

static extent_hooks_t heap_hooks;

/* Maps SIZE bytes at a multiple of ALIGNMENT, at ADDR when that is given, as the allocator's own
 * hook does where it takes memory from mmap only (dss:disabled). The hook is not called through:
 * it looks up the calling thread's allocator state, and on a thread that has only freed so far
 * that sets up the thread's cache, which allocates while the arena's lock is held. */
static void* MapAligned(void* addr, size_t size, size_t alignment)
{
    const int prot = PROT_READ | PROT_WRITE, flags = MAP_PRIVATE | MAP_ANONYMOUS;
    if (addr) {
        void* mapped = mmap(addr, size, prot, flags, -1, 0);
        if (mapped == MAP_FAILED) return NULL;
        if (mapped == addr) return mapped;
        munmap(mapped, size);
        return NULL;
    }
    void* mapped = mmap(NULL, size, prot, flags, -1, 0);
    if (mapped == MAP_FAILED) return NULL;
    if (((uintptr_t)mapped & (alignment - 1)) == 0) return mapped;
    munmap(mapped, size);
    /* Map enough to hold an aligned range, then give back both ends. */
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    const size_t span = size + alignment - page;
    char* wide = mmap(NULL, span, prot, flags, -1, 0);
    if (wide == MAP_FAILED) return NULL;
    char* aligned = (char*)(((uintptr_t)wide + alignment - 1) & ~(uintptr_t)(alignment - 1));
    if (aligned > wide) munmap(wide, (size_t)(aligned - wide));
    if (aligned + size < wide + span) munmap(aligned + size, (size_t)(wide + span - (aligned + size)));
    return aligned;
}

static void* AllocHeap(extent_hooks_t* hooks, void* addr, size_t size, size_t alignment, bool* zero, bool* commit,
                       unsigned arena)
{
    (void)hooks;
    (void)arena;
    const bool heap = alignment < HUGE_PAGE_BYTES;
    /* A heap mapping starts on a huge page, so that the system can back all of its whole 2 MB
     * ranges with huge pages (the mapping below it then ends on one, mostly). */
    void* mapped = MapAligned(addr, size, heap && size >= HUGE_PAGE_BYTES ? HUGE_PAGE_BYTES : alignment);
    if (!mapped) return NULL;
    if (heap) madvise(mapped, size, MADV_HUGEPAGE);
    /* Fresh anonymous pages read as zeros, and the system commits them on first touch. */
    *zero = true;
    *commit = true;
    return mapped;
}

/* Two neighbouring mappings of the heap can be handled as one range. (The allocator's own hook
 * also looks up the calling thread's state, see MapAligned.) */
static bool MergeHeap(extent_hooks_t* hooks, void* addr_a, size_t size_a, void* addr_b, size_t size_b, bool committed,
                      unsigned arena)
{
    (void)hooks, (void)addr_a, (void)size_a, (void)addr_b, (void)size_b, (void)committed, (void)arena;
    return false;
}

/* Sets the hooks on arena INDEX; false where the arena does not exist (yet). */
static bool SetHooks(unsigned index)
{
    char name[48];
    snprintf(name, sizeof name, "arena.%u.extent_hooks", index);
    extent_hooks_t* current = NULL;
    size_t size = sizeof current;
    if (mallctl(name, &current, &size, NULL, 0) != 0 || current == NULL) return false;
    if (current == &heap_hooks) return true;
    extent_hooks_t* hooks = &heap_hooks;
    return mallctl(name, NULL, NULL, &hooks, sizeof hooks) == 0;
}

/* Runs before the program's own initialisers. (Not earlier, from .preinit_array: the allocator
 * would start before the environment is set up, and MALLOC_CONF would go unread.) */
__attribute__((constructor(101))) static void MarkHeapForHugePages(void)
{
    extent_hooks_t* defaults = NULL;
    size_t size = sizeof defaults;
    if (mallctl("arena.0.extent_hooks", &defaults, &size, NULL, 0) != 0 || defaults == NULL) return;
    /* Only with the settings built in: thp:always or thp:never from MALLOC_CONF take effect as
     * they are. The hooks map with mmap only, and merge any two neighbours: only right without
     * sbrk. */
    const char *thp = NULL, *dss = NULL;
    size = sizeof thp;
    if (mallctl("opt.thp", &thp, &size, NULL, 0) != 0 || thp == NULL || strcmp(thp, "default") != 0) return;
    size = sizeof dss;
    if (mallctl("opt.dss", &dss, &size, NULL, 0) != 0 || dss == NULL || strcmp(dss, "disabled") != 0) return;
    bool retain = false;
    size = sizeof retain;
    if (mallctl("opt.retain", &retain, &size, NULL, 0) != 0) return;
    heap_hooks = *defaults;
    heap_hooks.alloc = AllocHeap;
    heap_hooks.merge = MergeHeap;
    /* Where the allocator keeps what it mapped (opt.retain), its own hook never unmaps: none is
     * the same, and spares the arena the attempt. */
    if (retain) heap_hooks.dalloc = NULL;
    if (!SetHooks(0)) return;

    /* The arena for the largest blocks is made on the first such block: make it now. */
    unsigned arenas = 0;
    size = sizeof arenas;
    if (mallctl("arenas.narenas", &arenas, &size, NULL, 0) != 0) return;
    size_t oversize = 0;
    size = sizeof oversize;
    bool made = false;
    for (unsigned i = 1; i < arenas; ++i) {
        if (SetHooks(i)) continue;
        if (made || mallctl("opt.oversize_threshold", &oversize, &size, NULL, 0) != 0 || oversize == 0) continue;
        /* Mapped before the hooks: marked here (a large block starts a random part of a page into
         * its pages). */
        void* block = mallocx(oversize, 0);
        if (block) {
            const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
            const uintptr_t start = (uintptr_t)block & ~(page - 1);
            const uintptr_t end = ((uintptr_t)block + oversize + page - 1) & ~(page - 1);
            madvise((void*)start, end - start, MADV_HUGEPAGE);
        }
        free(block);
        made = true;
        SetHooks(i);
    }
}
