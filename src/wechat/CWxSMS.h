#pragma once
// CWxSMS: the chat records of one WeChat account, live and deleted, as conversations.
//
// The account's "MM.sqlite" keeps one table per conversation, named "Chat_" and the 32 lower-case
// hexadecimal digits of the MD5 of the partner's user name; current versions of the messenger
// keep further Chat_ tables of the same layout in "message_1.sqlite", "message_2.sqlite" ...
// beside it (SWxAccount::MessageDbFiles), and one conversation may have tables in several of
// these files. Its "fts_message.db" (the messenger's search index) keeps the message texts again
// in ten content tables, keyed by a number that the table "fts_username_id" ties to a user name.
// One Parse:
//   1. reads the live rows of every Chat_ table of every chat database, of the ten content tables
//      and of fts_username_id;
//   2. carves each chat database page by page with the shared carving engine: deleted messages,
//      and the rows of whole conversations whose table was dropped, found again through the
//      "CREATE TABLE Chat_..." records the file still holds (their old root page leads to their
//      pages, their statement gives their columns when no live table can);
//   3. carves the content tables of "fts_message.db" (deleted message texts) and the leaf pages of
//      fts_username_id (cells of deleted user names that are still whole);
//   4. turns every row into a message (sender, text, kind, attachment path: CWxSMSContent.cpp) of
//      the conversation of its partner in the store's Records<SWxChatFriend>.
//
// Partners: a Chat_ table belongs to the account's contact whose user name has its digest. A table
// (or a search-index user) that matches no contact gets a placeholder partner, made when its
// first message is assembled, among the store's placeholder partners (WxPlaceholderContacts: "未知"
// and a number, Type 4, the user name when the search index knows it). A table and a search-index user of the same
// digest share their partner. A carved row has the table of its page, unless that table provably
// never wrote it (a page freed by one table keeps its cells when another takes it): numbered
// AUTOINCREMENT, the table never gave the cell's number or holds it live at another time, or the
// row lies below such a cell. Carved rows of no known Chat_ table go into one conversation whose
// partner is labelled kUnattributedLabel, unless the search index names it.
//
// Order: every conversation this parse adds to ends with its messages in ascending
// (CreateTime, MesLocalID), live and recovered interleaved, whichever file they came from;
// messages equal in both keep live before carved. Conversations are appended in the order of
// their first message. A live row that a later chat database holds again (same table, number,
// server id and time) is read once; carved copies of any live row are dropped.
//
// SQL only ever names a table that is "Chat_" + 32 lower-case hexadecimal digits (or one of the
// fixed names of the search index), quoted as an identifier. Everything else about the files is
// untrusted: page numbers are 32 bits, tree walks are bounded (see CCommonInterFace).

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "CWxAddressBook.h"
#include "recovery/CCategoryParser.h"
#include "backup/CRecordList.h"
#include "backup/RecordListOps.h"
#include "backup/ScanResults.h"
#include "recovery/ParserContext.h"

// Message type codes of SWxChatSMS::Type.
enum EWxMessageType : int {
    WXMSG_TEXT = 1,
    WXMSG_PICTURE = 3,
    WXMSG_VOICE = 34,
    WXMSG_CARD = 42,
    WXMSG_VIDEO = 43,
    WXMSG_EMOTICON = 47,
    WXMSG_LOCATION = 48,
    WXMSG_LINK = 49,
    WXMSG_CALL = 50,
    WXMSG_SHORT_VIDEO = 62,
    WXMSG_RED_PACKET = 10001,
};

// What a message of a kind other than text shows besides its sender: its attachment, link, call,
// location, card or emoticon.
struct SWxMessageDetails {
    std::string ResourcesFile;  // relative device path of a picture, voice or video attachment
    std::string UrlTitle;
    std::string Url;
    std::string UrlDes;
    std::string UrlImage;
    bool IsVoice = false;  // a call was a voice call (else a video call)
    int32_t CallSeconds = 0;
    std::string LocationLabel;
    std::string CardUserName;
    std::string CardNickName;
    std::string CardHeadImgUrl;
    std::string EmojiText;
};

// Who sent a message. Every message of one sender holds the same record, which is never changed
// once made (messages are handed between threads).
struct SWxSender {
    std::string WxId;
    std::string Name;  // the contact's remark, else its nickname; the account's name for its own
    std::string HeadImgUrl;
};

// One message of a conversation. Most messages are texts: the fields of the other kinds are kept
// apart (Details), made only for a message that sets one, so that a text message stays small.
struct SWxChatSMS {
    bool Deleted = false;
    bool FromMe = false;
    int32_t AccountIndex = 0;
    int32_t Type = 0;
    int32_t MesLocalID = 0;  // the message's number in its conversation (names its attachments); 0 when unknown
    int64_t CreateTime = 0;
    // Its sender, shared by the messages of that sender (null: none known).
    std::shared_ptr<const SWxSender> Sender;
    const std::string& SenderWxId() const { return Sender ? Sender->WxId : kNoText; }
    const std::string& SenderName() const { return Sender ? Sender->Name : kNoText; }
    const std::string& SenderHeadImgUrl() const { return Sender ? Sender->HeadImgUrl : kNoText; }
    std::string Content;

    // The fields of the other kinds; all empty when the message set none.
    const SWxMessageDetails& Details() const { return Extra ? *Extra : kNoDetails; }
    // The same to be set (made on first use).
    SWxMessageDetails& EditDetails()
    {
        if (!Extra) Extra = std::make_unique<SWxMessageDetails>();
        return *Extra;
    }

private:
    static inline const SWxMessageDetails kNoDetails{};
    static inline const std::string kNoText{};
    std::unique_ptr<SWxMessageDetails> Extra;

public:
    SWxChatSMS* Prev = nullptr;
    SWxChatSMS* Next = nullptr;
};

// The slot of the result store's list of placeholder partners (CScanResults::Records): the
// partners the chats make for conversations with no contact, owned there so that conversations
// may point at them; never delivered.
inline constexpr int kWxPlaceholderSlot = 1;
inline CRecordList<SWxContact>& WxPlaceholderContacts(CScanResults& results)
{
    return results.Records<SWxContact, kWxPlaceholderSlot>();
}

// One conversation of the store's chats (Records<SWxChatFriend>) with its messages.
struct SWxChatFriend {
    bool Deleted = false;
    SWxContact* Contact = nullptr;  // one of the contacts or placeholder partners; not owned
    CRecordList<SWxChatSMS> Messages;
    SWxChatFriend* Prev = nullptr;
    SWxChatFriend* Next = nullptr;
};

// One row of a Chat_ table, live or carved.
struct SWxChatRow {
    // Its Chat_ table; "" for a carved row from a page of no known table, or one its page's table
    // provably did not write. Names a table entry of the parser, valid while the parser keeps its
    // lists.
    std::string_view TableName;
    int64_t MesSvrID = 0;
    int64_t CreateTime = 0;  // Unix seconds
    int32_t MesLocalID = 0;  // number of the message in its conversation; 0 when unknown
    int32_t Type = 0;
    int32_t Des = 0;       // 0 when the account sent the message
    bool Deleted = false;  // carved from the raw pages
    bool Damaged = false;  // carved, and the text was cut or written over
    std::string Message;   // text or XML
    SWxChatRow* Prev = nullptr;
    SWxChatRow* Next = nullptr;
};

// One row of a content table of the search index, live or carved.
struct SWxFtsRow {
    bool Deleted = false;
    int32_t Type = 1;        // 1, or 10001 for a carved red-packet announcement
    int32_t UserNameId = 0;  // "c0usernameid"
    int32_t MesLocalID = 0;  // "c1MesLocalID"
    int64_t CreateTime = 0;  // "c2CreateTime"
    std::string Message;     // "c3Message"
    bool Damaged = false;    // carved, and the text was cut or written over
    // Whether Message is whole and normalised as it stands (wxtext::IsNormalizedText), so that the
    // texts are compared by it as it is: told on the index's thread as the row is taken.
    bool Normalized = false;
    // The words the texts are compared by: wxtext::NormalizeText of Message, of a damaged row's of
    // its sound start; Message itself when Normalized (then `made` is left alone).
    std::string_view ComparedWords(std::string& made) const;
    SWxFtsRow* Prev = nullptr;
    SWxFtsRow* Next = nullptr;
};

// One user-name number of the search index.
struct SWxFtsUser {
    bool Deleted = false;  // carved
    int32_t UserNameId = 0;
    std::string UserName;           // "" when the row held none
    SWxContact* Contact = nullptr;  // the account's contact of that name, or its placeholder; not owned
    SWxFtsUser* Prev = nullptr;
    SWxFtsUser* Next = nullptr;
};

class CWxSMS : public CCategoryParser {
public:
    // The partner of the conversation that gathers carved messages of no known conversation.
    static constexpr std::string_view kUnattributedLabel = "未能归属会话的已恢复消息";
    // The remark of a placeholder partner: this text and a number.
    static constexpr std::string_view kPlaceholderName = "未知";

    // Progress steps (with SCANTYPE_WXCHAT and the account index).
    enum EStep : int {
        STEP_CHAT_TABLES = 2,   // live Chat_ tables: table k of n
        STEP_MM_PAGES = 3,      // dropped-table search, then the carving of "MM.sqlite": page k of n
        STEP_CHAT_ROWS = 4,     // carved Chat_ rows
        STEP_ASSEMBLY = 5,      // rows into messages
        STEP_FTS_MESSAGES = 6,  // live content rows
        STEP_FTS_PAGES = 7,     // the carving of "fts_message.db"
        STEP_FTS_ROWS = 8,      // carved content rows
        STEP_FTS_USERS = 9,     // live fts_username_id rows
        STEP_USER_PAGES = 10,   // leaf pages of fts_username_id
        STEP_USER_ROWS = 11,    // carved user-name rows
    };

    // accountIndex: the SWxAccount::Id of the account to read.
    CWxSMS(const SParserContext& context, CScanResults& results, int accountIndex);
    ~CWxSMS() override;

    // One complete read of the account into the store's Records<SWxChatFriend>. False without an
    // account of that Id (nothing is read), when "MM.sqlite" cannot be read by SQL, or when its
    // carving could not run; the live rows are assembled in every case.
    SParseReport Parse() override;

    // "Chat_" followed by 32 lower-case hexadecimal digits.
    static bool IsChatTableName(std::string_view name);

    // The plausibility rules of carved rows, per table.
    static std::vector<SColumnRule> ChatColumnRules();
    static std::vector<SColumnRule> FtsMessageColumnRules();
    static std::vector<SColumnRule> FtsUserColumnRules();

    // ---- message content (CWxSMSContent.cpp) ----
    // The sender records given to messages, one per sender: of a contact (or the account) the
    // last one made for it, of a sender known by user name only one per name. A record is given
    // again only when each of its fields is the same; one thread uses one SSenders.
    struct SSenders {
        std::unordered_map<const void*, std::shared_ptr<const SWxSender>> BySource;
        std::unordered_map<std::string, std::shared_ptr<const SWxSender>> ByWxId;
        // Null when all three are empty. source: the contact or account they come from.
        std::shared_ptr<const SWxSender> Of(const void* source, const std::string& wxId, const std::string& name,
                                            const std::string& headImgUrl);
    };
    // The message of a Chat_ row for its partner; null when the message is dropped (no sender, a
    // deleted picture, voice or video, a card naming nobody, a kind that is not shown).
    // The text of a text message is moved out of the row.
    SWxChatSMS* BuildMessage(SWxChatRow& r, const SWxContact& partner, SSenders& senders);
    // The message of a carved content row: a text (or red packet) received from the partner.
    SWxChatSMS* BuildFtsMessage(const SWxFtsRow& r, const SWxContact& partner);
    // The sender of a message of a real contact's conversation; moves cursor past a group sender
    // prefix. False drops the message.
    bool SetSender(std::string_view text, size_t& cursor, SWxChatSMS& m, const SWxContact& partner, SSenders& senders);
    // The sender of a message of a placeholder partner's conversation, taken from the text (a
    // prefix is passed over only when it names a contact); a received message that names nobody
    // is the partner's own.
    bool SetSenderFromText(std::string_view text, size_t& cursor, SWxChatSMS& m, const SWxContact& partner,
                           SSenders& senders);

    // ---- working state of the last Parse (read by tests) ----
    std::string MMDbPath;                     // "" when the backup holds no such file
    std::vector<std::string> MessageDbPaths;  // "message_<n>.sqlite" by n ("" for one not there)
    std::string FtsDbPath;
    int AccountIndex = 0;
    // The rows of ChatRows and FtsRows are freed as their messages are made (a live row whose
    // message is made ahead by that thread, the others by the assembly), and the carved rows as
    // the build copies them, unless KeepRows is set (for a look at them after Parse).
    bool KeepRows = false;
    CRecordList<SWxChatRow> ChatRows;  // live rows by table and row, then carved rows
    CRecordList<SWxFtsRow> FtsRows;    // carved rows (live ones never become messages: only their keys are kept)
    CRecordList<SWxFtsUser> FtsUsers;  // live rows, then carved rows
    // Chat_ tables: of each chat database in turn ("MM.sqlite" first) its live tables by root page,
    // then its dropped ones; Spare is the number of the database (0 "MM.sqlite", n "message_n").
    CRecordList<STableInfo> ChatTables;
    CRecordList<STableInfo> SkipTables;  // the other tables of the file being carved

protected:
    void OnRowCarved(SCarvedRow* row, const SCarvedCell& cell) override;
    // Of the passes over the chat databases and the search index's texts: a row without its text,
    // or a copy of a row SQL gave, is not kept (their conversion would pass over it).
    bool KeepCarvedRow(const SCarvedRow& row, const SCarvedCell& cell) override;
    // The same on a carving thread, and of the copies of one key in the run the ones the build
    // would pass over: all but the first whole copy, or the first copy when none is whole.
    void SiftCarvedRun(std::vector<const SCarvedRow*>& rows) const override;

private:
    // The live rows of every chat database; false when "MM.sqlite" cannot be read.
    bool ReadChatTables();
    struct SChatDb;
    // A chat database SQLite refuses (its header damaged, a statement of its schema it cannot
    // read): its schema, roots and the columns of its Chat_ tables read from the raw pages (but the
    // tables whose statement does not read whole), every Chat_ table in its UnreadTables, so that
    // the carving gives the rows of their live cells as live messages.
    void SchemaOfRefusedChatDb(SChatDb& chat);
    // The live rows of the Chat_ tables of one database (progress k of n); a row of a table that
    // several databases hold is taken once. Tables SQL could not read whole go to its UnreadTables.
    void ReadChatTablesOf(const CReadOnlyDb& db, const std::vector<const STableInfo*>& tables, SChatDb& chat,
                          const std::unordered_map<std::string_view, int>& files,
                          std::unordered_set<std::tuple<std::string_view, int32_t, int64_t, int64_t>, SKeyHash>& seen,
                          int64_t& k, int64_t n);
    bool ReadFtsMessages();
    // ReadFtsMessages for an index SQLite refuses whole (its header damaged): the keys of the rows
    // of the content tables' live cells, read from the raw pages.
    bool ReadRefusedFtsMessages();
    bool ReadFtsUsers();

    // The search index, read and carved beside the chat databases (SIndexRun): its live read's
    // progress, then its carving's progress and its rows, once the helper is there.
    struct SIndexRun;
    void TakeIndexLiveRead(SIndexRun& run);
    void TakeIndexCarving(SIndexRun& run);
    // Every chat database in turn; the result of "MM.sqlite"'s.
    bool CarveChatTables();
    // The carving threads of the chat databases and of the search index, which run at the same
    // time, out of THREADS (the parser's WorkThreads()).
    struct SCarveShares {
        int Chat = 1;
        int Index = 1;
    };
    static SCarveShares CarveShares(int threads);
    bool CarveChatDb(size_t db);
    bool CarveFtsMessages();
    bool CarveFtsUsers();
    // Refills SkipTables with the tables of the schema and the leaf pages of each, and PassRoots
    // with the root pages of its tables and indexes; the file is open.
    void CollectTables(const CReadOnlyDb& db);
    void CollectTables(const CRecordList<STableInfo>& schema, const std::vector<uint64_t>& roots);
    void FindLeaves(STableInfo& table);
    void FindDroppedChatTables();
    // A chat database SQL refuses whose pages give no schema either: which table a leaf is of is
    // not known, but a table leaf off the free list is a page of a live tree, so the cells of every
    // one are live. They are carved whole, and their rows come back live.
    void TakeLeavesOffTheFreeListAsLive();
    // The "CREATE TABLE Chat_..." records in the PageSize bytes of one page.
    void FindDroppedInPage(const uint8_t* bytes);
    // The declared columns of the carved Chat_ rows of chat database db: its first live table's,
    // else those of its dropped tables' statements, else another chat database's. False when
    // none are known.
    bool ChatColumnLayout(size_t db);
    // Carves pages 1..PageCount (on tree and overflow pages the bytes the live database does not
    // use; on the leaves of SkipTables only the room below their cell content); false after a stop.
    bool CarvePages(int step);
    // The pass over the open file with the columns in Columns: CarvePages, then build (unless
    // stopped), then the file is closed. True.
    bool CarveAllPages(int step, bool (CWxSMS::*build)());
    const STableInfo* FindChatTableByPage(uint64_t page);
    // Whether a carved row's text was cut at a NUL or written over (see wxtext::SoundLength).
    static bool IsDamagedText(const SCarvedRow& row, int textColumn);
    // Of the chat pass, a carved row the build could take as its chat row (CarvedWhole or
    // CarvedDamaged); false when the pass takes none so (not the chat pass, a column missing).
    bool TakeCarvedChatRow(const SCarvedRow& row, const SCarvedCell& cell);
    // Whether a stale cell of its own (row id `id`, the rowid alias MesLocalID) on a page of the
    // live table t is provably no row of t: t numbers its rows AUTOINCREMENT, which never gives a
    // number twice, and either never gave that number or holds it live at another time. (A page
    // a table freed keeps its cells when another table takes it and writes only from its end.)
    bool IsNoRowOf(const STableInfo& t, int32_t id, const SCarvedRow& row) const;
    // Of the chat pass, a carved row MayTakeCarved refused: an intact cell of its own that repeats
    // a live message and that IsNoRowOf tells of another table than its page's goes into
    // OtherTableCells (without a row): the page was that other table's before.
    void NoteLiveCopyOfAnotherTable(const SCarvedRow& row, const SCarvedCell& cell);
    // Of the chat pass, after its pages: takes the table back from the carved rows that lie below
    // an intact cell of another table on their page (OtherTableCells): the page's table writes its
    // cells from the page's end down, every byte from its lowest cell content on, and never reached
    // that cell, so no row below it is of that table in its present use of the page. Nor is a row
    // whose cell or block begins where such a cell ends, or where a row so found ends: the table
    // before handed the page's room out end to end, and the page's table, had it written there,
    // would have ended a cell of its own at that very byte.
    void UntableRowsBelowOtherTables();
    // Of the search-index pass, a carved row as the content row the build could take
    // (CarvedFtsWhole or CarvedFtsDamaged).
    bool TakeCarvedFtsRow(const SCarvedRow& row);
    // Progress (step, 0, n), then for each row of whole, then of damaged (n in all), while no stop
    // is asked: progress (step, i, n), and the row into `into` when isNew(row), else freed.
    // Another copy of a damaged row may be whole: those go first.
    template <typename Row, typename IsNew>
    void TakeFirstCopies(int step, CRecordList<Row>& whole, CRecordList<Row>& damaged, CRecordList<Row>& into,
                         IsNew isNew);
    bool BuildCarvedChatRows();
    bool BuildCarvedFtsRows();
    bool BuildCarvedFtsUsers();

    // The messages of the live rows SQL gave of the conversations of contacts that are no chat
    // room, made on a thread of their own while the chat databases are carved (BuildMessage reads
    // nothing else that changes meanwhile); Assemble makes the others in turn.
    struct SLiveMessages;
    void StartLiveMessages(SLiveMessages& ahead);
    void Assemble(SLiveMessages* ahead = nullptr);
    // Gives carved text rows of no known table the table of the user whose carved index text
    // has the same time and words.
    void AttributeThroughIndex();
    void AddChatMessage(SWxChatRow& r);
    // A message of a row (none when null) into the conversation, noted for the duplicate search.
    void AddRowMessage(SWxChatFriend* conversation, SWxChatSMS* m);
    // Whether a message of the kind shows words of its row's text (a damaged row shows them cut).
    static bool ShowsWordsOfText(int32_t type);
    // The conversation it was added to.
    SWxChatFriend* AddToConversation(SWxChatSMS* m, SWxContact* partner);
    void AddTo(SWxChatFriend* conversation, SWxChatSMS* m);
    void AddFtsMessage(const SWxFtsRow& r);
    void IndexForFtsDuplicates();
    // The messages IndexForFtsDuplicates indexes, in its order, to visit(message, partner).
    template <typename F>
    void ForEachToIndex(F visit);
    // The texts of a message a carved text may repeat, to add(key, text) (Order left 0).
    template <typename F>
    void SeenTextsOf(SWxChatSMS& m, const SWxContact* partner, F add);
    // Whether the carved text repeats a message of the partner's conversation (scope null: of any
    // conversation of the account).
    // The indexed text it repeats, null when none.
    struct SSeenText;
    const SSeenText* IsFtsDuplicate(const SWxFtsRow& r, const SWxContact* scope) const;
    SWxContact* PartnerOfTable(std::string_view tableName);
    SWxContact* FindPartnerOfTable(std::string_view tableName);
    // The contact of a search-index user number; null when it is none, with the key and user name
    // of its placeholder.
    SWxContact* FtsUserContact(int32_t userNameId, std::string& key, std::string& userName);
    SWxContact* ContactOfDigest(const std::string& digest);
    // The placeholder partner of a key (a digest, "#<number>" or "" for unattributed rows).
    SWxContact* Placeholder(const std::string& key, const std::string& userName);
    SWxChatFriend* ConversationOf(SWxContact* partner, bool deleted);

    const SWxAccount* Account = nullptr;
    SSenders Senders;  // of the scan thread

    // Keys of rows: many live ones added first (kept sorted), then carved ones one by one.
    template <typename K>
    struct SKeySet {
        std::vector<K> Live;
        std::unordered_set<K, SKeyHash> Added;
        void Clear()
        {
            Live = std::vector<K>();
            Added = std::unordered_set<K, SKeyHash>();
        }
        void Seal()  // after the live keys
        {
            std::sort(Live.begin(), Live.end());
            Live.erase(std::unique(Live.begin(), Live.end()), Live.end());
            Live.shrink_to_fit();  // they are kept through the carving, beside what it finds
        }
        // Whether a live key is the key (after Seal).
        bool IsLive(const K& key) const { return std::binary_search(Live.begin(), Live.end(), key); }
        // False when the key is there already.
        bool Insert(const K& key)
        {
            return !std::binary_search(Live.begin(), Live.end(), key) && Added.insert(key).second;
        }
    };
    // (MesSvrID, CreateTime) of every live Chat_ row SQL gave, and of every carved row taken;
    // let go once the chat databases are carved.
    using LiveKey = std::tuple<int64_t, int64_t>;
    SKeySet<LiveKey> LiveKeys;
    // (CreateTime, UserNameId, MesLocalID) of every live content row, and of every carved row taken.
    using FtsKey = std::tuple<int64_t, int32_t, int32_t>;
    SKeySet<FtsKey> FtsLiveKeys;
    // The pass being carved, for KeepCarvedRow: which keys a row is looked up in, and the columns
    // of its text and of its key (FtsKey's order; Chat_ rows: server id, time).
    struct SKeepTest {
        enum EPass { ANY, CHAT, FTS } Pass = ANY;
        int Text = -1;
        int Key[3] = {-1, -1, -1};
    };
    SKeepTest Keep;
    // Of a carved row of the pass (Keep.Pass CHAT or FTS): why its build could not take it (None:
    // it could: it has its text and is no copy of a live row), and its key, equal for two rows
    // exactly when the build's keys of them are.
    ERefusal WhyNotTaken(const SCarvedRow& row) const;
    bool MayTakeCarved(const SCarvedRow& row) const { return WhyNotTaken(row) == ERefusal::None; }
    // Of a carved row of the chat pass: whether its key is a live row's.
    bool IsLiveCopy(const SCarvedRow& row) const;
    using CarvedKey = std::tuple<int64_t, int64_t, int64_t>;
    CarvedKey KeyOfCarved(const SCarvedRow& row) const;
    // The columns the chat pass's build reads; all -1 outside that pass, or when one is missing.
    struct SChatColumns {
        int Type = -1, Des = -1, Time = -1, Message = -1, Local = -1, Svr = -1;
    };
    SChatColumns ChatColumns;
    // The chat pass's carved rows as chat rows, made as the pass takes them (the carved row is let
    // go then, unless KeepRows): the whole ones and the damaged ones, each in the order carved.
    CRecordList<SWxChatRow> CarvedWhole, CarvedDamaged;
    // The same of the search-index pass's rows as content rows.
    CRecordList<SWxFtsRow> CarvedFtsWhole, CarvedFtsDamaged;
    // Carving: the row id of every row carved from a cell of its own.
    std::unordered_map<const SCarvedRow*, int64_t> RowIds;
    // Dropped tables: the columns their statements declare, by table name.
    std::unordered_map<std::string, std::vector<std::string>> DroppedColumns;
    // Of an AUTOINCREMENT Chat_ table (one sqlite_sequence lists) of a chat database: the highest
    // number it ever gave, and the numbers and times of its live rows SQL gave (sorted; the time
    // kNoTime when the row held none).
    static constexpr int64_t kNoTime = INT64_MIN;
    struct SNumbering {
        int64_t Sequence = 0;
        std::vector<std::pair<int64_t, int64_t>> Live;
    };
    // The chat databases: "MM.sqlite", then "message_<n>.sqlite" by n.
    struct SChatDb {
        std::string Path;
        CRecordList<STableInfo> Schema;        // its tables as SQL listed them
        std::vector<uint64_t> Roots;           // the root pages of its tables and indexes
        std::vector<std::string> LiveColumns;  // the declared columns of its first Chat_ table
        // Chat_ tables whose live read was refused or failed: their live cells are carved (not
        // skipped) and come back as live rows.
        std::set<std::string> UnreadTables;
        // SQL refused the file and its pages give no schema (TakeLeavesOffTheFreeListAsLive).
        bool SchemaUnknown = false;
        // Its AUTOINCREMENT Chat_ tables by name, until the file is carved.
        std::unordered_map<std::string, SNumbering> Numbering;
    };
    std::vector<std::unique_ptr<SChatDb>> ChatDbs;
    int64_t CarvedDb = 0;                       // the chat database being carved
    std::unordered_set<uint64_t> UnreadLeaves;  // the leaves of its unread Chat_ tables
    std::vector<uint64_t> PassRoots;            // the root pages of the file being carved
    std::unordered_map<uint64_t, const STableInfo*> TableByPage;
    bool TableByPageBuilt = false;
    // The numbering of the live Chat_ tables of the file being carved that have one.
    std::unordered_map<const STableInfo*, const SNumbering*> NumberingOf;
    // Carved rows of the chat pass at their page, first byte and the byte past their cell or block
    // (0 when unknown): those given their page's table (PlacedRows), and the whole ones IsNoRowOf
    // told of another table, each read intact from its own cell (OtherTableCells; with a null
    // row, a copy of a live message).
    struct SPlacedRow {
        uint32_t Page, Offset, End;
        SWxChatRow* Row;
        int32_t Key = 0;  // a placed row read intact from its own cell: its row id (0: none known)
    };
    std::vector<SPlacedRow> PlacedRows, OtherTableCells;
    // Intact copies of live messages whose number the page's table holds live at their time (Key):
    // its own rows, moved off the page, which held them once.
    std::vector<SPlacedRow> OwnCopies;
    // Intact copies of live messages of the file its page's table neither holds at their number and
    // time nor is told of another table by IsNoRowOf (Key: their number).
    std::vector<SPlacedRow> OtherCopies;
    // Of IsOutsideLeafKeys, by page: the least and the greatest row id of its live cells and of
    // OwnCopies there, and the blocks of its chain of free blocks (first byte, byte past).
    struct SLeafKeys {
        std::pair<int64_t, int64_t> Ids{INT64_MAX, INT64_MIN}, Copies{INT64_MAX, INT64_MIN};
        std::vector<std::pair<uint32_t, uint32_t>> Blocks;
        bool Read = false;
    };
    std::unordered_map<uint32_t, SLeafKeys> LeafKeys;
    // Whether a placed row read intact from its own cell (row id p.Key), or a copy of OtherCopies,
    // lies outside the row ids its page's table t may have had there: a leaf holds a contiguous
    // run of its table's row ids, so a row t deleted from the page had an id between the live ids
    // t holds next to the page's live cells (or beyond the last of them on the page's side), or
    // next to copies of its live rows the page keeps (rows a split moved off it). Such a cell is
    // of the table that had the page before. A row in a block of the page's chain of free blocks
    // is t's: only t frees cells there.
    bool IsOutsideLeafKeys(const STableInfo& t, const SPlacedRow& p);

    // Assembly.
    std::unordered_map<std::string, SWxContact*> ContactByDigest;  // the account's contacts
    bool ContactByDigestBuilt = false;
    std::unordered_map<std::string, std::string> FtsNameByDigest;  // user names the search index knows
    std::unordered_map<std::string, SWxContact*> Placeholders;
    std::unordered_map<const SWxContact*, SWxChatFriend*> Conversations;
    std::unordered_set<SWxChatFriend*> Touched;
    SWxChatFriend* LastTouched = nullptr;  // in Touched (messages come conversation by conversation)
    std::unordered_map<int32_t, SWxFtsUser*> FtsUserById;
    // The normalised texts of the messages a carved text must not repeat, by time and kind ('T' a
    // text or link, 'R' a red packet), in the order indexed: those of the conversations'
    // messages (IndexForFtsDuplicates) in one array of the size they need, sorted by key and
    // order; then those of the messages the carved texts add, chained by key as they come. Words
    // that are not the message's own text as it stands (normalised otherwise, or of a damaged
    // message, which may be given other words) are kept back to back in the blocks of SeenWords.
    // Nothing here moves what it holds: grown by copying, it would stand beside a copy of itself
    // at the busiest time of the scan.
    using DuplicateKey = std::tuple<int64_t, char>;
    static constexpr size_t kNoSeenText = SIZE_MAX;
    struct SSeenText {
        const SWxContact* Partner = nullptr;  // of its conversation
        std::string_view Words;               // normalised; of a damaged message its sound start
        SWxChatSMS* Message = nullptr;
        bool Damaged = false;
        uint32_t Order = 0;  // of the array: the place it was indexed in
    };
    struct SSeenEntry {
        DuplicateKey Key;
        SSeenText Text;
    };
    std::vector<SSeenEntry> SeenFirst;
    struct SSeenLink {
        SSeenText Text;
        size_t Next = kNoSeenText;  // the next text of its key
    };
    struct SSeenChain {
        size_t First, Last;
    };
    std::unordered_map<DuplicateKey, SSeenChain, SKeyHash> FtsSeen;
    std::deque<SSeenLink> SeenTexts;
    std::deque<std::string> SeenWords;  // blocks filled up to their capacity, never past it
    void ClearSeenTexts();
    // The times of the carved texts (sorted); the messages this parse added at one of them, by
    // conversation in the order added; the last message of each conversation before this parse.
    std::vector<int64_t> FtsTimes;
    // One bit per hash of a time, set for the times of FtsTimes: most messages are at none of them,
    // and are told so without a search (2^18 bits: a few of them set).
    static constexpr unsigned kFtsTimeBitsLog = 18;
    std::vector<uint64_t> FtsTimeBits;
    static size_t FtsTimeBit(int64_t time)
    {
        return static_cast<size_t>((static_cast<uint64_t>(time) * 0x9E3779B97F4A7C15ull) >> (64 - kFtsTimeBitsLog));
    }
    bool AtFtsTime(int64_t time) const
    {
        if (FtsTimeBits.empty()) return false;  // no carved text
        const size_t bit = FtsTimeBit(time);
        return ((FtsTimeBits[bit >> 6] >> (bit & 63)) & 1u) != 0 &&
               std::binary_search(FtsTimes.begin(), FtsTimes.end(), time);
    }
    std::unordered_map<const SWxChatFriend*, std::vector<SWxChatSMS*>> ToIndex;
    std::unordered_map<const SWxChatFriend*, const SWxChatSMS*> OldTails;
    // PartnerOfTable's last answer (valid within one Assemble).
    std::string LastPartnerTable;
    SWxContact* LastPartner = nullptr;
    std::unordered_set<const SWxChatSMS*> DamagedMessages;  // messages made from damaged rows
    // Messages of damaged rows whose words are cut, held back until a whole copy restores them.
    struct SCutMessage {
        std::unique_ptr<SWxChatSMS> Message;
        SWxContact* Partner = nullptr;
    };
    std::unordered_map<const SWxChatSMS*, SCutMessage> CutMessages;
    // Gives the cut messages left the words of their live copy in the search index, where one.
    void WordsFromLiveIndex();
    // Placeholder partners not yet listed among the store's (WxPlaceholderContacts): a placeholder
    // is listed, and numbered, when its first conversation is made.
    std::unordered_map<const SWxContact*, std::unique_ptr<SWxContact>> UnlistedPlaceholders;
};
