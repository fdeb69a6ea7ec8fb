/* The allocator's settings, built into every program that links jemalloc (cmake/Allocator.cmake).
 * jemalloc reads them when it starts; MALLOC_CONF in the environment still overrides single
 * settings, e.g. to measure another choice.
 *
 * thp:default      the heap lies in transparent huge pages all the same: a scan touches tens of
 *                  megabytes of fresh memory, and one fault per 2 MB instead of per 4 KB is most of
 *                  the gain. The hooks of HugePages.c ask for them on the heap's mappings; thp:always
 *                  would ask on the allocator's own tables too, whose sparse blocks then cost 2 MB
 *                  each.
 * dss:disabled     the heap is mapped with mmap only, never with sbrk (which the allocator would
 *                  only fall back on when mmap fails): the hooks of HugePages.c map and merge the
 *                  heap's mappings on that ground.
 * narenas:1        one arena for every thread: each arena holds its own partly used huge pages,
 *                  so fewer arenas keep the peak memory near that of the C library's allocator;
 *                  the threads' caches keep the arena's lock off the hot path.
 * metadata_thp:disabled  the allocator's own tables stay in small pages: they are a few megabytes,
 *                  sparsely used.
 * background_thread:true  freed pages go back to the system from the allocator's own thread.
 *                  Without it the scan's threads return them themselves, a few pages at a time as
 *                  they allocate: hundreds of small madvise calls in a scan, each of which makes
 *                  every core running one of the scan's threads drop the pages from its address
 *                  cache, and each taken on a thread whose work the scan waits for.
 * dirty_decay_ms:100  freed pages go back to the system after a tenth of a second instead of ten:
 *                  the blocks of one table or category are seldom reused by the next, whose peak
 *                  would otherwise stack on the last one's freed pages. The background thread
 *                  returns them in fewer, larger batches, later than the scan's threads would:
 *                  the short delay keeps the peaks where they were with half a second.
 * tcache_max:4096  a thread keeps freed blocks of up to 4 KiB in its own cache (was 32 KiB). A cache
 *                  holds tens of blocks of each class it serves, out of reach of the other threads,
 *                  and a scan runs up to nine threads at once: at a WeChat scan's peak the caches
 *                  held about 2.4 MB, with this 1.3 MB. The larger blocks are under two thousand in
 *                  a scan. Down to 1 KiB the caches held less still, but the blocks of 1-4 KiB are
 *                  many (over 100,000 in the scan of an 85 MB sms.db): each went back to the
 *                  arena at once, and the scans faulted in more pages and took more time. */
const char* malloc_conf = "narenas:1,dss:disabled,thp:default,metadata_thp:disabled,background_thread:true,dirty_decay_"
                          "ms:100,tcache_max:4096";
