#pragma once
// CSMS: the messages of a backup's "sms.db", live and deleted, as conversations.
//
// One parse reads the live messages by SQL, the partners' numbers from the table "handle" (live
// rows by SQL, deleted rows through the handle carver CSMSHandel), carves deleted messages from
// every page of the file, and merges everything into the store's Records<SSMSHead>: one SSMSHead per
// partner (phone, handle number) with its SSMSItem messages, named from the contacts.
//
// Two layouts of the database are read:
//   - the old one (no table "handle"): "message" holds the partner's "address", "flags" (3 for a
//     sent message) and dates in Unix seconds;
//   - the handle layout: "message" holds "handle_id", "is_from_me" and dates counted from
//     2001-01-01, in seconds in older databases and in nanoseconds in newer ones (a value above
//     10^11 is nanoseconds).
// The layout is chosen by what the database holds; the iOS version decides only when the database
// cannot tell (see ChooseLayout).
//
// A message's text is the column "text"; when that is NULL or empty (since iOS 16 often the case),
// it is read from "attributedBody", the archived attributed string of the message (TypedStream.h),
// for live and carved rows alike. A message with neither text is no message.
//
// Order of the result (for a list that starts empty):
//   - no two conversations share (Phone, HandleId);
//   - conversations holding a deleted message come first;
//   - within a conversation no two messages share (FromMe, Date, Text); deleted messages come
//     first, then live ones, each group newest first; among equal dates the message delivered
//     later stands first.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "CCategoryParser.h"
#include "backup/CRecordList.h"
#include "backup/RecordListOps.h"

// One message of a conversation.
struct SSMSItem {
    bool Deleted = false;  // carved from deleted database content
    bool FromMe = false;   // sent by the owner of the device
    std::string Text;
    int64_t Date = 0;
    SSMSItem* Prev = nullptr;
    SSMSItem* Next = nullptr;
};

// One conversation with its messages.
struct SSMSHead {
    bool Deleted = false;  // the conversation holds at least one deleted message
    std::string Phone;     // the partner: a number's digits, or an e-mail address (NormalizedHandleId); may be ""
    std::string Name;      // the partner's contact name, "" when none is known
    CRecordList<SSMSItem> Messages;
    int32_t HandleId = 0;  // the partner's handle number; 0 in the old schema
    SSMSHead* Prev = nullptr;
    SSMSHead* Next = nullptr;
};

class CSMSConversations;
class CSMSHandel;

// One message as read from the table "message", live or carved.
struct SSMSMessage {
    bool Deleted = false;      // carved
    bool FromMe = false;       // sent by the owner of the device
    uint32_t CarvedPlace = 0;  // carved: where its row stood in the pass (CCommonInterFace::CarvedPlace)
    std::string Phone;         // the partner (NormalizedHandleId; old layout: of "address"; else the handle's)
    std::string Text;          // never empty
    int64_t Date = 0;          // Unix seconds
    int32_t HandleId = 0;      // "handle_id"; 0 in the old layout
    int32_t RowId = 0;         // carved: its row id where its own cell kept it, else 0
    bool HasGuid = false;      // carved from a row with a "guid", whose hash is GuidHash
    uint32_t CarvedAt = 0;     // carved: its row's first byte on its page
    size_t GuidHash = 0;
    // Carved on a carving thread: its conversation item made there too (empty; the delivery fills
    // it), so that the thread that delivers does not make it. A copy of the message has none.
    struct SItemAhead {
        std::unique_ptr<SSMSItem> Made;
        SItemAhead() = default;
        SItemAhead(const SItemAhead&) {}
        SItemAhead(SItemAhead&&) = default;
        SItemAhead& operator=(const SItemAhead&)
        {
            Made.reset();
            return *this;
        }
        SItemAhead& operator=(SItemAhead&&) = default;
    } Item;
    SSMSMessage* Prev = nullptr;
    SSMSMessage* Next = nullptr;
};

// One row of the table "handle".
struct SSMSHandle {
    bool Deleted = false;  // carved
    int32_t RowId = 0;
    std::string Id;  // the handle's "id": its digits, or the e-mail address (NormalizedHandleId); never empty
    SSMSHandle* Prev = nullptr;
    SSMSHandle* Next = nullptr;
};

// A "date" of the handle layout to Unix seconds: nanoseconds (above 10^11) become seconds, then a
// value above 0 is moved from the 2001 epoch to the Unix one; 0 and negative values stay.
int64_t SMSDateToUnix(int64_t stored);

// The text of a message: "text" when it is not empty, else the text archived in its
// "attributedBody" (the whole characters of a blob cut short); "" when neither holds one.
std::string SMSMessageText(std::string_view text, std::string_view attributedBody);

class CSMS : public CCategoryParser {
public:
    enum class ELayout { Old, Handle };

    CSMS(const SParserContext& context, CScanResults& results);
    ~CSMS() override;

    // One complete read of the backup's messages into the store's Records<SSMSHead>. True when the live
    // read and the carving pass succeeded; the engine does not use the result.
    SParseReport Parse() override;

    // A carved handle (from CSMSHandel): kept unless a handle with this row id is already held.
    void AddHandle(int32_t rowId, const std::string& id);

    // The layout of the database at path: the handle layout when it has a table "handle" and its
    // "message" no "address"; the old one when "message" has "address" and "flags" and there is no
    // "handle"; otherwise (both or neither) by the version: below 5 the old one.
    static ELayout ChooseLayout(const std::string& path, int version);

    // The carving of "message": the rules of either layout (its row id), to which AddLayoutRules
    // adds those of one layout (attributedBody: in the handle layout, the table has that column),
    // and the options of its pass. The parse sets them up for the layout it chose.
    static std::vector<SColumnRule> MessageRules();
    static void AddLayoutRules(std::vector<SColumnRule>& rules, ELayout layout, bool attributedBody);
    static SCarveOptions MessageOptions(bool attributedBody);
    // The same for the columns "message" declares, as the carving families state it
    // (CarveFamilies.h): the options without "attributedBody", and the hooks that complete rules
    // and options from the declared columns. The layout is the old one where the table has
    // "address" and "flags"; only a file whose schema leaves ChooseLayout to the version (a table
    // "handle" beside those columns, or neither) may be carved otherwise by the parse.
    static SCarveOptions CarveOptions();
    static void CompleteMessageRules(std::vector<SColumnRule>& rules, const CRecordList<SColumnDef>& declared);
    static void CompleteMessageOptions(SCarveOptions& options, const CRecordList<SColumnDef>& declared);
    // The parse's pass over "message" of the file at path (the layout as the file tells it), told to
    // listener with what the parser keeps of each row and the conversion drops (the carving
    // families' own pass, CarveFamilies.h). False when the table cannot be carved.
    static bool CarveForListener(const std::string& path, const std::string& table, bool readLive,
                                 ICarveReporter* listener);

    std::unique_ptr<CSMSHandel> Handel;  // the handle carver of the last parse
    // The carved messages until delivered.
    CRecordList<SSMSMessage> Messages;
    CRecordList<SSMSHandle> Handles;  // live handles in SQL order, then carved ones
    ELayout Layout = ELayout::Handle;
    bool HasAttributedBody = false;  // "message" has the column "attributedBody"
    bool HasGuid = false;            // "message" has the column "guid"

protected:
    // The carved "message" rows into Messages (runs at the end of a complete carving pass).
    bool AddDeletedRecords() override;
    // Turns a carved "message" row into its message at once (none when it makes no message) and
    // drops the row: the conversion then takes these messages.
    bool KeepCarvedRow(const SCarvedRow& row, const SCarvedCell& cell) override;
    void DropCarvedRows() override;
    bool DropCarvedRowsOf(const std::vector<uint64_t>& pages) override;
    // The message KeepCarvedRow makes of a row (or none), made on the carving threads.
    std::unique_ptr<SRowWork> WorkOnRowAhead(const SCarvedRow& row, const SCarvedCell& cell) const override;
    void PrepareWorkAhead() override;

private:
    // The messages of one live read, each as the item it becomes, in the order they are
    // delivered: by "handle_id" (the handle layout), else as read. Only the items outlive the
    // read: the rest stays small (a read may give hundreds of thousands of messages, and memory
    // touched for the first time is not cheap).
    struct SLiveMessage {
        int64_t HandleId = 0;  // "handle_id" as stored; 0 in the old layout
        std::unique_ptr<SSMSItem> Item;
    };
    struct SLiveMessages {
        std::vector<SLiveMessage> Read;
        std::vector<std::string> Phones;  // the old layout's partners, one per message
    };
    bool ReadMessages(SLiveMessages& out);
    // The rows read in the order of their "handle_id" into out, those of one partner in the order
    // read.
    static void InHandleOrder(std::deque<SLiveMessage>& read, std::vector<SLiveMessage>& out);
    bool ReadOldMessages(SLiveMessages& out);
    bool ReadHandles();
    // The handles' and the messages' carving, the messages read live (live: whether that read
    // reached the end) while their table is carved.
    bool ParseDeleted(bool& live);
    bool ParseDeletedHandles();
    // Gives the handles of deleted messages that no handle row names the partner of their
    // one-to-one chat (CSMSChats), where every such message agrees.
    void NameHandlesByChats();
    bool AddDeletedMessages(bool oldLayout);
    void AppendHandle(SSMSHandle* handle);
    // Names a message by its handle (handle: the last message's, looked up again when it is
    // another) and merges it into Conversations, taking its text.
    void DeliverMessage(SSMSMessage& m, const SSMSHandle*& handle);
    // The number of the partner with that handle number (handle: the last one found, looked up
    // again when it is another); null for 0 or a number no handle has.
    const std::string* PartnerOf(int32_t handleId, const SSMSHandle*& handle) const;
    // The live messages read, in their order.
    void DeliverLiveMessages(SLiveMessages& read);
    // Every message of Messages, with progress (delivery, done + i, total); Messages ends empty.
    void DeliverMessages(int64_t done, int64_t total);
    // The engine's list while a parse builds it, and the live messages delivered there.
    std::unique_ptr<CSMSConversations> Conversations;
    int64_t LiveDelivered = 0;

    // The columns of a carved "message" row that make a message (looked up once per pass).
    struct SCarvedColumns {
        bool Known = false;
        bool Found = false;
        int Text = -1, Date = -1, Partner = -1, FromMe = -1;
        int Body = -1;                             // "attributedBody", -1 when the table has none
        int Guid = -1, Read = -1, Delivered = -1;  // -1 where the layout has none
    };
    bool FindCarvedColumns();
    // Parse's set-up of the messages' pass: the layout (by the file, else version), the columns the
    // table has, the partners' handles, the conversations.
    void PrepareMessages(int version);
    // The message of a carved row, its strings viewing the row or scratch, and the hash of its
    // "guid" when it has one; false when the row makes none.
    bool CarvedMessage(const SCarvedRow& row, int32_t& handleId, std::string_view& phone, bool& fromMe, int64_t& date,
                       std::string_view& text, std::string& scratch, std::optional<size_t>& guid,
                       ERefusal* why = nullptr) const;
    std::string TextScratch;  // a text read from a carved row's attributedBody
    // A new deleted message made of a carved row; null when the row makes none.
    SSMSMessage* MessageOf(const SCarvedRow& row, std::string& scratch, ERefusal* why = nullptr) const;

    std::unordered_map<int32_t, const SSMSHandle*> HandleByRowId;  // the first handle of each row id
    SCarvedColumns Carved;
    // The hashes of the live messages' "guid" (each message's own identifier), sorted: a carved row
    // with one of them is a copy of a live message whatever else it shows (a stale copy a
    // rebalance left, read with other values where later bytes took its place).
    std::vector<size_t> LiveGuids;
    // The messages of the carved rows, until the conversion takes them into Messages.
    CRecordList<SSMSMessage> CarvedMessages;
    // Some pages of the pass were carved again (DropCarvedRowsOf): CarvedMessages are not in the
    // order of the pass until put back in it by their CarvedPlace.
    bool CarvedOutOfOrder = false;
};
