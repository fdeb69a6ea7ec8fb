// The programs of a build without a sanitizer run on jemalloc with the settings built into them
// (src/allocator/MallocConf.c): each setting is one the allocator knows and holds (a misspelt one
// is only warned about on stderr and then ignored), and the program's own blocks, from malloc and
// from new, come from it.

#include <gtest/gtest.h>

#if IOSR_WITH_JEMALLOC

#include <jemalloc/jemalloc.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "NoteBodies.h"
#include "recovery/FreedMemory.h"
#include "recovery/NoteBody.h"

extern "C" const char* malloc_conf;

namespace {

// The settings "a:b,c:d" as name/value pairs.
std::vector<std::pair<std::string, std::string>> Settings(const std::string& conf)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t start = 0;
    while (start < conf.size()) {
        size_t end = conf.find(',', start);
        if (end == std::string::npos) end = conf.size();
        const std::string item = conf.substr(start, end - start);
        const size_t colon = item.find(':');
        pairs.emplace_back(item.substr(0, colon), colon == std::string::npos ? "" : item.substr(colon + 1));
        start = end + 1;
    }
    return pairs;
}

template <typename T>
bool Read(const std::string& name, T& value)
{
    size_t size = sizeof value;
    return mallctl(name.c_str(), &value, &size, nullptr, 0) == 0;
}

// The value the allocator holds for the setting NAME, written as in the settings; "?" when it
// cannot be read or its kind is not one of those below.
std::string Held(const std::string& name)
{
    const std::string key = "opt." + name;
    if (name == "thp" || name == "metadata_thp" || name == "percpu_arena" || name == "dss") {
        const char* value = nullptr;
        return Read(key, value) && value ? value : "?";
    }
    if (name == "narenas") {
        unsigned value = 0;
        return Read(key, value) ? std::to_string(value) : "?";
    }
    if (name == "dirty_decay_ms" || name == "muzzy_decay_ms") {
        ssize_t value = 0;
        return Read(key, value) ? std::to_string(value) : "?";
    }
    if (name == "tcache_max") {
        size_t value = 0;
        return Read(key, value) ? std::to_string(value) : "?";
    }
    if (name == "background_thread" || name == "retain") {
        bool value = false;
        return Read(key, value) ? (value ? "true" : "false") : "?";
    }
    return "?";
}

// Makes the compiler keep a block it could otherwise drop with its matching free.
void Keep(void* p) { asm volatile("" : : "r"(p) : "memory"); }

uint64_t ThreadAllocated()
{
    uint64_t bytes = 0;
    EXPECT_TRUE(Read("thread.allocated", bytes));
    return bytes;
}

// The bytes of the pages the allocator holds: its tables, the blocks in use and the pages freed
// but not yet given back.
size_t Resident()
{
    uint64_t epoch = 1;
    size_t size = sizeof epoch;
    mallctl("epoch", &epoch, &size, &epoch, size);
    size_t bytes = 0;
    EXPECT_TRUE(Read("stats.resident", bytes));
    return bytes;
}

// Sets the decay time of this thread's arena's freed pages for the life of the object.
class DirtyDecay {
public:
    explicit DirtyDecay(ssize_t ms)
    {
        unsigned arena = 0;
        EXPECT_TRUE(Read("thread.arena", arena));
        Name = "arena." + std::to_string(arena) + ".dirty_decay_ms";
        EXPECT_TRUE(Read(Name, Old));
        EXPECT_EQ(mallctl(Name.c_str(), nullptr, nullptr, &ms, sizeof ms), 0);
    }
    ~DirtyDecay() { mallctl(Name.c_str(), nullptr, nullptr, &Old, sizeof Old); }

private:
    std::string Name;
    ssize_t Old = 0;
};

// The flags (VmFlags in /proc/self/smaps, e.g. "hg" for memory marked for huge pages) of the
// mapping that holds ADDRESS; empty when no mapping holds it.
std::string MappingFlags(const void* address)
{
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        uintptr_t start = 0, end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> start >> dash >> end && dash == '-' && line.find(' ') > line.find('-')) {
            inside = start <= at && at < end;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0) return line.substr(8) + " ";
    }
    return "";
}

bool MarkedForHugePages(const void* address) { return MappingFlags(address).find(" hg ") != std::string::npos; }

// Whether the system has transparent huge pages at all (without them nothing can be marked, and
// the hooks' marking fails harmlessly).
bool SystemHasHugePages() { return std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled").good(); }

// The arena that holds BLOCK.
unsigned ArenaOf(const void* block)
{
    unsigned arena = UINT_MAX;
    size_t size = sizeof arena;
    EXPECT_EQ(mallctl("arenas.lookup", &arena, &size, &block, sizeof block), 0);
    return arena;
}

// The arena of the blocks made for delivered texts.
unsigned TextArena()
{
    const size_t size = size_t(20) << 10;
    const CDeliveredText delivered(size);
    const std::string text(size, 't');
    return ArenaOf(text.data());
}

// Whether the system backs every region with huge pages, marked or not.
bool HugePagesAlways()
{
    std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    return std::getline(enabled, line) && line.find("[always]") != std::string::npos;
}

// How many of the LENGTH bytes' pages from the page holding START on are resident.
size_t ResidentPages(const void* start, size_t length)
{
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = reinterpret_cast<uintptr_t>(start) & ~(page - 1);
    const size_t pages = (reinterpret_cast<uintptr_t>(start) + length - from + page - 1) / page;
    std::vector<unsigned char> in(pages);
    EXPECT_EQ(mincore(reinterpret_cast<void*>(from), pages * page, in.data()), 0);
    return static_cast<size_t>(std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; }));
}

}  // namespace

TEST(Allocator, HoldsEveryBuiltInSetting)
{
    if (std::getenv("MALLOC_CONF")) GTEST_SKIP() << "MALLOC_CONF overrides the built-in settings";
    ASSERT_NE(malloc_conf, nullptr);
    const auto settings = Settings(malloc_conf);
    ASSERT_FALSE(settings.empty());
    for (const auto& [name, value] : settings) EXPECT_EQ(Held(name), value) << name;
}

TEST(Allocator, ServesTheProgramsBlocks)
{
    constexpr size_t kSize = size_t(1) << 20;
    uint64_t before = ThreadAllocated();
    void* block = std::malloc(kSize);
    Keep(block);
    EXPECT_GE(ThreadAllocated() - before, kSize) << "malloc";
    std::free(block);

    before = ThreadAllocated();
    char* array = new char[kSize];
    Keep(array);
    EXPECT_GE(ThreadAllocated() - before, kSize) << "new";
    delete[] array;
}

// Freed blocks leave their pages with the allocator until the decay time (here far longer than the
// test) has passed, some of them in this thread's cache; released, the pages go back at once.
// (Judged by what goes back of the blocks' pages, not by the process's size before: the allocator's
// own tables grow with the blocks and stay, and on a loaded machine the system may fill a huge page
// of the heap in between.)
TEST(Allocator, ReleasedFreedPagesGoBackAtOnce)
{
    constexpr size_t kMiB = size_t(1) << 20;
    constexpr size_t kBlock = 1024, kBlocks = 32 * kMiB / kBlock;
    DirtyDecay decay(60 * 1000);
    ReleaseFreedPages();
    const size_t before = Resident();
    std::vector<char*> blocks(kBlocks);
    for (char*& b : blocks) {
        b = new char[kBlock];
        std::memset(b, 1, kBlock);
    }
    for (char* b : blocks) delete[] b;
    const size_t freed = Resident();
    EXPECT_GE(freed, before + 24 * kMiB);
    ReleaseFreedPages();
    EXPECT_LE(Resident() + 24 * kMiB, freed);
}

// The blocks the arenas map for the heap lie in memory marked for huge pages, those of the largest
// blocks too (jemalloc keeps a separate arena for them), though the system marks none by itself.
// (Only the heap's first 2 MB, mapped before the hooks are set, is not marked.)
TEST(Allocator, HeapLiesInHugePages)
{
    if (!SystemHasHugePages()) GTEST_SKIP() << "the system has no transparent huge pages";
    if (std::getenv("MALLOC_CONF")) GTEST_SKIP() << "MALLOC_CONF overrides the built-in settings";
    size_t oversize = 0;
    ASSERT_TRUE(Read("opt.oversize_threshold", oversize));
    for (const size_t size : {size_t(4) << 20, size_t(6) << 20, oversize, oversize * 2}) {
        char* block = static_cast<char*>(std::malloc(size));
        ASSERT_NE(block, nullptr);
        std::memset(block, 1, size);
        EXPECT_TRUE(MarkedForHugePages(block + size / 2)) << size << " B: " << MappingFlags(block);
        std::free(block);
    }
}

// The arena's hooks mark what they map for the heap (page-aligned), but not the blocks of the
// allocator's own tables (aligned to a huge page), which are sparse.
TEST(Allocator, HooksMarkTheHeapNotTheTables)
{
    if (!SystemHasHugePages()) GTEST_SKIP() << "the system has no transparent huge pages";
    if (std::getenv("MALLOC_CONF")) GTEST_SKIP() << "MALLOC_CONF overrides the built-in settings";
    constexpr size_t kHuge = size_t(2) << 20;
    unsigned arenas = 0;
    ASSERT_TRUE(Read("arenas.narenas", arenas));
    extent_hooks_t* hooks = nullptr;
    ASSERT_TRUE(Read("arena.0.extent_hooks", hooks));
    ASSERT_NE(hooks, nullptr);
    const unsigned texts = TextArena();
    for (unsigned i = 1; i < arenas; ++i) {
        if (i == texts) continue;  // in small pages (DeliveredTextsHoldOnlyThePagesTheirBytesTouch)
        extent_hooks_t* other = nullptr;
        EXPECT_TRUE(Read("arena." + std::to_string(i) + ".extent_hooks", other)) << i;
        EXPECT_EQ(other, hooks) << i;
    }
    const struct {
        size_t size, alignment;
        bool marked;
    } cases[] = {
        {4096, 4096, true},
        {3 * kHuge, 4096, true},
        {kHuge, kHuge, false},
        {2 * kHuge, kHuge, false},
    };
    for (const auto& c : cases) {
        bool zero = false, commit = false;
        void* mapped = hooks->alloc(hooks, nullptr, c.size, c.alignment, &zero, &commit, 0);
        ASSERT_NE(mapped, nullptr) << c.size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(mapped) % c.alignment, 0u) << c.size;
        EXPECT_TRUE(zero && commit) << c.size;
        std::memset(mapped, 1, c.size);
        EXPECT_EQ(MarkedForHugePages(mapped), c.marked)
            << c.size << " B at " << c.alignment << ": " << MappingFlags(mapped);
        munmap(mapped, c.size);
    }
}

// A delivered text in a large block (above 14 KiB) comes from an arena whose pages are not marked
// for huge pages, and holds the pages its bytes touch: not its size class's rounding, nor the page
// more the allocator maps behind a large block. Smaller texts, and texts made outside, come from
// the main arena. The text of a note body is made so.
TEST(Allocator, DeliveredTextsHoldOnlyThePagesTheirBytesTouch)
{
    const unsigned texts = TextArena();
    ASSERT_NE(texts, 0u);
    ASSERT_NE(texts, UINT_MAX);
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const struct {
        size_t length;
        bool delivered, own;
    } cases[] = {
        {14335, true, false},  // with its NUL, the largest small size
        {14336, true, true},   // the smallest large block: 16 KiB
        {20480, true, true},   // a byte past five pages: a block of 24 KiB
        {size_t(3) << 20, true, true}, {20480, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << (c.delivered ? " B, delivered" : " B"));
        ReleaseFreedPages();  // no page freed before lies resident where the text goes
        std::string text;
        {
            std::optional<CDeliveredText> delivered;
            if (c.delivered) delivered.emplace(c.length);
            text.assign(c.length, 'x');
        }
        EXPECT_EQ(ArenaOf(text.data()) == texts, c.own);
        if (!c.own) continue;
        EXPECT_FALSE(MarkedForHugePages(text.data())) << MappingFlags(text.data());
        if (HugePagesAlways()) continue;
        // The block's pages: its size class and the page more, from the page it starts in.
        const auto start = reinterpret_cast<uintptr_t>(text.data());
        const auto first = reinterpret_cast<const char*>(start & ~(page - 1));
        const size_t touched = (start + c.length + 1 - reinterpret_cast<uintptr_t>(first) + page - 1) / page;
        EXPECT_EQ(ResidentPages(first, nallocx(c.length + 1, 0) + page), touched);
    }

    const std::string body = "Shopping\n" + std::string(size_t(30) << 10, 'b');
    const auto stored = notebody::NoteStoreBody(body);
    std::string decoded;
    ASSERT_TRUE(DecodeNoteData(stored.data(), stored.size(), decoded));
    ASSERT_EQ(decoded, body);
    EXPECT_EQ(ArenaOf(decoded.data()), texts);
}

#endif
