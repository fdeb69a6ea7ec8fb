#include "PackedText.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

// Under AddressSanitizer the blocks come from the heap, where it sees each block's bounds and
// lifetime; elsewhere they are mapped from the system, so that a block's pages no text reached
// are never backed, and a freed block goes back at once.
#if defined(__SANITIZE_ADDRESS__)
#define IOSR_PACKED_BLOCKS_ON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IOSR_PACKED_BLOCKS_ON_HEAP 1
#endif
#endif

struct CPackedText::SBlock {
    std::atomic<size_t> Refs{1};
    size_t Bytes = 0;  // what the block takes, this header included

    char* Begin() { return reinterpret_cast<char*>(this + 1); }
};

namespace {

using SBlock = CPackedText::SBlock;

constexpr size_t kHugePageBytes = size_t(2) << 20;

#ifndef IOSR_PACKED_BLOCKS_ON_HEAP
size_t PageBytes()
{
    static const size_t page = [] {
        const long p = sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<size_t>(p) : size_t(4096);
    }();
    return page;
}

// Maps bytes at a multiple of alignment (a power of two, at least a page); null when it cannot.
void* MapAligned(size_t bytes, size_t alignment)
{
    const int prot = PROT_READ | PROT_WRITE, flags = MAP_PRIVATE | MAP_ANONYMOUS;
    const size_t span = bytes + alignment - PageBytes();
    void* wide = mmap(nullptr, span, prot, flags, -1, 0);
    if (wide == MAP_FAILED) return nullptr;
    const auto begin = reinterpret_cast<uintptr_t>(wide);
    const uintptr_t aligned = (begin + alignment - 1) & ~(uintptr_t(alignment) - 1);
    if (aligned > begin) munmap(wide, aligned - begin);
    if (aligned + bytes < begin + span)
        munmap(reinterpret_cast<void*>(aligned + bytes), begin + span - aligned - bytes);
    return reinterpret_cast<void*>(aligned);
}
#endif

// A block of bytes (its header included), one reference held. A block of a huge page's size lies
// on one, which the system backs at the first byte written; any other is backed at once (it is
// small, or one text's): the pages need no fault each, which costs several times more (many
// times more in a virtual machine).
SBlock* NewBlock(size_t bytes)
{
#ifdef IOSR_PACKED_BLOCKS_ON_HEAP
    void* at = ::operator new(bytes);
#else
    const size_t page = PageBytes();
    bytes = (bytes + page - 1) / page * page;
    void* at = nullptr;
    if (bytes == kHugePageBytes && (at = MapAligned(bytes, kHugePageBytes))) {
        madvise(at, bytes, MADV_HUGEPAGE);
    } else {
        at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (at == MAP_FAILED) throw std::bad_alloc();
    }
#endif
    auto* block = new (at) SBlock();
    block->Bytes = bytes;
    return block;
}

void FreeBlock(SBlock* block) noexcept
{
    const size_t bytes = block->Bytes;
    block->~SBlock();
#ifdef IOSR_PACKED_BLOCKS_ON_HEAP
    (void)bytes;
    ::operator delete(static_cast<void*>(block));
#else
    munmap(static_cast<void*>(block), bytes);
#endif
}

// The pages of a block from its byte `used` on go back (the block keeps what its texts are in).
// Called by the one that fills it, which holds a reference.
void Trim(SBlock* block, size_t used) noexcept
{
#ifdef IOSR_PACKED_BLOCKS_ON_HEAP
    (void)block;
    (void)used;
#else
    const size_t page = PageBytes();
    const size_t keep = (used + page - 1) / page * page;
    if (keep >= block->Bytes) return;
    if (munmap(reinterpret_cast<char*>(block) + keep, block->Bytes - keep) == 0) block->Bytes = keep;
#endif
}

void Release(SBlock* block) noexcept
{
    if (block && block->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) FreeBlock(block);
}

}  // namespace

CPackedText::CPackedText(std::string_view text) : Size(text.size())
{
    if (Size == 0) return;
    char* bytes = new char[Size];
    std::memcpy(bytes, text.data(), Size);
    Data = bytes;
}

CPackedText::CPackedText(const CPackedText& other) : Block(other.Block), Data(other.Data), Size(other.Size)
{
    if (Block) {
        Block->Refs.fetch_add(1, std::memory_order_relaxed);
    } else if (Size) {
        char* bytes = new char[Size];
        std::memcpy(bytes, other.Data, Size);
        Data = bytes;
    }
}

CPackedText::CPackedText(CPackedText&& other) noexcept : Block(other.Block), Data(other.Data), Size(other.Size)
{
    other.Block = nullptr;
    other.Data = nullptr;
    other.Size = 0;
}

CPackedText& CPackedText::operator=(const CPackedText& other)
{
    if (this != &other) *this = CPackedText(other);
    return *this;
}

CPackedText& CPackedText::operator=(CPackedText&& other) noexcept
{
    if (this != &other) {
        Reset();
        Block = other.Block;
        Data = other.Data;
        Size = other.Size;
        other.Block = nullptr;
        other.Data = nullptr;
        other.Size = 0;
    }
    return *this;
}

void CPackedText::Reset() noexcept
{
    if (Block) Release(Block);
    else if (Size) delete[] Data;
    Block = nullptr;
    Data = nullptr;
    Size = 0;
}

CTextPacker::CTextPacker(size_t blockBytes) : BlockBytes(std::max(blockBytes, sizeof(SBlock) + 1)) {}

void CTextPacker::Close() noexcept
{
    size_t used = 0;
    SBlock* block = Swap(nullptr, used);
    CloseBlock(block, used);
}

bool CTextPacker::OwnBlock(size_t size) const noexcept { return size > BlockBytes - sizeof(SBlock); }

SBlock* CTextPacker::Swap(SBlock* block, size_t& used) noexcept
{
    SBlock* old = Open;
    used = old ? static_cast<size_t>(Free - reinterpret_cast<char*>(old)) : 0;
    Open = block;
    Free = block ? block->Begin() : nullptr;
    End = block ? reinterpret_cast<char*>(block) + BlockBytes : nullptr;
    return old;
}

void CTextPacker::CloseBlock(SBlock* block, size_t used) noexcept
{
    if (!block) return;
    Trim(block, used);
    Release(block);
}

CPackedText CTextPacker::Reserve(size_t size, char*& at)
{
    at = nullptr;
    if (size == 0) return CPackedText();
    if (OwnBlock(size)) {
        // A block of its own, whose one reference is the text's.
        SBlock* own = NewBlock(sizeof(SBlock) + size);
        at = own->Begin();
        return CPackedText(own, at, size);
    }
    if (!Fits(size)) {
        Close();
        size_t used = 0;
        Swap(NewBlock(BlockBytes), used);
    }
    at = Free;
    Open->Refs.fetch_add(1, std::memory_order_relaxed);
    Free += size;
    return CPackedText(Open, at, size);
}

CPackedText CTextPacker::Add(std::string_view text)
{
    char* at = nullptr;
    CPackedText packed = Reserve(text.size(), at);
    if (at) std::memcpy(at, text.data(), text.size());
    return packed;
}

CPackedText CSharedTextPacker::Add(std::string_view text)
{
    const size_t size = text.size();
    if (size == 0) return CPackedText();
    char* at = nullptr;
    CPackedText packed;
    if (Packer.OwnBlock(size)) {
        // A block of its own: the packer's blocks are not touched.
        packed = Packer.Reserve(size, at);
        std::memcpy(at, text.data(), size);
        return packed;
    }
    Adding.fetch_add(1, std::memory_order_relaxed);
    struct SAdding {
        std::atomic<int>& Count;
        ~SAdding() { Count.fetch_sub(1, std::memory_order_relaxed); }
    } adding{Adding};
    SBlock* full = nullptr;
    size_t fullUsed = 0;
    bool makeNext = false;
    {
        std::unique_lock<std::mutex> lock(Mutex);
        while (!Packer.Fits(size)) {
            if (Next) {
                // The full block is closed below, outside the lock.
                if (full) Packer.CloseBlock(full, fullUsed);
                full = Packer.Swap(Next, fullUsed);
                Next = nullptr;
            } else if (Making) {
                NextMade.wait(lock);
            } else {
                Making = true;
                lock.unlock();
                MakeNext();
                lock.lock();
            }
        }
        packed = Packer.Reserve(size, at);
        // Half full while other threads add too: this thread makes the next block once its text
        // is written. (A huge page's first fault may take milliseconds when the system has to
        // gather one, while the threads fill half a block in about as long; a thread adding
        // alone makes its block when it needs it, so the block is not held before then.)
        makeNext =
            !Next && !Making && Packer.Left() < Packer.BlockBytes / 2 && Adding.load(std::memory_order_relaxed) > 1;
        if (makeNext) Making = true;
    }
    // The bytes are written outside the lock: they are this text's alone.
    std::memcpy(at, text.data(), size);
    CTextPacker::CloseBlock(full, fullUsed);
    if (makeNext) MakeNext();
    return packed;
}

void CSharedTextPacker::MakeNext()
{
    SBlock* block = nullptr;
    try {
        block = NewBlock(Packer.BlockBytes);
    } catch (...) {
        const std::lock_guard<std::mutex> lock(Mutex);
        Making = false;
        NextMade.notify_all();
        throw;
    }
    const std::lock_guard<std::mutex> lock(Mutex);
    Next = block;
    Making = false;
    NextMade.notify_all();
}

void CSharedTextPacker::Close()
{
    std::unique_lock<std::mutex> lock(Mutex);
    NextMade.wait(lock, [&] { return !Making; });
    Packer.Close();
    if (Next) FreeBlock(Next);
    Next = nullptr;
}
