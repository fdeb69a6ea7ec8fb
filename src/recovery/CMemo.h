#pragma once
// CMemo: the notes of the phone's Notes app, live and recovered, into the store's Records<SMemo>.
//
// The Notes database comes in two generations:
//                     old ("notes.sqlite")               new ("NoteStore.sqlite")
//   device folder     /var/mobile/Library/Notes/         /var/mobile/Applications/group.com.apple.notes/
//   notes table       ZNOTE                              ZICCLOUDSYNCINGOBJECT (ZNOTEDATA > 0)
//   note columns      ZBODY, ZCREATIONDATE, ZTITLE,      ZNOTEDATA, ZMODIFICATIONDATE1, ZTITLE1,
//                     ZSUMMARY                           ZSNIPPET, ZMARKEDFORDELETION
//   bodies table      ZNOTEBODY (Z_PK, ZOWNER, ZCONTENT  ZICNOTEDATA (Z_PK, ZNOTE, ZDATA gzip)
//                     HTML)
// iOS 9 and later use the new one, earlier versions the old one; when the backup lacks the
// version's database (or its notes table), the other generation is read.
//
// A note's text lives in its body row. A note takes the body its key names (the body's Z_PK, or
// the body's note key equal to the note's own Z_PK); a deleted note whose key names no body takes
// a body whose first line is the note's whole title (a note's title is its first line), carved
// bodies first and never a body that another note holds by key. A deleted note row never takes by
// key a body a live note holds by the same key (it is an older row of that Z_PK). A carved body whose row was partly
// overwritten is never taken: its note keeps its summary (or takes an intact body by title). The
// list holds the deleted notes first, then the live ones, each by time, latest first.
//
// One parse holds at most NoteTextBudget(the database's size) of body text at once: a forged
// database can make a tiny gzip body inflate to many megabytes and have any number of notes name
// it. What counts is the text held: every body in the working list (a body that leaves it, as a
// repeat or as one no note can take, gives its text back), and every copy of a body's text that a
// note takes beyond the one its last taker gets moved. The texts a batch inflates ahead stay
// within what is left of it too. Past the budget, bodies are left out and notes keep their
// summaries.

#include <cstdint>
#include <deque>
#include <string>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "CCategoryParser.h"
#include "backup/PackedText.h"

struct SMemo {
    bool Deleted = false;  // carved, or marked for deletion on the phone
    bool Locked = false;   // protected by a password on the phone: its stored body is encrypted
    std::string Title;
    // The note's plain text (packed with the other notes' texts), or its summary when no body joined.
    CPackedText Content;
    int64_t Time = 0;
    SMemo* Prev = nullptr;
    SMemo* Next = nullptr;
};

class CWorkPool;

// A note as read from a row.
// The fields are ordered so that no padding lies between them: one working note per note of the
// database is held until the delivery, beside every body's text.
struct SMemoItem {
    bool Deleted = false;  // carved, or marked for deletion on the phone
    // std::hash of Content when ContentHashed (a body's text comes with its hash).
    bool ContentHashed = false;
    bool Locked = false;  // protected by a password on the phone: its stored body is encrypted
    int32_t BodyId = 0;   // Z_PK of its body row (ZNOTEDATA / ZBODY)
    int64_t NoteKey = 0;  // its own Z_PK; 0 when unknown (most carved rows)
    std::string Title;
    CPackedText Content;  // the summary, replaced by the body's text when a body joins
    int64_t Time = 0;     // Unix seconds, 0 when the row gives none
    size_t ContentHash = 0;
    SMemoItem* Prev = nullptr;
    SMemoItem* Next = nullptr;
};

// A note body as read from a row, its text already plain.
// Held, like the working notes, without padding between the fields.
struct SMemoBody {
    bool Deleted = false;  // carved
    bool Damaged = false;  // carved with bytes of its row overwritten: its text is not the note's
    // While the notes take their bodies: whether a note holds it by key; how many notes take its
    // text (the last one gets it moved; no more notes than the parse holds working notes).
    bool Claimed = false;
    bool HeldLive = false;  // a note read live (not marked deleted) holds it by key
    int32_t Id = 0;         // its Z_PK; 0 for carved bodies
    int64_t NoteId = 0;     // the note it belongs to (ZNOTE / ZOWNER)
    CPackedText Content;
    size_t ContentHash = 0;  // std::hash of Content, made where the text was decoded
    size_t Takers = 0;
    SMemoBody* Prev = nullptr;
    SMemoBody* Next = nullptr;
};

// The body text a parse may hold: the floor, or so many bytes of text per byte of the database
// where that is more. Text the app writes inflates a few times over from its gzip bodies, so a
// large store's texts outgrow any fixed amount, while a small forged file that inflates to
// gigabytes stays at the floor.
constexpr size_t kNoteTextBytesFloor = size_t(256) << 20;
constexpr size_t kNoteTextPerDatabaseByte = 16;
size_t NoteTextBudget(uint64_t databaseBytes);

class CMemo : public CCategoryParser {
public:
    CMemo(const SParserContext& context, CScanResults& results);
    SParseReport Parse() override;

    // Working lists: live records in query order, then carved ones. The notes take their texts
    // from the bodies (moved where a body has one taker) and hand them, with their titles, to the
    // delivered records: after a parse both lists are empty.
    CRecordList<SMemoItem> Items;
    CRecordList<SMemoBody> Bodies;
    // The generation read by the last Parse.
    bool IsNoteStore() const { return NoteStore; }

    // The carving rules of the notes' and the bodies' tables of either generation (before
    // AddCoreDataNumberRules completes them from the store's schema), and the options of every
    // pass of the notes.
    static std::vector<SColumnRule> NoteStoreNoteRules();
    static std::vector<SColumnRule> NoteStoreBodyRules();
    static std::vector<SColumnRule> OldNoteRules();
    static std::vector<SColumnRule> OldBodyRules();
    static SCarveOptions CarveOptions();

protected:
    bool AddDeletedRecords() override;
    void DropCarvedRows() override;
    void PassCarvedBesideRead() override;
    // Carved HTML bodies are turned into text on the carving threads.
    void PrepareWorkAhead() override;
    std::unique_ptr<SRowWork> WorkOnRowAhead(const SCarvedRow& row, const SCarvedCell& cell) const override;
    bool KeepCarvedRow(const SCarvedRow& row, const SCarvedCell& cell) override;

private:
    bool ChooseDatabase();
    bool ReadNotes();
    bool ReadBodies();
    // The live reads and the carving of both tables; live: whether the notes were read.
    bool ReadAndCarve(bool& live);
    void AddDeletedNotes();
    void AddDeletedBodies();
    // The body each note holds by its body's key or its own, in the notes' order (null: none);
    // byOrder: the bodies in list order. Marks the bodies held (by a live note).
    std::vector<SMemoBody*> BodiesByKey(const std::vector<SMemoBody*>& byOrder);
    void JoinBodies();
    void DeliverNotes();

    // Takes a body's text out of the parse's budget; false (nothing taken) when it does not fit.
    bool TakeText(size_t bytes);
    // A text taken before, freed again.
    void GiveBackText(size_t bytes);

    // A body value decoded: ZDATA inflated (Ok, Inflated) under the cap Cap, HTML turned into
    // text (Ok; Intact: IsIntactNoteText of the HTML when carved, else left true: a live value is
    // never written over). Hash: std::hash of Text, made on the same thread. A value not decoded
    // ahead has Cap 0. Text is held as HoldText holds it.
    struct SDecoded {
        bool Ok = false;
        bool Intact = true;
        size_t Inflated = 0;
        size_t Cap = 0;
        CPackedText Text;
        size_t Hash = 0;
    };
    // ZDATA values are inflated ahead, a batch at a time on WorkThreads() threads, and taken in
    // their turn, so the bodies, their order and the budget come out as inflating them one by one
    // gives them: with the budget left at the batch's start as their cap (TakeDecoded). Each of
    // the pool's threads inflates a value up to its share of kMaxNoteBodyBytes only, so that the
    // pass holds one body's worth of inflated bytes at most whatever its threads: a value past its
    // share (a gzip bomb, a huge body) is inflated again in its turn, on one thread. The texts
    // the batch holds together stay within that budget: one past it is let go and inflated again
    // in its turn. A read or a conversion keeps its pool's threads from batch to batch and ends
    // them when it ends, so that the conversion's threads, started after the carving ones ended,
    // can reuse what those freed.
    void DecodeAhead(CWorkPool& pool, const std::vector<std::string_view>& values, bool carved,
                     std::vector<SDecoded>& out) const;
    // The carved values of a batch decoded ahead, and how many of them were taken.
    struct SDecodeBatch {
        std::vector<std::string_view> Values;
        std::vector<SDecoded> Decoded;
        size_t Taken = 0;
    };
    // The next carved body's value decoded (NoteStore): from the batch, which is decoded ahead
    // again from the carved bodies not converted yet once every value of it was taken.
    SDecoded& NextDecoded(CWorkPool& pool, SDecodeBatch& batch);
    // HTML values are turned into text one at a time, carved ones on the carving threads where the
    // pages are carved on several (WorkOnRowAhead).
    void DecodeHtml(std::string_view value, bool carved, SDecoded& out) const;
    // Lets go of the summaries of the notes that surely take a live body's text (ReadBodies).
    class CSummariesReplaced;
    // A decoded text as the parse holds it: a live body's packed (the read keeps it), a carved
    // body's among the scratch texts until the body joins the list as one a note may take (a
    // carved body often repeats one already there, or is one no note takes: its text goes again,
    // and would leave a hole among the texts kept).
    CPackedText HoldText(std::string_view text, bool carved) const;
    struct SHtmlAhead;
    // What DecodeNoteData(value, text, TextLeft) gives, from the value decoded ahead when its cap
    // made no difference, else decoded again; hash receives the text's hash, inflated what
    // DecodeNoteData reports of the bytes inflated, settled whether that was below the cap it was
    // inflated under (any larger cap gives the same answer).
    bool TakeDecoded(std::string_view value, bool carved, SDecoded& decoded, CPackedText& text, size_t& hash,
                     size_t& inflated, bool& settled) const;

    bool NoteStore = true;
    // The notes table has ZISPASSWORDPROTECTED (the NoteStore generation; locked notes came with it).
    bool HasLockColumn = false;
    // The body texts are written straight from where they are decoded (on the pools' threads or
    // this one) into blocks of packed texts, outside the heap, which the records hold until their
    // last text goes: each text at its size, without the heap's rounding to a size class.
    mutable CSharedTextPacker Packers;
    // The carved bodies' texts while the conversion decides on them, a batch of values at a time:
    // those a note may take are packed again (CarvedTexts), the others go soon after. In blocks of
    // small pages, which go back soon after their batch.
    static constexpr size_t kScratchBlockBytes = size_t(256) << 10;
    mutable CSharedTextPacker ScratchPackers{kScratchBlockBytes};
    // The texts of the carved bodies a note may take, packed by the conversion (one thread), which
    // adds a few megabytes: in blocks of small pages, so that the last one's unused rest is small.
    static constexpr size_t kCarvedTextBlockBytes = size_t(256) << 10;
    CTextPacker CarvedTexts{kCarvedTextBlockBytes};
    // The live notes' summaries (read on one thread), until a body's text takes their place: packed
    // in blocks of small pages, outside the heap, where they would hold the pages of the notes
    // pass's carved rows, freed around them.
    static constexpr size_t kSummaryBlockBytes = size_t(64) << 10;
    CTextPacker LiveSummaries{kSummaryBlockBytes};
    size_t TextLeft = kNoteTextBytesFloor;  // the budget of body text left to this parse
    // The HTML bodies' column while the bodies table of the old generation is carved, else -1
    // (set before the carving threads start).
    int HtmlColumnAhead = -1;
    // The gzip values of the carved bodies (NoteStore), packed one after another into blocks of
    // kStoredValueBlockBytes in the order the pass took them. The conversion lets them go in that
    // order as their texts come (a value with copies once its last copy is converted), and a block
    // goes back to the system with the last value read from it. (Each value a block of its own in
    // the heap left a hole of its size among the heap's blocks, and freed blocks of the heap stay
    // with the program for a while: the texts, packed outside the heap, no longer take them.)
    static constexpr size_t kStoredValueBlockBytes = size_t(256) << 10;
    struct SStoredValue {
        std::string_view Bytes;
        CPackedText Held;  // the bytes, once stored (while the pass searches, Bytes are the row's)
    };
    CTextPacker StoredValues{kStoredValueBlockBytes};
    // The bodies table's carved rows are not kept either, only what the conversion reads of them:
    // the stored gzip bytes (the new generation; inflated a batch at a time by the conversion,
    // which must first know what the live bodies took of the budget) or the text the HTML made.
    // A row repeating an earlier one's note and value (a stale copy the database left behind) is
    // a copy: it keeps no value, and the conversion gives it what the earlier one came to.
    struct SCarvedBody {
        bool Live = false;
        // HTML written over: cut short of its stored size, or no longer read as the app's markup.
        bool Damaged = false;
        bool Copy = false;
        uint32_t Copies = 0;  // the copies behind it
        int64_t NoteId = 0;
        int64_t RowId = 0;    // of a row carved from a cell; 0 for a row of a free block
        SStoredValue Stored;  // the gzip bytes (NoteStore), in StoredValues (none for a copy)
        CPackedText Value;    // the HTML's text (the old generation)
        size_t Hash = 0;      // of Bytes()
        std::string_view Bytes() const { return Stored.Bytes.empty() ? Value.view() : Stored.Bytes; }
        size_t Place = 0;  // in the pass's order; a copy's is the earlier body's
    };
    struct SCarvedBodyHash {
        size_t operator()(const SCarvedBody* b) const noexcept;
    };
    struct SCarvedBodyEqual {
        bool operator()(const SCarvedBody* a, const SCarvedBody* b) const noexcept;
    };
    struct SBodyColumns {
        bool Known = false;
        int Note = -1, Content = -1;
    };
    SBodyColumns BodyColumns;
    std::deque<SCarvedBody> CarvedBodies;  // in the order the pass took the rows
    // The carved bodies that are no copies, by note and value (while the pass runs).
    std::unordered_set<SCarvedBody*, SCarvedBodyHash, SCarvedBodyEqual> CarvedOriginals;
    // A carved row of the bodies table taken into CarvedBodies (a row without a value is left out,
    // as the conversion would leave it).
    void KeepCarvedBody(const SCarvedRow& row, const SCarvedCell& cell);
    void DropCarvedBodies();
    // The notes table's carved rows are made notes as the pass takes them, and not kept: a row
    // holds a value, kind and size for each of the table's columns (two hundred in the new
    // generation), a note only what it reads. The columns it reads, found on the pass's first row.
    struct SNoteColumns {
        bool Known = false;
        int Key = -1, Title = -1, Summary = -1, Time = -1, Locked = -1;
    };
    SNoteColumns NoteColumns;
    std::vector<std::unique_ptr<SMemoItem>> CarvedNotes;  // in the order the pass took the rows
    // The note a carved row of the notes table gives; null (and why, where asked) for a row that
    // makes none.
    std::unique_ptr<SMemoItem> NoteOfRow(const SCarvedRow& row, const SCarvedCell& cell, ERefusal* why = nullptr);
    // Whether every TEXT value of columns [0, last] is whole (as long as its record says) and reads
    // as note text (IsIntactNoteText).
    static bool TextsIntactThrough(const SCarvedRow& row, int last);
    bool IsNotesPass() const;
};
