#pragma once
// Texts held at their exact sizes, packed one after another in large shared blocks.
//
// A scan holds tens of thousands of texts at once (the notes' bodies). One heap block per text
// costs its size rounded up to the allocator's size class, and a large text its page tails:
// together a tenth of the texts' own bytes. A CTextPacker instead writes the texts one after
// another into blocks of kPackedBlockBytes taken from the system, and each CPackedText holds its
// block by a reference count: the block goes back to the system with its last text.
//
// CPackedText is immutable: a copy shares the bytes (a count up), a move takes them over. It
// reads as a std::string_view. A text made from a view without a packer (a short summary) is held
// in a heap block of its own at its exact size; a copy of one copies its bytes.
//
// The texts of one block may be held and dropped on any threads. One packer is filled by one
// thread at a time; CSharedTextPacker lets the threads of a pool take turns on one.

#include <atomic>
#include <compare>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

// The bytes a packer's block takes from the system, its header included: a huge page, which the
// system backs at the first byte written (the texts' pages need no fault each).
constexpr size_t kPackedBlockBytes = size_t(2) << 20;

class CPackedText {
public:
    CPackedText() noexcept = default;
    // A copy of text, of its own (no packer).
    explicit CPackedText(std::string_view text);
    CPackedText(const CPackedText& other);
    CPackedText(CPackedText&& other) noexcept;
    CPackedText& operator=(const CPackedText& other);
    CPackedText& operator=(CPackedText&& other) noexcept;
    ~CPackedText() { Reset(); }

    std::string_view view() const noexcept { return {Data, Size}; }
    operator std::string_view() const noexcept { return view(); }
    const char* data() const noexcept { return Size ? Data : ""; }
    size_t size() const noexcept { return Size; }
    bool empty() const noexcept { return Size == 0; }
    std::string str() const { return std::string(view()); }
    // Lets the bytes go (the block's count down).
    void clear() noexcept { Reset(); }

    friend bool operator==(const CPackedText& a, const CPackedText& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const CPackedText& a, std::string_view b) noexcept { return a.view() == b; }
    friend std::strong_ordering operator<=>(const CPackedText& a, const CPackedText& b) noexcept
    {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const CPackedText& a, std::string_view b) noexcept
    {
        return a.view() <=> b;
    }

    // Shared block header (for the packer).
    struct SBlock;

private:
    friend class CTextPacker;
    CPackedText(SBlock* block, const char* data, size_t size) noexcept : Block(block), Data(data), Size(size) {}
    void Reset() noexcept;

    // Null for an empty text and for one of its own (Data then owns Size bytes).
    SBlock* Block = nullptr;
    const char* Data = nullptr;
    size_t Size = 0;
};

// Writes texts one after another into blocks of blockBytes (kPackedBlockBytes unless told). A
// text that does not fit in what is left of the open block starts the next one (the rest of the
// open block goes back to the system, all but the page its last text ends in), and a text larger
// than a block gets a block of its own at its size. The open block lives until the packer goes
// or starts the next.
class CTextPacker {
public:
    explicit CTextPacker(size_t blockBytes = kPackedBlockBytes);
    ~CTextPacker() { Close(); }
    CTextPacker(const CTextPacker&) = delete;
    CTextPacker& operator=(const CTextPacker&) = delete;

    CPackedText Add(std::string_view text);
    // Closes the open block: its unused pages go back, and it goes with its last text.
    void Close() noexcept;

private:
    friend class CSharedTextPacker;
    // Room for a text of size bytes: the text whose bytes are to be written at `at` (null for an
    // empty one) before anyone reads it.
    CPackedText Reserve(size_t size, char*& at);
    // Whether a text of size bytes goes in the open block, and the bytes left in it.
    bool Fits(size_t size) const noexcept { return Open && static_cast<size_t>(End - Free) >= size; }
    size_t Left() const noexcept { return Open ? static_cast<size_t>(End - Free) : 0; }
    bool OwnBlock(size_t size) const noexcept;
    // Opens block (one reference, the packer's) and hands back the open one, its packer's
    // reference and its used bytes, to be closed by CloseBlock (outside any lock).
    CPackedText::SBlock* Swap(CPackedText::SBlock* block, size_t& used) noexcept;
    static void CloseBlock(CPackedText::SBlock* block, size_t used) noexcept;

    const size_t BlockBytes;
    CPackedText::SBlock* Open = nullptr;
    char* Free = nullptr;  // the open block's first unused byte
    char* End = nullptr;
};

// A packer that threads take turns on: a text is written straight from where a thread made it,
// and the texts of all of them share one open block. A thread holds the packer only to take room
// for its text. A block is mapped and first written (the system backs a huge page then, zeroing
// it) outside the packer, by one thread while the others go on with the open block: while several
// threads add, the next block is made once the open one is half full, so that they seldom wait
// for it. The full block's unused pages go back outside the packer too.
class CSharedTextPacker {
public:
    explicit CSharedTextPacker(size_t blockBytes = kPackedBlockBytes) : Packer(blockBytes) {}
    ~CSharedTextPacker() { Close(); }
    CSharedTextPacker(const CSharedTextPacker&) = delete;
    CSharedTextPacker& operator=(const CSharedTextPacker&) = delete;

    CPackedText Add(std::string_view text);
    void Close();

private:
    // Maps a block for Next (the caller made itself the one Making it).
    void MakeNext();

    std::mutex Mutex;
    std::condition_variable NextMade;
    CTextPacker Packer;
    CPackedText::SBlock* Next = nullptr;  // the block to open when the open one is full
    bool Making = false;                  // a thread is mapping Next
    std::atomic<int> Adding{0};           // the threads in Add
};
