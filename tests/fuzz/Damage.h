#pragma once
// Damage for the damaged-database tests: a watchdog that ends a run whose scan hangs, and damaged
// copies of a database file (bits flipped, runs zeroed or set to 0xFF, the file cut short, page
// headers, cell pointers and the file header overwritten, pages copied over others). The damage
// is drawn from the caller's generator, so fixed seeds give the same files on every run.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fuzzdamage {

// Ends the process when a scan does not end in time: a hang must fail the run, not stall it.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit) : Thread([this, limit] { Watch(limit); }) {}
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Finished = true;
        }
        Wake.notify_all();
        Thread.join();
    }
    void Describe(std::string what)
    {
        std::lock_guard<std::mutex> lock(Mutex);
        What = std::move(what);
    }

private:
    void Watch(std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(Mutex);
        if (!Wake.wait_for(lock, limit, [this] { return Finished; })) {
            std::cerr << "scan still running after " << limit.count() << " s: " << What << std::endl;
            std::abort();
        }
    }
    std::mutex Mutex;
    std::condition_variable Wake;
    bool Finished = false;
    std::string What;
    std::thread Thread;
};

// The resident memory of this process, in bytes (0 when it cannot be read).
inline size_t ResidentBytes()
{
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long size = 0, resident = 0;
    const int n = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    return n == 2 ? resident * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// Watches the resident memory while a piece of work runs: Start, then Peak gives the most it grew
// by since (sampled every few milliseconds). Past `abortAbove` bytes of growth the process ends at
// once: a scan that runs away with the memory must fail the run, not take the machine.
class MemoryWatch {
public:
    explicit MemoryWatch(size_t abortAbove) : AbortAbove(abortAbove), Thread([this] { Watch(); }) {}
    ~MemoryWatch()
    {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Finished = true;
        }
        Wake.notify_all();
        Thread.join();
    }
    void Start(std::string what)
    {
        std::lock_guard<std::mutex> lock(Mutex);
        What = std::move(what);
        Base = ResidentBytes();
        Growth = 0;
    }
    // The largest growth seen since Start (sampled once more now).
    size_t Peak()
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Sample();
        return Growth;
    }

private:
    void Sample()
    {
        const size_t now = ResidentBytes();
        if (now > Base) Growth = std::max(Growth, now - Base);
        if (Growth > AbortAbove) {
            std::cerr << "memory grew by " << (Growth >> 20) << " MB: " << What << std::endl;
            std::abort();
        }
    }
    void Watch()
    {
        std::unique_lock<std::mutex> lock(Mutex);
        while (!Wake.wait_for(lock, std::chrono::milliseconds(5), [this] { return Finished; })) Sample();
    }
    size_t AbortAbove;
    std::mutex Mutex;
    std::condition_variable Wake;
    bool Finished = false;
    std::string What;
    size_t Base = 0, Growth = 0;
    std::thread Thread;
};

inline uint32_t PageSizeOf(const std::vector<uint8_t>& db)
{
    if (db.size() < 100) return 512;
    const uint32_t v = (uint32_t(db[16]) << 8) | db[17];
    return v == 1 ? 65536 : (v >= 512 && v <= 32768 ? v : 512);
}

// One damaged copy; kind picks the sort of damage, rng the places and bytes.
inline std::vector<uint8_t> Damage(std::vector<uint8_t> db, int kind, std::mt19937& rng)
{
    if (db.empty()) return db;
    auto at = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    const size_t page = PageSizeOf(db);
    const size_t pages = std::max<size_t>(1, db.size() / page);
    auto pageStart = [&](size_t p) { return p * page + (p == 0 ? 100 : 0); };
    switch (kind) {
    case 0:  // bits flipped in scattered bytes
        for (int i = 1 + static_cast<int>(at(64)); i > 0; --i) db[at(db.size())] ^= static_cast<uint8_t>(1 + at(255));
        break;
    case 1: {  // a run of zeros
        const size_t from = at(db.size());
        std::fill(db.begin() + from, db.begin() + std::min(db.size(), from + 1 + at(page)), 0);
        break;
    }
    case 2:  // cut short
        db.resize(at(db.size()));
        break;
    case 3: {  // a page header overwritten
        const size_t h = pageStart(at(pages));
        for (size_t i = h; i < h + 12 && i < db.size(); ++i) db[i] = static_cast<uint8_t>(rng());
        break;
    }
    case 4: {  // a run of 0xFF: endless varints and huge sizes
        const size_t from = at(db.size());
        std::fill(db.begin() + from, db.begin() + std::min(db.size(), from + 1 + at(64)), 0xFF);
        break;
    }
    case 5: {  // a page copied over another: shared children, cycles, cells twice
        const size_t from = at(pages), to = at(pages);
        if (from != to && (to + 1) * page <= db.size() && (from + 1) * page <= db.size())
            std::copy(db.begin() + from * page, db.begin() + (from + 1) * page, db.begin() + to * page);
        break;
    }
    case 6:  // the file header
        for (int i = 1 + static_cast<int>(at(6)); i > 0; --i) db[16 + at(84)] = static_cast<uint8_t>(rng());
        break;
    default: {  // cell pointers of a page sent anywhere
        const size_t p = at(pages);
        const size_t h = pageStart(p);
        const bool interior = h < db.size() && (db[h] == 2 || db[h] == 5);
        const size_t array = h + (interior ? 12 : 8);
        for (size_t i = array; i + 1 < db.size() && i < array + 2 * (1 + at(16)); i += 2) {
            const uint16_t v = static_cast<uint16_t>(rng());
            db[i] = static_cast<uint8_t>(v >> 8);
            db[i + 1] = static_cast<uint8_t>(v);
        }
        break;
    }
    }
    return db;
}

inline constexpr int kDamageKinds = 8;

// The ways a file's 16-byte header text ("SQLite format 3" with its NUL) is damaged alone, the
// rest of the file left whole.
struct SHeaderTextDamage {
    const char* Name;
    void (*Apply)(uint8_t* text);
};
inline constexpr SHeaderTextDamage kHeaderTextDamages[] = {
    {"zeroed", [](uint8_t* text) { std::fill(text, text + 16, uint8_t(0)); }},
    {"random",
     [](uint8_t* text) {
         std::mt19937 rng(16);
         for (int i = 0; i < 16; ++i) text[i] = static_cast<uint8_t>(rng());
     }},
    {"format 4", [](uint8_t* text) { text[14] = '4'; }},
    {"first byte", [](uint8_t* text) { text[0] = 'X'; }},
};

}  // namespace fuzzdamage
