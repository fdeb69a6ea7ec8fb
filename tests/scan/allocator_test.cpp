// The programs of a build without a sanitizer run on jemalloc with the settings built into them
// (src/allocator/MallocConf.c): each setting is one the allocator knows and holds (a misspelt one
// is only warned about on stderr and then ignored), and the program's own blocks, from malloc and
// from new, come from it.

#include <gtest/gtest.h>

#if IOSR_WITH_JEMALLOC

#include <jemalloc/jemalloc.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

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
    if (name == "thp" || name == "metadata_thp" || name == "percpu_arena") {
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
void Keep(void* p)
{
    asm volatile("" : : "r"(p) : "memory");
}

uint64_t ThreadAllocated()
{
    uint64_t bytes = 0;
    EXPECT_TRUE(Read("thread.allocated", bytes));
    return bytes;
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

#endif
