#pragma once
// CSMSHandel: carves the deleted rows of the table "handle" of "sms.db", so that deleted messages
// whose partner's handle row is gone still get the partner's number. CSMS makes one per parse,
// before it carves the messages, and receives each carved (row id, number) through
// CSMS::AddHandle; the live handles CSMS read first always win.
//
// Unlike the parsers' whole-file pass it reads only the leaf pages of "handle" (found through the
// schema) and keeps where every cell of those pages lies:
//   - the live cells at the page's cell pointers are recorded first and never tried again;
//   - the other bytes are searched for cells that still carry their own header (and row id);
//   - free blocks are read as the engine reads them for every table: at every offset, in blocks of
//     any length (cells freed beside one join its block), the first serial types the block header
//     took inferred from the table's columns. Such a row has lost its row id, which is then
//     inferred from its neighbours (FillRowIds); its cell ends where its values end.
// Handles of every service are carved; their "id" must hold digits or be an e-mail address
// (NormalizedHandleId).
//
// A free-block row's id is told, in this order, by the entries of the handle index that name it,
// by the chats of deleted conversations (CSMSChats: a one-to-one chat and its join row), and
// otherwise by its neighbours; a neighbour's id that the index or the chats give another handle is
// refused, and so is one where a cell that kept its own header holds the same handle (id and
// service) under another row id: the row is a copy of that handle.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "CCommonInterFace.h"
#include "CSMSChats.h"

class CSMS;
class CReadOnlyDb;

class CSMSHandel : public CCommonInterFace {
public:
    // unreadTables: the parent's tables SQL could not read (its UnreadTables).
    CSMSHandel(CSMS* parent, std::string path, std::set<std::pair<std::string, std::string>> unreadTables);
    ~CSMSHandel() override;

    // One carving of "handle". True when it ran to its end or was stopped (a stop hands nothing
    // to the parent); false when the file does not open or the table has no columns or root page.
    SParseReport Parse() override;

    // The column rules and options of its passes: of "handle", of "chat", and of the two join
    // tables.
    static std::vector<SColumnRule> HandleRules();
    static std::vector<SColumnRule> ChatRules();
    static std::vector<SColumnRule> HandleJoinRules();
    static std::vector<SColumnRule> MessageJoinRules();
    static SCarveOptions HandleOptions();
    static SCarveOptions ChatOptions();
    static SCarveOptions HandleJoinOptions();
    static SCarveOptions MessageJoinOptions();
    // The pass of table ("handle", or a chat table) as Parse carves it, over the file at path, with
    // a listener (the carving families' own pass, CarveFamilies.h); readLive: SQL reads every row of
    // the table. False when the table cannot be carved.
    static bool CarveForListener(const std::string& path, const std::string& table, bool readLive,
                                 ICarveReporter* listener);

    // One cell in the order in which row ids are inferred.
    struct SRowIdSlot {
        int32_t RowId = 0;     // the cell's row id, 0 when unknown
        bool Blocked = false;  // an unknown cell that must not be given an id
        uint32_t Page = 0;
        uint32_t Offset = 0;  // first byte in the page
        uint32_t End = 0;     // one past the last byte
        // A free-block row's cell, whose lost rowid took one byte in End: each further byte its
        // varint takes for the id given moves the end one byte on.
        bool EndGrowsWithRowId = false;
        bool Live = false;  // a cell the page's cell pointers name
    };
    // Gives row ids to the unknown slots, in place. slots lists the cells in ascending row-id order
    // (see FillRowIds()). A run of unknown slots between two known ids lo < hi (lo is 0 before the
    // first known id; after the last, hi is upperBound when that is above 0) receives lo + 1,
    // lo + 2 ... only when all of these hold, and otherwise keeps 0:
    //   - hi - lo - 1 equals the run's length, and none of those ids is in taken;
    //   - no slot of the run is blocked;
    //   - the run's cells, with the known cells around it, lie back to back where they share a
    //     page (each next one ending where the one before starts, with the id it would get), as
    //     rows appended to a page do;
    //   - no live cell of a known neighbour's page lies out of the appended order with it (its
    //     offset above the neighbour's with a higher id, or below with a lower one): the page then
    //     took a write into a freed room after that neighbour's, which may be the run's room.
    static void FillRowIds(std::vector<SRowIdSlot>& slots, int64_t upperBound,
                           const std::unordered_set<int32_t>& taken);

    // The accepted cells, leaf page by leaf page in the order of the tree, then those of the root
    // when it is an interior page (rows its leaf days left), each page's by offset.
    // Row is null for a live cell (its row is read by SQL).
    std::vector<SCarvedCell> Cells;
    // What the chat tables tell of the handles' row ids (filled by Parse).
    CSMSChats Chats;

    // The row ids that entries of an index on (a text, a service) give that pair, freed entries
    // included (pages: the index's pages as read).
    static std::set<int32_t> IndexRowIdsOf(const std::vector<std::string>& pages, std::string_view id,
                                           std::string_view service);

    // The addresses that entries of the handle index, whole or freed, give each row id (pages: the
    // index's pages as read; services: the services looked up). A row id named with two addresses
    // names both.
    static std::map<int32_t, std::set<std::string>> IndexedHandles(const std::vector<std::string>& pages,
                                                                   const std::set<std::string, std::less<>>& services);

    // Of the candidates ((chat id, message id) -> the message's date in Unix seconds), those whose
    // row of "chat_message_join" the file still holds with its date, on a leaf of the table or of
    // the free list, whole or in a free block: the serial types of the two ids and of an 8-byte
    // date (the block header took the cell's lead and record header length), then the chat id,
    // the message id and the stored date. Three values of the message's own confirm the join;
    // none is taken from the bytes.
    std::set<std::pair<int64_t, int64_t>> JoinsHeld(const std::map<std::pair<int64_t, int64_t>, int64_t>& candidates);

    // Carves the joins of "chat_message_join" that free blocks keep, of these messages, into
    // Chats.FreedMessageJoins.
    void FreedJoinsOf(const std::set<int64_t>& messages);

    // The entries of an index on one text column that the cell pointers of an index page (its
    // bytes) name whole (the payload's length, then the record: the text and the row id): row id ->
    // the texts.
    static std::map<int32_t, std::set<std::string>> WholeTextEntries(const std::string& page);
    // The chats' row ids that the entries of their guid index (row id -> the guids entries give
    // it) state, by guid: one where all entries of the guid name one row id, no other guid names
    // it, no known chat (row id -> guid) holds it with another guid and it is not above sequence
    // (the highest row id given, 0 when unknown).
    static std::map<std::string, int32_t> ChatRowIdsByGuid(const std::map<int32_t, std::set<std::string>>& entries,
                                                           const std::map<int32_t, std::string>& known,
                                                           int64_t sequence);

    // The entries of the handle index whose cell is whole (its payload's length, then its record),
    // by row id, and into services the services they name (pages: the index's pages as read).
    static std::map<int32_t, std::set<std::string>> WholeIndexEntries(const std::vector<std::string>& pages,
                                                                      std::set<std::string, std::less<>>& services);
    // The services the handle index is searched for: those the file states (stated: of the live
    // handles and of the index's whole entries), and each of carved (of handle rows carved with
    // their own header) that is no part of a stated one. A service read askew ("Message" of
    // "iMessage") would read a freed entry a second way, its id taking the service's first
    // letters, and leave the entry's row id with two addresses.
    static std::set<std::string, std::less<>> ServicesToLookUp(const std::set<std::string, std::less<>>& stated,
                                                               const std::set<std::string, std::less<>>& carved);

protected:
    bool StopRequested() const override;
    void ReportProgress(int step, int64_t current, int64_t total, bool done) override;
    void OnRowCarved(SCarvedRow* row, const SCarvedCell& cell) override;
    uint32_t SkipKnownCells(uint64_t page, uint32_t offset) override;

private:
    // The pass over the leaves of "handle" (and its root when that is an interior page) into Cells;
    // false when the table cannot be carved. The file stays open.
    bool CarveHandles(bool& stopped);
    // The leaves of the file's free list (its trunks walked from the file header), ascending.
    std::vector<uint64_t> FreeListLeaves();
    // Whether every cell the pointers of the page in PageBytes name holds a record of no more
    // columns than the table has, its serial types of that shape (true for a page without cells).
    bool PointerCellsFit(const std::function<bool(const std::vector<uint64_t>&)>& shape) const;
    // Carves each leaf of the free list whose cells fit shape with carve(page), then tells
    // AcceptFreedPage whether every cell its pointers name gave a row (FreedRows: the rows it
    // gave). False when a stop ended it.
    bool CarveFreedLeaves(const std::function<bool(const std::vector<uint64_t>&)>& shape,
                          const std::function<void(uint64_t)>& carve);
    std::function<void(uint64_t page, bool rows)> AcceptFreedPage;
    bool CollectFreedRows = false;
    std::vector<SCarvedCell> FreedRows;
    // The free-list leaves carved as the table's (their rows keep the ids they were read with).
    std::unordered_set<uint32_t> FreedPages;
    // Records the cell a cell pointer names, when its two varints fit the page.
    void RecordLiveCell(uint64_t page, uint32_t offset);
    // Adds a cell of the current page unless one with the same offset is there (the first wins).
    bool InsertCell(const SCarvedCell& cell);
    uint32_t FindFree(uint32_t offset);
    // Sorts the current page's cells by offset and moves them to Cells.
    void EndPage();
    // The highest row id "handle" ever used (sqlite_sequence), 0 when unknown.
    int64_t ReadSequence();
    // The services of the live handles (read by SQL); none when the table cannot be read.
    std::set<std::string, std::less<>> LiveServices();
    void FillRowIds();
    bool DeliverHandles();
    // The pages of the table's index on (id, service) (its leaves, and its root when that is an
    // interior page), and the entries there whose cell survived whole (WholeIndexEntries).
    void ReadHandleIndex();
    // The pages of the one index of table whose columns are these (its leaves, and its root when
    // that is an interior page); none when there is no such index, or more than one.
    std::vector<std::string> ReadIndexPages(const std::string& table, const std::vector<std::string>& columns);
    // guid -> the row id that whole entries of the chats' guid index (its pages, and the free-list
    // leaves proven to be its) give it; known: row id -> guid of the chats read with their row id.
    std::map<std::string, int32_t> GuidIndexRowIds(std::map<int32_t, std::string> known);
    // Carves the rows of "chat" and "chat_handle_join" whole into Chats, before the handles.
    void ReadChats();
    // Carves the joins of "chat_message_join" whose cell kept its header into Chats.MessageChats,
    // after the handles.
    void ReadMessageJoins();
    // Carves the free-list leaves that held rows of "chat_handle_join" into Chats.Joins, after the
    // handles (which prove whose leaf it was; see the definition), and settles the chats again.
    void ReadFreedHandleJoins();
    // Whether the rows a free-list leaf gave (FreedRows), read as the messages' joins of the older
    // layout (two ids), are proven that table's: its live rows agree with them, and neither the
    // attachments' joins' nor the handles' joins' live rows do (freedpage::ProvenOwner).
    bool FreedMessageJoinsProven(const CReadOnlyDb& db) const;
    // The free-list leaves carved as "chat_handle_join" (no other join table carves them).
    std::unordered_set<uint64_t> HandleJoinPages;
    // The handles known by their row id: live, carved with their own row id, or named by a whole
    // entry of the handle index (DeliverHandles); row id -> NormalizedHandleId.
    std::map<int32_t, std::string> KnownHandles;
    // The chat id and the other id (column other) of a join row; false unless both are integers.
    bool JoinIds(const SCarvedRow& row, const char* other, int64_t& chat, int64_t& id) const;
    // One carving of a chat table: each row read with its values whole, and its row id where its
    // own cell kept it (0 otherwise).
    // freeBlocks: the free blocks are read too (a message's joins are read from them only when asked,
    // FreedJoinsOf).
    void CarveChatTable(const std::string& table, const std::function<void(const SCarvedRow&, int32_t)>& take,
                        bool freeBlocks = true);
    bool CarvingChats = false;                                  // the pass is one of ReadChats
    std::unordered_map<const SCarvedRow*, int32_t> ChatRowIds;  // its rows' row ids
    // The positive 32-bit row id an index entry stores at `at` with that serial type.
    static bool IndexRowIdAt(const std::string& bytes, size_t at, uint8_t serialType, int64_t& rowId);
    // Whether an entry of the index gives the row id to a handle other than id (NormalizedHandleId;
    // services: those of the carved rows).
    bool IndexNamesOther(int32_t rowId, const std::string& id,
                         const std::set<std::string, std::less<>>& services) const;
    std::vector<std::string> IndexPages;
    std::unordered_map<int32_t, std::set<std::string>> IndexEntries;
    std::set<std::string, std::less<>> IndexServices;  // the services of those entries

    CSMS* Parent = nullptr;
    uint32_t StaleRootPage = 0;                // the table's root when it is an interior page (carved after the leaves)
    std::vector<SCarvedCell> PageCells;        // cells of the page being carved
    std::unordered_set<uint32_t> PageOffsets;  // their offsets
    // The known bytes of the page: NextFree[i] leads (through FindFree) to the first byte at or after
    // i that lies in no recorded cell.
    std::vector<uint32_t> NextFree;
    std::unordered_map<const SCarvedRow*, size_t> CellOfRow;  // index in Cells
};
