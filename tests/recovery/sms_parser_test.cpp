// The SMS parser over message databases of every generation: live messages and partners by SQL,
// deleted messages and handles carved, conversations named from the contacts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

#include <sqlite3.h>

#include "BackupBuilder.h"
#include "backup/CHelpers.h"
#include "CMbdbFileParser.h"
#include "CSMSHandel.h"
#include "PhoneSchemas.h"
#include "SmsFixtures.h"
#include "TypedStreamBuilder.h"

using namespace smstest;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Index of a declared column (counted from 0).
int ColumnIndex(DbBuilder& db, const std::string& table, const std::string& column)
{
    return static_cast<int>(db.QueryInt("SELECT cid FROM pragma_table_info(?1) WHERE name=?2", {table, column}));
}

// A record of the table with the given values by column name and NULL elsewhere.
DbParams RecordOf(DbBuilder& db, const std::string& table, const DbRow& values)
{
    DbParams record(static_cast<size_t>(db.QueryInt("SELECT count(*) FROM pragma_table_info(?1)", {table})));
    for (const auto& [name, value] : values) record[static_cast<size_t>(ColumnIndex(db, table, name))] = value;
    return record;
}

// Writes a whole cell (with its header) into the unallocated area of a page, just below the cell
// content, as a stale copy the page no longer references.
void PlantCellInGap(const std::string& path, uint32_t page, const Blob& cell)
{
    dbfile::BtreePage bp = dbfile::ParsePage(dbfile::ReadPage(path, page), page);
    ASSERT_GE(bp.unallocatedEnd - bp.unallocatedBegin, cell.size() + 16) << "no room in page " << page;
    dbfile::WriteBytes(path, dbfile::PageOffset(path, page) + bp.unallocatedEnd - cell.size(), cell);
}

std::string Conv(const std::string& phone, const std::string& name, int handle, bool deleted,
                 std::initializer_list<std::string> messages)
{
    std::string s = phone + "|" + name + "|" + std::to_string(handle) + "|" + (deleted ? "D" : "L") + ":";
    for (const std::string& m : messages) s += " " + m;
    return s;
}

std::string Msg(bool deleted, bool fromMe, const std::string& text, int64_t unixDate)
{
    return std::string(deleted ? "D" : "L") + (fromMe ? ">" : "<") + text + "@" + std::to_string(unixDate);
}

// The deleted messages of the conversations, each as its partner's phone, a space and Describe.
std::vector<std::string> DeletedMessages(const CRecordList<SSMSHead>& list)
{
    std::vector<std::string> out;
    for (const SSMSHead* head = list.GetHead(); head; head = head->Next)
        for (const SSMSItem* m = head->Messages.GetHead(); m; m = m->Next)
            if (m->Deleted) out.push_back(head->Phone + " " + Describe(*m));
    return out;
}

// Handles 1..count of numbers prefix + n, each with one message sent at d + n - 1.
std::vector<int64_t> InsertPartners(DbBuilder& db, const std::string& prefix, int count, int64_t d)
{
    std::vector<int64_t> h;
    for (int i = 1; i <= count; ++i) h.push_back(InsertHandle(db, prefix + std::to_string(i)));
    for (int i = 0; i < count; ++i) InsertMessage(db, h[i], "to " + std::to_string(i + 1), d + i, true);
    return h;
}

// Deletes a conversation with its handle, as the phone does.
void DeleteConversation(DbBuilder& db, int64_t handle)
{
    db.Delete("message", "handle_id = ?", {handle});
    db.Delete("handle", "ROWID = ?", {handle});
}

// The carved handles the parser took, each as "row id:id".
std::vector<std::string> CarvedHandles(const CSMS& sms)
{
    std::vector<std::string> carved;
    for (const SSMSHandle* h = sms.Handles.GetHead(); h; h = h->Next)
        if (h->Deleted) carved.push_back(std::to_string(h->RowId) + ":" + h->Id);
    return carved;
}

// Writes 'x' over every copy of each text on the pages (an index whose entries were written over).
void WriteOver(const std::string& path, const std::vector<uint32_t>& pages, const std::vector<std::string>& texts)
{
    for (uint32_t page : pages) {
        const Blob bytes = dbfile::ReadPage(path, page);
        const std::string text(bytes.begin(), bytes.end());
        for (const std::string& id : texts)
            for (size_t at = text.find(id); at != std::string::npos; at = text.find(id, at + 1))
                dbfile::WriteBytes(path, dbfile::PageOffset(path, page) + at, std::string(id.size(), 'x'));
    }
}

// The texts of the deleted messages of the conversations.
std::set<std::string> DeletedTexts(const CRecordList<SSMSHead>& list)
{
    std::set<std::string> texts;
    for (const SSMSHead* head = list.GetHead(); head; head = head->Next)
        for (const SSMSItem* m = head->Messages.GetHead(); m; m = m->Next)
            if (m->Deleted) texts.insert(m->Text);
    return texts;
}

}  // namespace

// ---- the old layout ------------------------------------------------------------------------

TEST(SmsParser, OldLayoutKeepsUnixDatesAndRecoversDeletedMessages)
{
    SmsBackup b;
    const long long t = 1420070400;  // 2015-01-01, Unix seconds as the old table stores them
    {
        DbBuilder db = b.Create("sms-ios5.sql");
        InsertOldMessage(db, "+86 138-0000-1111", "hi alice", t + 10, false);
        int64_t secret = InsertOldMessage(db, "+86 138-0000-1111", "the secret", t + 20, true);
        InsertOldMessage(db, "+86 138-0000-1111", "reply", t + 30, true);
        InsertOldMessage(db, "555-2222", "bob here", t + 40, false);
        int64_t gone = InsertOldMessage(db, "555 3333", "gone for good", t + 50, false);
        db.Delete("message", "ROWID IN (?, ?)", {secret, gone});
        db.Close();
    }
    // The device says iOS 5, which names the handle layout; the file has no table "handle".
    auto engine = b.Engine(5, {{"13800001111", "Alice"}, {"5553333", "Zed"}});
    CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
    EXPECT_TRUE(sms.Parse());
    EXPECT_EQ(CSMS::ELayout::Old, sms.Layout);
    EXPECT_EQ(nullptr, sms.Handel);  // the old layout has no handles to carve
    EXPECT_THAT(Describe(engine->Records<SSMSHead>()),
                ElementsAre(Conv("5553333", "Zed", 0, true, {Msg(true, false, "gone for good", t + 50)}),
                            Conv("13800001111", "Alice", 0, true,
                                 {Msg(true, true, "the secret", t + 20), Msg(false, true, "reply", t + 30),
                                  Msg(false, false, "hi alice", t + 10)}),
                            Conv("5552222", "", 0, false, {Msg(false, false, "bob here", t + 40)})));
}

TEST(SmsParser, OldLayoutCarvesOnlyRowsWithAPlausibleAddress)
{
    SmsBackup b;
    const long long t = 1420070400;
    {
        DbBuilder db = b.Create("sms-ios5.sql");
        InsertOldMessage(db, "Carrier", "live from a name", t, false);
        int64_t named = InsertOldMessage(db, "Carrier", "deleted from a name", t + 1, false);
        int64_t noGroup = InsertOldMessage(db, "555-4444", "no group", t + 2, false, 0);
        int64_t kept = InsertOldMessage(db, "555-4444", "kept", t + 3, false);
        db.Delete("message", "ROWID IN (?, ?, ?)", {named, noGroup, kept});
        db.Close();
    }
    auto engine = b.Engine(4);
    CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
    EXPECT_TRUE(sms.Parse());
    // A live address without digits gives a conversation with no number; a carved one needs digits,
    // and a carved row needs a group.
    EXPECT_THAT(Describe(engine->Records<SSMSHead>()),
                ElementsAre(Conv("5554444", "", 0, true, {Msg(true, false, "kept", t + 3)}),
                            Conv("", "", 0, false, {Msg(false, false, "live from a name", t)})));
}

// ---- the handle layouts: seconds and nanoseconds -------------------------------------------

struct SLayoutCase {
    const char* Schema;
    bool Nanoseconds;
};

class SmsHandleLayout : public testing::TestWithParam<SLayoutCase> {
protected:
    long long Stored(int64_t appleSeconds) const
    {
        return GetParam().Nanoseconds ? appleSeconds * 1000000000LL : appleSeconds;
    }
};

TEST_P(SmsHandleLayout, LiveAndDeletedConversationsKeepDatesAndPartners)
{
    SmsBackup b;
    const int64_t d = kApple2015;
    {
        DbBuilder db = b.Create(GetParam().Schema);
        int64_t alice = InsertHandle(db, "+1 (555) 010-0001", "SMS");
        int64_t mail = InsertHandle(db, "bob@example.com", "iMessage");
        int64_t carol = InsertHandle(db, "+15550100003", "iMessage");
        int64_t dave = InsertHandle(db, "+15550100004", "SMS");
        int64_t erin = InsertHandle(db, "+15550100005", "iMessage");
        InsertMessage(db, alice, "hello alice", Stored(d + 10), false);
        int64_t secret = InsertMessage(db, alice, "alice secret", Stored(d + 15), false);
        InsertMessage(db, alice, "see you", Stored(d + 20), true);
        InsertMessage(db, mail, "email msg", Stored(d + 30), false, "iMessage");
        InsertMessage(db, carol, "carol live", Stored(d + 40), false, "iMessage");
        InsertMessage(db, dave, "dave deleted", Stored(d + 50), true);
        InsertMessage(db, erin, "erin deleted", Stored(d + 60), false, "iMessage");
        // The conversations of Dave and Erin are deleted with their handles (one by one, newest
        // first, as the phone does).
        db.Delete("message", "ROWID = ?", {secret});
        db.Delete("message", "handle_id = ?", {erin});
        db.Delete("message", "handle_id = ?", {dave});
        db.Delete("handle", "ROWID = ?", {erin});
        db.Delete("handle", "ROWID = ?", {dave});
        db.Close();
    }
    auto engine = b.Engine(
        9, {{"15550100001", "Alice"}, {"15550100003", "Carol"}, {"15550100004", "Dave"}, {"15550100005", "Erin"}});
    CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
    EXPECT_TRUE(sms.Parse());
    EXPECT_EQ(CSMS::ELayout::Handle, sms.Layout);
    auto u = [](int64_t apple) { return Unix(apple); };
    EXPECT_THAT(Describe(engine->Records<SSMSHead>()),
                ElementsAre(Conv("15550100004", "Dave", 4, true, {Msg(true, true, "dave deleted", u(d + 50))}),
                            Conv("15550100005", "Erin", 5, true, {Msg(true, false, "erin deleted", u(d + 60))}),
                            Conv("15550100001", "Alice", 1, true,
                                 {Msg(true, false, "alice secret", u(d + 15)), Msg(false, true, "see you", u(d + 20)),
                                  Msg(false, false, "hello alice", u(d + 10))}),
                            Conv("bob@example.com", "", 2, false, {Msg(false, false, "email msg", u(d + 30))}),
                            Conv("15550100003", "Carol", 3, false, {Msg(false, false, "carol live", u(d + 40))})));
    // The carved handles reached the parser as deleted ones (in carving order: the lower offset,
    // the later row, first); the live ones stayed live.
    std::vector<std::string> handles;
    for (const SSMSHandle* h = sms.Handles.GetHead(); h; h = h->Next)
        handles.push_back(std::to_string(h->RowId) + (h->Deleted ? "D" : "L") + h->Id);
    EXPECT_THAT(handles,
                ElementsAre("1L15550100001", "3L15550100003", "2Lbob@example.com", "5D15550100005", "4D15550100004"));
}

INSTANTIATE_TEST_SUITE_P(Generations, SmsHandleLayout,
                         testing::Values(SLayoutCase{"sms-ios9.sql", false}, SLayoutCase{"sms-ios11.sql", false},
                                         SLayoutCase{"sms-ios13.sql", true}),
                         [](const testing::TestParamInfo<SLayoutCase>& info) {
                             std::string s = info.param.Schema;
                             return s.substr(4, s.size() - 8);
                         });

TEST(SmsParser, LiveRowsFollowTheReadingRules)
{
    SmsBackup b;
    const int64_t d = kApple2019;
    {
        DbBuilder db = b.Create("sms-ios11.sql");
        int64_t h1 = InsertHandle(db, "+86 555-0101", "SMS");
        int64_t h2 = InsertHandle(db, "5550101", "iMessage");
        InsertMessage(db, 0, "no partner", d, true);
        InsertMessage(db, h1, DbValue(), d + 1, false);
        InsertMessage(db, h1, "", d + 2, false);
        InsertMessage(db, h1, "zero date", 0, false);
        InsertMessage(db, h1, "before the epoch", -5, false);
        InsertMessage(db, h1, "wide seconds", (1LL << 32) + 5, false);
        InsertMessage(db, h2, "same digits, other handle", d + 3, true);
        db.Close();
    }
    auto engine = b.Engine(11);
    CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
    EXPECT_TRUE(sms.Parse());
    // Dates are 64-bit: a value past 32 bits is kept whole. 0 and negative dates stay unconverted.
    EXPECT_THAT(
        Describe(engine->Records<SSMSHead>()),
        ElementsAre(Conv("5550101", "", 1, false,
                         {Msg(false, false, "wide seconds", Unix((1LL << 32) + 5)), Msg(false, false, "zero date", 0),
                          Msg(false, false, "before the epoch", -5)}),
                    Conv("5550101", "", 2, false, {Msg(false, true, "same digits, other handle", Unix(d + 3))})));
}

// The live rows reach the conversations partner by partner (by "handle_id", or by address in the
// old layout), each partner's in the table's order: the conversations come in that order, and of
// messages with one date the one read later stands first.
TEST(SmsParser, LiveMessagesAreDeliveredPartnerByPartnerInTheTablesOrder)
{
    const int64_t d = kApple2019;
    const long long t = Unix(d);
    struct SCase {
        const char* Schema;
        int Version;
        std::vector<std::string> Expected;
    };
    const SCase cases[] = {
        {"sms-ios11.sql",
         11,
         {Conv("5550101", "", 1, false,
               {Msg(false, false, "a2", t + 1), Msg(false, false, "a3", t), Msg(false, false, "a1", t)}),
          Conv("5550202", "", 2, false, {Msg(false, true, "b2", t), Msg(false, false, "b1", t)})}},
        {"sms-ios5.sql",
         5,
         {Conv("5550101", "", 0, false,
               {Msg(false, false, "a2", t + 1), Msg(false, false, "a3", t), Msg(false, false, "a1", t)}),
          Conv("5550202", "", 0, false, {Msg(false, true, "b2", t), Msg(false, false, "b1", t)})}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.Schema);
        SmsBackup b;
        {
            DbBuilder db = b.Create(c.Schema);
            // The second partner's rows come first in the table, the two partners' rows interleaved.
            const bool old = c.Version < 6;
            const int64_t h1 = old ? 0 : InsertHandle(db, "555-0101");
            const int64_t h2 = old ? 0 : InsertHandle(db, "555-0202");
            auto insert = [&](int64_t handle, const char* address, const char* text, int64_t seconds, bool fromMe) {
                if (old) InsertOldMessage(db, address, text, Unix(seconds), fromMe);
                else InsertMessage(db, handle, text, seconds, fromMe);
            };
            insert(h2, "555-0202", "b1", d, false);
            insert(h1, "555-0101", "a1", d, false);
            insert(h2, "555-0202", "b2", d, true);
            insert(h1, "555-0101", "a2", d + 1, false);
            insert(h1, "555-0101", "a3", d, false);
            db.Close();
        }
        auto engine = b.Engine(c.Version);
        CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
        EXPECT_TRUE(sms.Parse());
        EXPECT_EQ(c.Expected, Describe(engine->Records<SSMSHead>()));
    }
}

TEST(SmsParser, EmailPartnersKeepTheirAddressAndNeverMerge)
{
    SmsBackup b;
    const int64_t d = kApple2019;
    {
        DbBuilder db = b.Create("sms-ios13.sql");
        // Addresses without digits, one whose digits equal a short code's, and the same address
        // written in capitals under another handle.
        const int64_t anna = InsertHandle(db, "anna@example.com", "iMessage");
        const int64_t bert = InsertHandle(db, "bert@example.com", "iMessage");
        const int64_t betty = InsertHandle(db, "betty.fernandez100@icloud.com", "iMessage");
        const int64_t code = InsertHandle(db, "100", "SMS");
        const int64_t gone = InsertHandle(db, "carl@example.org", "iMessage");
        const int64_t annaAgain = InsertHandle(db, " Anna@Example.COM ", "iMessage");
        InsertMessage(db, anna, "from anna", (d + 1) * 1000000000LL, false, "iMessage");
        InsertMessage(db, bert, "from bert", (d + 2) * 1000000000LL, false, "iMessage");
        InsertMessage(db, betty, "from betty", (d + 3) * 1000000000LL, false, "iMessage");
        InsertMessage(db, code, "your code is 1234", (d + 4) * 1000000000LL, false);
        InsertMessage(db, gone, "carl deleted", (d + 5) * 1000000000LL, true, "iMessage");
        InsertMessage(db, annaAgain, "anna again", (d + 6) * 1000000000LL, true, "iMessage");
        // Carl's conversation is deleted with its handle: both come back carved.
        db.Delete("message", "handle_id = ?", {gone});
        db.Delete("handle", "ROWID = ?", {gone});
        db.Close();
    }
    // Names by address: from the address book's addresses, and from a contact's Email.
    auto engine = b.Engine(14, {{"100", "Bank"}});
    engine->Get<CContactNames>().EmailNames["anna@example.com"] = "Anna Berg";
    auto* carl = new SContact();
    carl->Phone = "15550100999";
    carl->Name = "Carl Dahl";
    carl->Email = "Carl@Example.org";
    engine->Records<SContact>().AddTail(carl);
    CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
    EXPECT_TRUE(sms.Parse());
    const int64_t u = Unix(d);
    EXPECT_THAT(
        Describe(engine->Records<SSMSHead>()),
        ElementsAre(Conv("carl@example.org", "Carl Dahl", 5, true, {Msg(true, true, "carl deleted", u + 5)}),
                    Conv("anna@example.com", "Anna Berg", 1, false, {Msg(false, false, "from anna", u + 1)}),
                    Conv("bert@example.com", "", 2, false, {Msg(false, false, "from bert", u + 2)}),
                    Conv("betty.fernandez100@icloud.com", "", 3, false, {Msg(false, false, "from betty", u + 3)}),
                    Conv("100", "Bank", 4, false, {Msg(false, false, "your code is 1234", u + 4)}),
                    Conv("anna@example.com", "Anna Berg", 6, false, {Msg(false, true, "anna again", u + 6)})));
}

// ---- iOS 16: texts kept only in the archived attributed string -----------------------------

TEST(SmsParser, TextsKeptOnlyInTheAttributedBodyAreReadLiveAndCarved)
{
    using typedstream::AttributedBody;
    SmsBackup b;
    const int64_t d = kApple2019;
    auto ns = [&](int64_t s) { return (d + s) * 1000000000LL; };
    const std::string emoji =
        "\xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x98\x80\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // 你好 😀👍🏽
    const std::string attachment = "\xEF\xBF\xBC";  // an attachment's place: shown as today
    // A long live text runs over overflow pages; a long deleted one has a length of 2 bytes.
    // (Pages of 64 KiB keep every row in one leaf: no page is split, so no stale copy of a live
    // row is left behind.)
    std::string longText;
    for (int i = 0; longText.size() < 70000; ++i) longText += "word" + std::to_string(i) + " ";
    std::string longGone;
    for (int i = 0; longGone.size() < 3000; ++i) longGone += "gone" + std::to_string(i) + " ";
    Blob garbage = AttributedBody("never read");
    garbage[20] = 0x99;  // the class name's string reference points at nothing
    {
        DbBuilder db = b.Create("sms-ios13.sql", 65536);
        db.Exec(kSmsIos16MessageColumns);
        const int64_t ann = InsertHandle(db, "+1 555 016 0001", "iMessage");
        const int64_t bob = InsertHandle(db, "bob@example.com", "iMessage");
        InsertBodyMessage(db, ann, DbValue(), AttributedBody("see you at 8"), ns(1), false);
        InsertBodyMessage(db, ann, DbValue(), AttributedBody(emoji), ns(2), true);
        InsertBodyMessage(db, ann, "", AttributedBody("empty text, body read"), ns(3), false);
        InsertBodyMessage(db, ann, "the text wins", AttributedBody("not this"), ns(4), true);
        InsertBodyMessage(db, ann, DbValue(), AttributedBody(attachment), ns(5), false);
        InsertBodyMessage(db, ann, DbValue(), DbValue(), ns(6), false);                 // no text anywhere
        InsertBodyMessage(db, ann, DbValue(), garbage, ns(7), false);                   // a damaged archive
        InsertBodyMessage(db, bob, DbValue(), AttributedBody(longText), ns(8), false);  // overflow pages
        const int64_t g1 = InsertBodyMessage(db, ann, DbValue(), AttributedBody("deleted " + emoji), ns(9), false);
        const int64_t g2 = InsertBodyMessage(db, bob, DbValue(), AttributedBody("deleted, kept text"), ns(10), true);
        const int64_t g3 = InsertBodyMessage(db, bob, "deleted plain", AttributedBody("deleted plain"), ns(11), false);
        const int64_t g4 = InsertBodyMessage(db, bob, DbValue(), AttributedBody(longGone), ns(12), true);
        db.Delete("message", "ROWID IN (?, ?, ?, ?)", {g1, g2, g3, g4});
        db.Close();
    }
    auto engine = b.Engine(16, {{"15550160001", "Ann"}});
    CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
    EXPECT_TRUE(sms.Parse());
    EXPECT_TRUE(sms.HasAttributedBody);
    const int64_t u = Unix(d);
    EXPECT_THAT(
        Describe(engine->Records<SSMSHead>()),
        ElementsAre(Conv("bob@example.com", "", 2, true,
                         {Msg(true, true, longGone, u + 12), Msg(true, false, "deleted plain", u + 11),
                          Msg(true, true, "deleted, kept text", u + 10), Msg(false, false, longText, u + 8)}),
                    Conv("15550160001", "Ann", 1, true,
                         {Msg(true, false, "deleted " + emoji, u + 9), Msg(false, false, attachment, u + 5),
                          Msg(false, true, "the text wins", u + 4), Msg(false, false, "empty text, body read", u + 3),
                          Msg(false, true, emoji, u + 2), Msg(false, false, "see you at 8", u + 1)})));
}

TEST(SmsParser, DeletedArchivesOfEveryFormGiveTheirText)
{
    // Archives of every form the app writes, "text" NULL, every other round of the six deleted:
    // each deleted one whose archive still lies whole in the file gives its text, whatever follows
    // the string in its archive; the live ones are read whole.
    for (int pageSize : {4096, 65536}) {
        SCOPED_TRACE(pageSize);
        SmsBackup b;
        const int64_t d = kApple2019;
        std::map<std::string, Blob> deleted;  // text -> archive
        std::set<std::string> live;
        std::string path;
        {
            DbBuilder db = b.Create("sms-ios13.sql", pageSize);
            db.Exec(kSmsIos16MessageColumns);
            const int64_t ann = InsertHandle(db, "+1 555 016 0001", "iMessage");
            std::vector<long long> gone;
            int n = 0;
            for (int round = 0; round < 8; ++round) {
                for (typedstream::EBodyForm form : typedstream::kBodyForms) {
                    ++n;
                    std::string text =
                        "message " + std::to_string(n) + " \xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x98\x80 see you";
                    if (form == typedstream::EBodyForm::Attachment) text = "\xEF\xBF\xBC" + text;
                    const Blob body = typedstream::AttributedBodyOf(text, form, static_cast<uint64_t>(n));
                    const int64_t id = InsertBodyMessage(db, ann, DbValue(), body, (d + n) * 1000000000LL, n % 2 == 0);
                    if (round % 2 == 0) {
                        live.insert(text);
                        continue;
                    }
                    deleted[text] = body;
                    gone.push_back(id);
                }
            }
            for (long long id : gone) db.Delete("message", "ROWID = ?", {id});
            db.Close();
            path = db.Path();
        }
        std::set<std::string> present;
        for (const auto& [text, body] : deleted)
            if (dbfile::Contains(path, body)) present.insert(text);
        EXPECT_GE(present.size(), deleted.size() / 4);
        auto engine = b.Engine(16, {});
        CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
        EXPECT_TRUE(sms.Parse());
        std::set<std::string> carved = DeletedTexts(engine->Records<SSMSHead>()), read;
        for (const std::string& text : carved) EXPECT_TRUE(deleted.count(text)) << text;
        for (const std::string& text : present) EXPECT_TRUE(carved.count(text)) << text;
        for (const SSMSHead* head = engine->First<SSMSHead>(); head; head = head->Next)
            for (const SSMSItem* m = head->Messages.GetHead(); m; m = m->Next)
                if (!m->Deleted) read.insert(m->Text);
        EXPECT_EQ(read, live);
    }
}

TEST(SmsParser, MessageTextPrefersTheTextColumn)
{
    const Blob body = typedstream::AttributedBody("archived");
    const std::string_view archive(reinterpret_cast<const char*>(body.data()), body.size());
    EXPECT_EQ(SMSMessageText("plain", archive), "plain");
    EXPECT_EQ(SMSMessageText("", archive), "archived");
    EXPECT_EQ(SMSMessageText("", archive.substr(0, archive.find("archived") + 4)), "arch");  // cut inside the text
    EXPECT_EQ(SMSMessageText("", ""), "");
    EXPECT_EQ(SMSMessageText("", "not an archive"), "");
}

TEST(SmsParser, SmsDateToUnixTellsSecondsFromNanoseconds)
{
    EXPECT_EQ(Unix(kApple2019), SMSDateToUnix(kApple2019));
    EXPECT_EQ(Unix(kApple2019), SMSDateToUnix(kApple2019 * 1000000000LL + 999999999));
    EXPECT_EQ(Unix(100000000000LL), SMSDateToUnix(100000000000LL));  // 10^11 is still seconds
    EXPECT_EQ(Unix(200), SMSDateToUnix(200000000000LL));
    EXPECT_EQ(0, SMSDateToUnix(0));
    EXPECT_EQ(-7, SMSDateToUnix(-7));
}

TEST(SmsParser, LayoutComesFromTheDatabaseAndTheVersionOnlyWhenItCannotTell)
{
    carvetest::TempDir dir;
    const std::string old = dir.File("old.db"), handle = dir.File("handle.db"), missing = dir.File("none.db");
    DbBuilder::FromSchema(old, "sms-ios5.sql").Close();
    DbBuilder::FromSchema(handle, "sms-ios9.sql").Close();
    EXPECT_EQ(CSMS::ELayout::Old, CSMS::ChooseLayout(old, 9));
    EXPECT_EQ(CSMS::ELayout::Old, CSMS::ChooseLayout(old, 5));
    EXPECT_EQ(CSMS::ELayout::Handle, CSMS::ChooseLayout(handle, 4));
    EXPECT_EQ(CSMS::ELayout::Old, CSMS::ChooseLayout(missing, 4));
    EXPECT_EQ(CSMS::ELayout::Handle, CSMS::ChooseLayout(missing, 5));
}

TEST(SmsParser, ABackupWithoutTheDatabaseDeliversNothing)
{
    SmsBackup b;
    auto engine = b.Engine(13);
    CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
    EXPECT_FALSE(sms.Parse());
    EXPECT_EQ(0, engine->Records<SSMSHead>().Count);
    EXPECT_TRUE(b.Log.Has(2, 1000, 1000));
    EXPECT_FALSE(std::filesystem::exists(b.DbPath()));  // nothing was created in the backup
}

TEST(SmsParser, WithoutOwnerOrManifestNothingIsRead)
{
    CScanResults results;
    CSMS orphan(SParserContext{}, results);
    EXPECT_FALSE(orphan.Parse());
    EXPECT_EQ(results.Records<SSMSHead>().Count, 0);
    CScanManager engine(SCANTYPE_SMS, "/nonexistent", 13, nullptr, nullptr);
    CSMS sms(engine.ParserContext(SCANTYPE_SMS), engine);
    EXPECT_FALSE(sms.Parse());
}

// ---- deleted rows in gaps, ambiguous handles, filters --------------------------------------

TEST(SmsParser, CellsLeftInTheUnallocatedAreaAreRecoveredWithTheirOwnRowIds)
{
    SmsBackup b;
    const int64_t d = kApple2019;
    uint32_t messagePage = 0, handlePage = 0;
    Blob messageCell, handleCell;
    {
        DbBuilder db = b.Create("sms-ios13.sql");
        int64_t h1 = InsertHandle(db, "+15550200001");
        InsertMessage(db, h1, "live one", d * 1000000000LL, false);
        // A live message whose handle row is gone: its partner comes from a stale handle cell.
        InsertMessage(db, 9, "orphan live", (d + 5) * 1000000000LL, true);
        messagePage = db.LeafPagesOf("message").at(0);
        handlePage = db.LeafPagesOf("handle").at(0);
        messageCell = dbfile::TableLeafCell(77, RecordOf(db, "message",
                                                         {{"guid", carvetest::Uuid(700)},
                                                          {"text", "stale copy"},
                                                          {"handle_id", 9},
                                                          {"service", "SMS"},
                                                          {"date", (d + 9) * 1000000000LL},
                                                          {"is_from_me", 0}}));
        handleCell = dbfile::TableLeafCell(
            9, RecordOf(db, "handle", {{"id", "+1 555 020 0009"}, {"country", "us"}, {"service", "iMessage"}}));
        db.Close();
    }
    PlantCellInGap(b.DbPath(), messagePage, messageCell);
    PlantCellInGap(b.DbPath(), handlePage, handleCell);

    auto engine = b.Engine(13, {{"15550200009", "Nina"}});
    CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
    EXPECT_TRUE(sms.Parse());
    EXPECT_THAT(
        Describe(engine->Records<SSMSHead>()),
        ElementsAre(Conv("15550200009", "Nina", 9, true,
                         {Msg(true, false, "stale copy", Unix(d + 9)), Msg(false, true, "orphan live", Unix(d + 5))}),
                    Conv("15550200001", "", 1, false, {Msg(false, false, "live one", Unix(d))})));
}

// A stale handle cell below the cell content (as a page rebuilt since leaves one), the partner of a
// live message whose handle row is gone. A handle inserted since takes the room in front of the
// content, over the stale cell's tail, and is deleted while a block of the chain lies behind it:
// freeSpace writes its block header (naming that block, and its size) at its first byte. The stale
// cell's bytes from that header on are the later cell's: the columns stored wholly before it are
// the stale row's own, the one it lies in and those behind are not. Where it lies in the number's
// last character, the number read whole is another (its last digit lost): the message comes back
// without a partner. Where it lies behind the number and the service, the handle keeps them.
TEST(SmsParser, AStaleHandleKeepsTheColumnsStoredBeforeALaterFreedCellsHeader)
{
    const int64_t d = kApple2019;
    struct Case {
        const char* Name;
        bool Later;                   // a handle inserted over the stale cell's tail, then deleted
        const char* Uncanonicalized;  // the stale handle's last stored value (null: NULL)
        size_t Behind;                // the stale cell's bytes behind the later cell's first byte
        std::string Partner;          // the live message's conversation's partner
    };
    const Case cases[] = {
        {"left alone", false, nullptr, 11, "4154000449"},
        // (its number's last character, its country and its service)
        {"a later handle freed over the number's end", true, nullptr, 11, ""},
        {"a later handle freed over the last column", true, "4154000449", 6, "4154000449"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        SmsBackup b;
        uint32_t handlePage = 0;
        Blob stale;
        const int64_t laterId = 200;   // (a rowid of two bytes: the header ends on its record's length)
        const size_t laterSize = 'S';  // the later cell's size, the header's last byte
        size_t padding = 0;
        {
            DbBuilder db = b.Create("sms-ios13.sql");
            // (The first handle, at the page's end, is deleted before the later one: the block of
            // the chain the later one's header names.)
            InsertHandle(db, "+15550200001", "SMS", "us", std::string(150, 'x'));
            InsertHandle(db, "+15550200002");
            InsertMessage(db, 9, "orphan live", (d + 5) * 1000000000LL, true);
            handlePage = db.LeafPagesOf("handle").at(0);
            padding = laterSize - dbfile::TableLeafCell(laterId, RecordOf(db, "handle",
                                                                          {{"id", "+15550200003"},
                                                                           {"country", "us"},
                                                                           {"service", "SMS"},
                                                                           {"uncanonicalized_id", ""}}))
                                      .size();
            DbRow values = {{"id", "(415) 400-0449"}, {"country", "us"}, {"service", "iMessage"}};
            if (k.Uncanonicalized) values.emplace_back("uncanonicalized_id", std::string(k.Uncanonicalized));
            stale = dbfile::TableLeafCell(9, RecordOf(db, "handle", values));
            db.Close();
        }
        const dbfile::BtreePage bp = dbfile::ParsePage(dbfile::ReadPage(b.DbPath(), handlePage), handlePage);
        const size_t staleEnd = bp.unallocatedEnd - laterSize + k.Behind;
        dbfile::WriteBytes(b.DbPath(), dbfile::PageOffset(b.DbPath(), handlePage) + staleEnd - stale.size(), stale);
        if (k.Later) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(b.DbPath().c_str(), &db), SQLITE_OK);
            const std::string sql = "PRAGMA secure_delete=OFF;"
                                    "INSERT INTO handle (ROWID, id, country, service, uncanonicalized_id) VALUES (" +
                                    std::to_string(laterId) + ", '+15550200003', 'us', 'SMS', '" +
                                    std::string(padding, 'x') +
                                    "');"
                                    "DELETE FROM handle WHERE id = '+15550200001';"
                                    "DELETE FROM handle WHERE id = '+15550200003';";
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        auto engine = b.Engine(13);
        CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
        EXPECT_TRUE(sms.Parse());
        std::vector<std::string> partners;
        for (const SSMSHead* h = engine->Records<SSMSHead>().GetHead(); h; h = h->Next)
            if (h->Messages.GetHead() && h->Messages.GetHead()->Text == "orphan live") partners.push_back(h->Phone);
        EXPECT_EQ(partners, std::vector<std::string>{k.Partner});
    }
}

// SQLite stores the rowid's alias as NULL: a stale cell whose alias holds a number (the row id
// itself) was not written by SQLite as a row of the table. Such a cell is no message; a message
// deleted beside it is.
TEST(SmsParser, AStaleCellWhoseRowIdAliasHoldsANumberIsNoMessage)
{
    SmsBackup b;
    const long long ns = kApple2019 * 1000000000LL;
    uint32_t page = 0;
    Blob stale;
    {
        DbBuilder db = b.Create("sms-ios13.sql");
        const int64_t h = InsertHandle(db, "+15550600002");
        InsertMessage(db, h, "live", ns, false);
        InsertMessage(db, h, "as written", ns + 1000000000LL, false);
        // (A live row below it: the row deleted becomes a free block.)
        InsertMessage(db, h, "live", ns, false);
        db.Delete("message", "text <> 'live'");
        // A whole stale cell below the cells: its rowid's alias holds the row id itself.
        page = db.LeafPagesOf("message").at(0);
        stale = dbfile::TableLeafCell(90, RecordOf(db, "message",
                                                   {{"ROWID", 90},
                                                    {"guid", carvetest::Uuid(790)},
                                                    {"text", "alias holds a number"},
                                                    {"handle_id", h},
                                                    {"service", "SMS"},
                                                    {"date", ns + 90000000000LL},
                                                    {"is_from_me", 0}}));
        db.Close();
    }
    PlantCellInGap(b.DbPath(), page, stale);
    auto engine = b.Engine(14);
    CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
    EXPECT_TRUE(sms.Parse());
    EXPECT_EQ(DeletedTexts(engine->Records<SSMSHead>()), std::set<std::string>{"as written"});
}

// Stale cells whose dates beside the message's own were written over (the header of another cell
// lies where their last bytes were) were read from damaged bytes: their date cannot be trusted.
TEST(SmsParser, ACarvedRowWithADateReadOrDeliveredThatIsNoDateIsRefused)
{
    SmsBackup b;
    const int64_t d = kApple2019;
    const long long ns = d * 1000000000LL;
    // Values read from bytes written over, as carved from damaged pages.
    const long long overwritten = 6052931357808525568LL, negative = -8846186737287998200LL;
    const struct {
        const char* Text;
        DbValue Read;
        DbValue Delivered;
        bool Kept;
    } rows[] = {
        {"read later", ns + 60000000000LL, 0LL, true},
        {"never read", 0LL, DbValue(), true},
        {"delivered", DbValue(), ns + 2000000000LL, true},
        {"small number", 1LL, 0LL, true},
        {"read is no date", overwritten, 0LL, false},
        {"delivered is no date", 0LL, negative, false},
        {"read in the future", (d + 86400LL * 365 * 40) * 1000000000LL, 0LL, false},
        {"read as words", "yesterday", 0LL, false},
    };
    uint32_t page = 0;
    std::vector<Blob> cells;
    {
        DbBuilder db = b.Create("sms-ios13.sql");
        const int64_t h = InsertHandle(db, "+15550600001");
        InsertMessage(db, h, "live", ns, false);
        page = db.LeafPagesOf("message").at(0);
        int64_t rowid = 100;
        for (const auto& r : rows) {
            cells.push_back(
                dbfile::TableLeafCell(rowid++, RecordOf(db, "message",
                                                        {{"guid", carvetest::Uuid(800 + static_cast<int>(rowid))},
                                                         {"text", r.Text},
                                                         {"handle_id", h},
                                                         {"service", "SMS"},
                                                         {"date", ns + rowid * 1000000000LL},
                                                         {"date_read", r.Read},
                                                         {"date_delivered", r.Delivered},
                                                         {"is_from_me", 0}})));
        }
        db.Close();
    }
    // Back to back below the cell content, each a whole stale cell.
    const dbfile::BtreePage bp = dbfile::ParsePage(dbfile::ReadPage(b.DbPath(), page), page);
    size_t end = bp.unallocatedEnd;
    for (const Blob& cell : cells) {
        ASSERT_GE(end - bp.unallocatedBegin, cell.size() + 16);
        end -= cell.size() + 4;
        dbfile::WriteBytes(b.DbPath(), dbfile::PageOffset(b.DbPath(), page) + end, cell);
    }
    auto engine = b.Engine(14);
    CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
    EXPECT_TRUE(sms.Parse());
    const std::set<std::string> carved = DeletedTexts(engine->Records<SSMSHead>());
    for (const auto& r : rows) EXPECT_EQ(carved.count(r.Text), r.Kept ? 1u : 0u) << r.Text;
}

// Deleted messages that share a text with a live one still come back; stale rows that are a copy
// of a live message (by its identifier, whatever else they show), or whose bytes a later cell
// wrote over (a text cut short by a NUL, a delivery time that is no date or lies before the
// message, a date of 2001, a partner no handle can have) are not delivered.
// A deleted message whose last bytes (the end of a blob no message shows) a cell written since
// took keeps its text, partner, direction and date; once the later cell reaches its date, it is
// none.
//   freed:   the row is freed at the foot of the cells (its lead becomes a block header) and the
//            next cell goes below the live one, over its tail;
//   dropped: the row is the page's last one (its bytes stay as they were, its lead with them) and
//            the next cell goes at the page's end, over its tail.
TEST(SmsParser, ADeletedMessageWhoseTailALaterCellTookKeepsWhatAMessageShows)
{
    const int64_t d = kApple2019;
    auto summary = [](size_t size, char first) {
        Blob bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(first + i % 26);
        return bytes;
    };
    struct Case {
        const char* name;
        bool dropped;         // the page's last row (else freed at the foot of the cells)
        size_t laterSummary;  // the later cell's blob: its size decides how far the cell reaches
        bool delivered;
    };
    for (const Case& c : {Case{"freed", false, 20, true}, Case{"dropped", true, 20, true},
                          Case{"freed, date taken", false, 472, false}}) {
        SCOPED_TRACE(c.name);
        SmsBackup b;
        {
            DbBuilder db = b.Create("sms-ios13.sql");
            const int64_t h = InsertHandle(db, "+15550300001");
            auto put = [&](const std::string& text, int64_t date, size_t size, char first) {
                DbRow row = MessageRow(h, text, date * 1000000000LL, false, "SMS");
                row.push_back({"message_summary_info", summary(size, first)});
                return db.Insert("message", row);
            };
            const int64_t top = put("Top", d, 0, 'A');
            const int64_t kept = put("Kept text", d + 60, 600, 'a');
            if (c.dropped) db.Delete("message", "ROWID = ?", {top});
            db.Delete("message", "ROWID = ?", {kept});
            put("Later", d + 120, c.laterSummary, 'A');
            db.Close();
        }
        // The later cell took the end of the deleted row's blob, and its date too where the row
        // is not delivered; its text is left in every case.
        const Blob file = dbfile::ReadFile(b.DbPath());
        auto holds = [&](const auto& bytes) {
            return std::search(file.begin(), file.end(), bytes.begin(), bytes.end()) != file.end();
        };
        Blob date(8);
        for (int i = 0; i < 8; ++i)
            date[static_cast<size_t>(i)] = static_cast<uint8_t>(((d + 60) * 1000000000LL) >> (56 - 8 * i));
        ASSERT_FALSE(holds(summary(600, 'a')));
        ASSERT_TRUE(holds(std::string("Kept text")));
        ASSERT_EQ(holds(date), c.delivered);

        auto engine = b.Engine(13);
        CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
        EXPECT_TRUE(sms.Parse());
        if (c.delivered)
            EXPECT_THAT(DeletedMessages(engine->Records<SSMSHead>()),
                        ElementsAre("15550300001 " + Msg(true, false, "Kept text", Unix(d + 60))));
        else EXPECT_THAT(DeletedMessages(engine->Records<SSMSHead>()), IsEmpty());
    }
}

TEST(SmsParser, OnlyWholeDeletedRowsBecomeDeletedMessages)
{
    SmsBackup b;
    const int64_t d = kApple2019;
    const long long ns = 1000000000LL;
    uint32_t page = 0;
    std::vector<Blob> stale;
    {
        DbBuilder db = b.Create("sms-ios13.sql");
        const int64_t h = InsertHandle(db, "+15550300001");
        InsertMessage(db, h, "OK", (d + 10) * ns, false);
        const int64_t gone = InsertMessage(db, h, "OK", (d + 20) * ns, false);
        InsertMessage(db, h, "see you at noon", (d + 30) * ns, true);
        db.Delete("message", "ROWID = ?", {gone});
        page = db.LeafPagesOf("message").at(0);
        const std::string noonGuid = db.QueryText("SELECT guid FROM message WHERE text = 'see you at noon'");
        auto row = [&](int64_t rowid, const std::string& guid, const DbValue& text, long long handle, long long date,
                       const DbValue& delivered) {
            stale.push_back(dbfile::TableLeafCell(rowid, RecordOf(db, "message",
                                                                  {{"guid", guid},
                                                                   {"text", text},
                                                                   {"handle_id", handle},
                                                                   {"service", "SMS"},
                                                                   {"date", date},
                                                                   {"date_delivered", delivered},
                                                                   {"is_from_me", 1}})));
        };
        // Copies of the live "see you at noon": whole, with another date (its own identifier
        // tells it) and with another identifier (the same message all the same); then rows
        // written over or damaged.
        row(3, noonGuid, "see you at noon", h, (d + 30) * ns, DbValue());
        row(3, noonGuid, "see you at noon", h, (d + 31) * ns, DbValue());
        row(46, carvetest::Uuid(946), "see you at noon", h, (d + 30) * ns, DbValue());
        row(40, carvetest::Uuid(940), std::string("see you\0\0\0\0\0\0\0\0", 15), h, (d + 40) * ns, DbValue());
        row(41, carvetest::Uuid(941), "past now", h, (d + 41) * ns, 1900000000LL);  // 2061 in seconds from 2001
        row(42, carvetest::Uuid(942), "no such partner", -3, (d + 42) * ns, DbValue());
        row(44, carvetest::Uuid(944), "delivered before sent", h, (d + 44) * ns, (d + 44 - 2 * kDay) * ns);
        // A free block's header ("00 00" and a size) in place of the date: the first day of 2001.
        row(45, carvetest::Uuid(945), "date of a block header", h, 0x0503LL * ns, DbValue());
        // The control: a stale message of its own, whole.
        row(43, carvetest::Uuid(943), "stale whole", h, (d + 43) * ns, (d + 43) * ns + 2);
        db.Close();
    }
    {
        const dbfile::BtreePage p = dbfile::ParsePage(dbfile::ReadPage(b.DbPath(), page), page);
        uint64_t at = p.unallocatedBegin + 8;
        for (const Blob& cell : stale) {
            ASSERT_LE(at + cell.size() + 8, p.unallocatedEnd);
            dbfile::WriteBytes(b.DbPath(), dbfile::PageOffset(b.DbPath(), page) + at, cell);
            at += cell.size() + 8;
        }
    }
    auto engine = b.Engine(13);
    CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
    EXPECT_TRUE(sms.Parse());
    EXPECT_THAT(
        Describe(engine->Records<SSMSHead>()),
        ElementsAre(Conv("15550300001", "", 1, true,
                         {Msg(true, true, "stale whole", Unix(d + 43)), Msg(true, false, "OK", Unix(d + 20)),
                          Msg(false, true, "see you at noon", Unix(d + 30)), Msg(false, false, "OK", Unix(d + 10))})));
}

TEST(SmsParser, HandlesFreedIntoOneBlockGetTheirRowIds)
{
    SmsBackup b;
    const int64_t d = kApple2015;
    {
        DbBuilder db = b.Create("sms-ios9.sql");
        const std::vector<int64_t> h = InsertPartners(db, "+1555030000", 6, d);
        // Handle 2 alone: its free block lies between handles 1 and 3.
        DeleteConversation(db, h[1]);
        // Handles 4 then 5: 5's block swallows 4's, whose block header stays inside it. Both rows
        // are read (the longer block's first row too), and their ids told.
        DeleteConversation(db, h[3]);
        DeleteConversation(db, h[4]);
        db.Close();
    }
    auto engine = b.Engine(9);
    CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
    EXPECT_TRUE(sms.Parse());
    EXPECT_THAT(Describe(engine->Records<SSMSHead>()),
                ElementsAre(Conv("15550300002", "", 2, true, {Msg(true, true, "to 2", Unix(d + 1))}),
                            Conv("15550300004", "", 4, true, {Msg(true, true, "to 4", Unix(d + 3))}),
                            Conv("15550300005", "", 5, true, {Msg(true, true, "to 5", Unix(d + 4))}),
                            Conv("15550300001", "", 1, false, {Msg(false, true, "to 1", Unix(d))}),
                            Conv("15550300003", "", 3, false, {Msg(false, true, "to 3", Unix(d + 2))}),
                            Conv("15550300006", "", 6, false, {Msg(false, true, "to 6", Unix(d + 5))})));
}

// A free-block row whose neighbours leave room for one id, though the handle that had that id is
// another one: the phone wrote a new handle of the same length where it lay, and deleted it too.
// The index on (id, service) still names the new handle's row id, and the old one's: the row gets
// its own id, never the one its place suggests.
TEST(SmsParser, AHandleWrittenInTheRoomOfAnotherGetsItsOwnRowId)
{
    SmsBackup b;
    const int64_t d = kApple2015;
    {
        DbBuilder db = b.Create("sms-ios9.sql");
        const std::vector<int64_t> h = InsertPartners(db, "+1555031000", 4, d);
        DeleteConversation(db, h[1]);
        // Same length: SQLite gives it the whole block handle 2 left.
        const int64_t later = InsertHandle(db, "+15550319999");
        InsertMessage(db, later, "to the later one", d + 10, true);
        DeleteConversation(db, later);
        db.Close();
    }
    auto engine = b.Engine(9);
    CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
    EXPECT_TRUE(sms.Parse());
    const std::vector<std::string> carved = CarvedHandles(sms);
    EXPECT_THAT(carved, ElementsAre("5:15550319999"));
}

// Five live one-to-one chats, each with its own handle joined in "chat_handle_join" and one
// message: the chats' pass reads every join row and every message's join, and each message keeps
// its partner's address. A join's record may hold no more than its header: ids 1 are stored as the
// constant 1 (chat 1 and handle 1), and a cell's row id of two bytes (later joins) leaves a record
// of a constant and a one-byte id shorter than the cell's lead and its two serial types.
TEST(SmsParser, EveryLiveJoinOfAChatAndItsHandleIsRead)
{
    struct SCase {
        const char* Schema;
        int PageSize;
        bool LaterJoins;  // the join rows' row ids from 200, chat i joined to handle 6 - i
    };
    for (const SCase& c : {SCase{"sms-ios11.sql", 4096, false}, SCase{"sms-ios13.sql", 4096, false},
                           SCase{"sms-ios13.sql", 1024, false}, SCase{"sms-ios13.sql", 4096, true}}) {
        SCOPED_TRACE(std::string(c.Schema) + " " + std::to_string(c.PageSize) + (c.LaterJoins ? " later" : ""));
        SmsBackup b;
        const int64_t d = kApple2019 * 1000000000LL;
        std::map<int64_t, std::set<int64_t>> joins, messageChats;
        std::vector<std::string> expected;
        {
            PhoneChats phone(b.DbPath(), c.Schema, c.PageSize);
            std::vector<std::string> ids;
            for (int i = 1; i <= 5; ++i) {
                ids.push_back("+1555030100" + std::to_string(i));
                ASSERT_EQ(i, InsertHandle(phone.Db, ids.back()));
            }
            // A join row that once took row id 199 (gone once the chats are made).
            if (c.LaterJoins) phone.Db.Exec("INSERT INTO chat_handle_join (ROWID) VALUES (199)");
            for (int i = 1; i <= 5; ++i) {
                const int64_t h = c.LaterJoins ? 6 - i : i;
                const std::string& id = ids[static_cast<size_t>(h - 1)];
                const int64_t chat = phone.AddChat({h}, id, "SMS");
                const int64_t m = phone.AddMessage(chat, h, "to " + id, d + i * 1000000000LL, true, "SMS");
                joins[chat] = {h};
                messageChats[m] = {chat};
                expected.push_back(Conv(id.substr(1), "", static_cast<int>(h), false,
                                        {Msg(false, true, "to " + id, Unix(kApple2019) + i)}));
            }
            if (c.LaterJoins) {
                phone.Db.Delete("chat_handle_join", "ROWID = ?", {199});
                ASSERT_EQ(200, phone.Db.QueryInt("SELECT min(ROWID) FROM chat_handle_join"));
            }
            ASSERT_EQ(5, phone.Db.QueryInt("SELECT count(*) FROM chat_handle_join"));
            phone.Db.Close();
        }
        auto engine = b.Engine(13);
        CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
        EXPECT_TRUE(sms.Parse());
        ASSERT_NE(nullptr, sms.Handel);
        EXPECT_EQ(5u, sms.Handel->Chats.OneToOne.size());
        EXPECT_EQ(joins, sms.Handel->Chats.Joins);
        EXPECT_EQ(messageChats, sms.Handel->Chats.MessageChats);
        EXPECT_THAT(Describe(engine->Records<SSMSHead>()), testing::UnorderedElementsAreArray(expected));
    }
}

// The same, where the handle index no longer tells the row ids (its entries written over): the
// neighbours still leave room for one id, the old handle's. The chats tell the truth: the later
// handle's one-to-one chat (its identifier, and its row id from the chat index) and its join row
// give the row its own id, and the old handle's chat and join row name the old one, so the place's
// id is refused.
TEST(SmsParser, TheChatsOfDeletedConversationsGiveAHandleItsOwnRowId)
{
    SmsBackup b;
    const int64_t d = kApple2019 * 1000000000LL;
    int64_t old = 0, later = 0;
    std::vector<uint32_t> indexPages;
    {
        PhoneChats phone(b.DbPath(), "sms-ios13.sql", 4096);
        DbBuilder& db = phone.Db;
        // Enough partners first that the join rows' row ids take two bytes: a freed join row keeps
        // its serial types behind the block header.
        // (Their handles' row ids too: the handles of the test have ids of one length.)
        std::vector<int64_t> chats;
        db.Exec("BEGIN");
        for (int i = 0; i < 143; ++i) {
            const std::string id = "+1555032" + std::to_string(1000 + i);
            const int64_t h = InsertHandle(db, id);
            chats.push_back(phone.AddChat({h}, id, "SMS"));
            phone.AddMessage(chats.back(), h, "to " + id, d + i, true, "SMS");
        }
        db.Exec("COMMIT");
        old = db.QueryInt("SELECT ROWID FROM handle WHERE id = '+15550321141'");
        phone.DeleteChat(chats[141]);
        // Same length: SQLite gives it the whole block the old handle left.
        later = InsertHandle(db, "+15550329999");
        const int64_t chat = phone.AddChat({later}, "+15550329999", "SMS");
        phone.AddMessage(chat, later, "to the later one", d + 500, true, "SMS");
        phone.DeleteChat(chat);
        for (const char* index : {"sqlite_autoindex_handle_1", "sqlite_autoindex_handle_2"})
            for (uint32_t page : db.PagesOf(index)) indexPages.push_back(page);
        db.Close();
    }
    ASSERT_FALSE(indexPages.empty());
    WriteOver(b.DbPath(), indexPages, {"+15550321141SMS", "+15550329999SMS"});
    auto engine = b.Engine(13);
    CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
    EXPECT_TRUE(sms.Parse());
    EXPECT_THAT(CarvedHandles(sms), testing::Contains(std::to_string(later) + ":15550329999"));
    EXPECT_THAT(CarvedHandles(sms), testing::Not(testing::Contains(std::to_string(old) + ":15550329999")));
}

// A freed handle row whose index entries were written over takes the row id its neighbours leave
// open. Where a later handle of the same length took the freed one's room and was deleted in turn,
// the row is the later one's; a balance may also have written that handle's cell, its header and
// row id whole, to another place (here the room before the cells). The row is then a copy of that
// handle: the place's id is refused, and handle 2's message stays without an address rather than
// with the later partner's. A whole copy of handle 2's own cell confirms the place's id.
TEST(SmsParser, AFreedHandleWhoseWholeCellHasAnotherRowIdIsNotThePlacesRow)
{
    struct SCase {
        bool Later;         // a later handle took handle 2's room
        int64_t CopyRowId;  // the row id of the whole cell written before the cells
        const char* Phone;  // the partner handle 2's message is delivered with
    };
    const SCase cases[] = {{true, 5, ""}, {false, 2, "15550310002"}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.Later ? "later handle" : "handle 2's own row");
        SmsBackup b;
        const int64_t d = kApple2015;
        std::vector<uint32_t> indexPages, handlePages;
        Blob copy;
        {
            DbBuilder db = b.Create("sms-ios9.sql");
            InsertPartners(db, "+1555031000", 4, d);
            DeleteConversation(db, 2);
            const std::string id = c.Later ? "+15550319999" : "+15550310002";
            if (c.Later) {
                // Same length: SQLite gives it the whole block handle 2 left.
                const int64_t later = InsertHandle(db, id);
                ASSERT_EQ(c.CopyRowId, later);
                InsertMessage(db, later, "to the later one", d + 10, true);
                DeleteConversation(db, later);
            }
            copy = dbfile::TableLeafCell(c.CopyRowId,
                                         RecordOf(db, "handle", {{"id", id}, {"country", "us"}, {"service", "SMS"}}));
            indexPages = db.PagesOf("sqlite_autoindex_handle_2");  // on (id, service)
            handlePages = db.LeafPagesOf("handle");
            db.Close();
        }
        ASSERT_FALSE(indexPages.empty());
        ASSERT_EQ(1u, handlePages.size());
        WriteOver(b.DbPath(), indexPages, {"+15550310002", "+15550319999"});
        PlantCellInGap(b.DbPath(), handlePages[0], copy);
        auto engine = b.Engine(9);
        CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
        EXPECT_TRUE(sms.Parse());
        EXPECT_THAT(DeletedMessages(engine->Records<SSMSHead>()),
                    testing::Contains(std::string(c.Phone) + " " + Msg(true, true, "to 2", Unix(d + 1))));
        if (c.Later) {
            EXPECT_THAT(DeletedMessages(engine->Records<SSMSHead>()),
                        testing::Contains("15550319999 " + Msg(true, true, "to the later one", Unix(d + 10))));
        }
    }
}

TEST(SmsParser, TheHandleCarverTakesHandlesOfEveryServiceWithACountry)
{
    SmsBackup b;
    {
        DbBuilder db = b.Create("sms-ios11.sql");
        InsertHandle(db, "+15550400001");
        // Every second handle is deleted, so each lies in a free block between two live ones.
        const struct {
            const char* Id;
            const char* Service;
            DbValue Country;
            DbValue Uncanonicalized;
        } deleted[] = {
            {"+15550400002", "SMS", "us", DbValue()},     {"+15550400004", "iMessage", "us", "15550400004"},
            {"+15550400006", "RCS", "us", DbValue()},     {"+15550400008", "SMS", DbValue(), DbValue()},
            {"+15550400010", "SMS", "us", "555-0400010"}, {"someone@example.com", "iMessage", "us", DbValue()},
        };
        for (const auto& h : deleted) {
            int64_t id = InsertHandle(db, h.Id, h.Service, h.Country, h.Uncanonicalized);
            InsertHandle(db, "+1555049" + std::to_string(id));
        }
        db.Delete("handle", "ROWID % 2 = 0");
        // (The entry of the handle index that names handle 8 written over: it alone would name it.)
        std::vector<uint32_t> index;
        for (const char* name : {"sqlite_autoindex_handle_1", "sqlite_autoindex_handle_2"})
            for (uint32_t page : db.PagesOf(name)) index.push_back(page);
        db.Close();
        WriteOver(b.DbPath(), index, {"+15550400008"});
    }
    auto engine = b.Engine(11);
    CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
    EXPECT_TRUE(sms.Parse());
    const std::vector<std::string> carved = CarvedHandles(sms);
    // Every service; an uncanonicalized id as typed; an e-mail handle keeps its address. A row
    // without a country is not taken.
    EXPECT_THAT(carved, testing::UnorderedElementsAre("2:15550400002", "4:15550400004", "6:15550400006",
                                                      "10:15550400010", "12:someone@example.com"));
}

// ---- 64 KiB pages ----------------------------------------------------------------------------

TEST(SmsParser, SixtyFourKiBPagesAreCarvedToTheirLastByte)
{
    SmsBackup b;
    const int64_t d = kApple2019;
    {
        DbBuilder db = b.Create("sms-ios13.sql", 65536);
        // The first rows of a page lie at its very end: offsets reach 65535.
        int64_t first = InsertHandle(db, "+15550500001");
        int64_t second = InsertHandle(db, "+15550500002");
        InsertHandle(db, "+15550500003");
        int64_t gone = InsertMessage(db, first, "first and deleted", d * 1000000000LL, false);
        InsertMessage(db, second, "second", (d + 1) * 1000000000LL, true);
        InsertMessage(db, first, "third", (d + 2) * 1000000000LL, false);
        db.Delete("message", "ROWID = ?", {gone});
        db.Delete("message", "handle_id = ?", {second});
        db.Delete("handle", "ROWID = ?", {first});
        db.Close();
    }
    ASSERT_EQ(65536u, dbfile::PageSize(b.DbPath()));
    auto engine = b.Engine(13);
    CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
    EXPECT_TRUE(sms.Parse());
    EXPECT_THAT(
        Describe(engine->Records<SSMSHead>()),
        ElementsAre(Conv("15550500002", "", 2, true, {Msg(true, true, "second", Unix(d + 1))}),
                    Conv("15550500001", "", 1, true,
                         {Msg(true, false, "first and deleted", Unix(d)), Msg(false, false, "third", Unix(d + 2))})));
}

// ---- stop, progress and the engine ---------------------------------------------------------

namespace {

void MakeSmallDatabase(SmsBackup& b)
{
    DbBuilder db = b.Create("sms-ios9.sql");
    int64_t h = InsertHandle(db, "+15550600001");
    InsertMessage(db, h, "live", kApple2015, false);
    int64_t gone = InsertMessage(db, h, "deleted", kApple2015 + 1, false);
    InsertMessage(db, h, "live too", kApple2015 + 2, true);
    db.Delete("message", "ROWID = ?", {gone});
    db.Close();
}

}  // namespace

TEST(SmsParser, AStopDuringCarvingStillDeliversTheLiveMessages)
{
    SmsBackup b;
    MakeSmallDatabase(b);
    auto engine = b.Engine(9);
    b.Log.StopOn = engine.get();
    b.Log.StopAtStep = 3;
    CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
    EXPECT_TRUE(sms.Parse());
    EXPECT_THAT(Describe(engine->Records<SSMSHead>()),
                ElementsAre(Conv("15550600001", "", 1, false,
                                 {Msg(false, true, "live too", Unix(kApple2015 + 2)),
                                  Msg(false, false, "live", Unix(kApple2015))})));
}

TEST(SmsParser, ReportsEveryPhaseAndTheEngineRunsItForTheSmsCategory)
{
    SmsBackup b;
    MakeSmallDatabase(b);
    auto engine = b.Engine(9);
    engine->Run();
    ASSERT_NE(nullptr, dynamic_cast<CSMS*>(engine->GetParser(SCANTYPE_SMS)));
    EXPECT_EQ(1, engine->Records<SSMSHead>().Count);
    EXPECT_EQ(3, engine->First<SSMSHead>()->Messages.Count);
    EXPECT_GE(b.Log.Deliveries, 1);
    // Live messages (2 of 2), handles (1 of 1), carving, carved rows, delivery (3 of 3).
    EXPECT_TRUE(b.Log.Has(2, 2, 2));
    EXPECT_TRUE(b.Log.Has(6, 1, 1));
    EXPECT_TRUE(b.Log.Has(3, 0, static_cast<int>(dbfile::PageCount(b.DbPath()))));
    EXPECT_TRUE(b.Log.Has(5, 3, 3));
    bool carvedRows = false;
    for (const auto& r : b.Log.Reports) carvedRows |= r.Step == 4 && r.Current > 0;
    EXPECT_TRUE(carvedRows);
}

TEST(SmsParser, MessagesCarvedOnAnyNumberOfThreadsGiveTheSameConversations)
{
    SmsBackup b;
    {
        DbBuilder db = b.Create("sms-ios11.sql");
        std::vector<int64_t> partners;
        for (int p = 0; p < 5; ++p) partners.push_back(InsertHandle(db, "+1555070000" + std::to_string(p)));
        db.Exec("BEGIN");
        // Partners interleaved in the table, and pairs of one partner with the same date (their
        // order is the table's).
        for (int i = 0; i < 1500; ++i)
            InsertMessage(db, partners[static_cast<size_t>(i * 7 % 5)],
                          "message " + std::to_string(i) + std::string(40 + i % 60, 'x'), kApple2015 + i / 10,
                          i % 3 == 0);
        db.Exec("COMMIT");
        db.Delete("message", "ROWID % 3 = 1 OR ROWID BETWEEN 600 AND 700", {});
        db.Close();
    }
    ASSERT_GT(dbfile::PageCount(b.DbPath()), 64u);  // pages enough for every thread
    std::vector<std::string> byThreads[2];
    const char* counts[2] = {"1", "8"};
    for (int k = 0; k < 2; ++k) {
        setenv("IOSR_CARVE_THREADS", counts[k], 1);
        auto engine = b.Engine(11);
        CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
        EXPECT_TRUE(sms.Parse());
        byThreads[k] = Describe(engine->Records<SSMSHead>());
    }
    unsetenv("IOSR_CARVE_THREADS");
    EXPECT_EQ(byThreads[0], byThreads[1]);
    ASSERT_EQ(byThreads[1].size(), 5u);
    size_t deleted = 0;
    for (const std::string& c : byThreads[1])
        for (size_t at = c.find(" D"); at != std::string::npos; at = c.find(" D", at + 1)) ++deleted;
    EXPECT_GT(deleted, 300u);
}

// A message table whose every row was deleted reads to no rows: the carving beside that read
// stands (its pages are carved once, on one thread or several) and gives the deleted messages.
TEST(SmsParser, AMessageTableWithEveryRowDeletedIsCarvedOnce)
{
    const struct {
        const char* Name;
        const char* Delete;
        int Messages;
    } cases[] = {
        {"one by one, one page", "DELETE FROM message WHERE ROWID > 0", 3},
        {"one by one, many pages", "DELETE FROM message WHERE ROWID > 0", 900},
        {"at once, many pages", "DELETE FROM message", 900},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SmsBackup b;
        std::set<std::string> written;
        {
            DbBuilder db = b.Create("sms-ios11.sql");
            const int64_t alice = InsertHandle(db, "+15550800001");
            const int64_t bob = InsertHandle(db, "+15550800002");
            db.Exec("BEGIN");
            for (int i = 0; i < c.Messages; ++i) {
                const std::string text = "gone-" + std::to_string(i) + std::string(60 + i % 50, 'x');
                InsertMessage(db, i % 2 ? bob : alice, text, kApple2015 + i, i % 3 == 0);
                written.insert(Msg(true, i % 3 == 0, text, Unix(kApple2015 + i)));
            }
            db.Exec("COMMIT");
            db.Exec(c.Delete);
            ASSERT_EQ(0, db.QueryInt("SELECT count(*) FROM message"));
            db.Close();
        }
        const int pages = static_cast<int>(dbfile::PageCount(b.DbPath()));
        std::vector<std::string> byThreads[2];
        const char* counts[2] = {"1", "8"};
        for (int k = 0; k < 2; ++k) {
            setenv("IOSR_CARVE_THREADS", counts[k], 1);
            b.Log.Reports.clear();
            auto engine = b.Engine(11);
            CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
            EXPECT_TRUE(sms.Parse());
            byThreads[k] = Describe(engine->Records<SSMSHead>());
            int lastPage = 0;
            for (const auto& r : b.Log.Reports) lastPage += r.Step == 3 && r.Current == pages;
            EXPECT_EQ(1, lastPage) << "threads " << counts[k];
        }
        unsetenv("IOSR_CARVE_THREADS");
        EXPECT_EQ(byThreads[0], byThreads[1]);
        // Both partners' conversations, deleted, of messages written and nothing else.
        ASSERT_EQ(2u, byThreads[0].size());
        size_t found = 0;
        for (const std::string& conv : byThreads[0]) {
            EXPECT_NE(std::string::npos, conv.find("|D:")) << conv;
            std::istringstream items(conv.substr(conv.find(':') + 1));
            for (std::string m; items >> m; ++found) EXPECT_TRUE(written.count(m)) << m;
        }
        EXPECT_GE(found, written.size() * 9 / 10);
    }
}

namespace {

// The SMS parser, counting the carved message rows it takes by where they lay.
class RowCountingSMS : public CSMS {
public:
    using CSMS::CSMS;
    std::map<std::tuple<uint32_t, uint32_t, uint32_t, int>, int> Taken;
    bool Unread(const std::string& table) const { return UnreadTables.count({DbPath, table}) > 0; }

protected:
    bool KeepCarvedRow(const SCarvedRow& row, const SCarvedCell& cell) override
    {
        if (TableName == "message") ++Taken[{cell.Page, cell.Offset, cell.EndOffset, cell.Flag}];
        return CSMS::KeepCarvedRow(row, cell);
    }
};

// Makes the record of the live message holding `text` one SQLite refuses to read (its header
// gives the text more bytes than the record holds), the cell itself left whole: a read of the
// table gives the rows before it, then fails.
void SpoilTextLength(const std::string& path, const std::string& text)
{
    const Blob file = dbfile::ReadFile(path);
    const uint32_t pageSize = dbfile::PageSize(path);
    const Blob wanted(text.begin(), text.end());
    auto varint = [&](uint64_t& at) {
        uint64_t v = 0;
        for (int i = 0; i < 9; ++i) {
            const uint8_t b = file[at++];
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80)) break;
        }
        return v;
    };
    // The copy of the text inside a live cell (stale copies lie in free space).
    for (auto it = std::search(file.begin(), file.end(), wanted.begin(), wanted.end()); it != file.end();
         it = std::search(it + 1, file.end(), wanted.begin(), wanted.end())) {
        const auto at = static_cast<uint64_t>(it - file.begin());
        const auto page = static_cast<uint32_t>(at / pageSize + 1);
        const uint64_t base = uint64_t(page - 1) * pageSize;
        const dbfile::BtreePage bp = dbfile::ParsePage(dbfile::ReadPage(path, page), page);
        uint64_t cell = 0;
        for (uint16_t o : bp.cellOffsets)
            if (o <= at - base && o > cell) cell = o;
        if (bp.type != 13 || cell == 0) continue;
        uint64_t h = base + cell;
        const uint64_t payload = varint(h);
        varint(h);  // the rowid
        if (at >= h + payload) continue;
        const uint64_t record = h;
        const uint64_t headerEnd = record + varint(h);
        while (h < headerEnd) {
            const uint64_t typeAt = h;
            if (varint(h) != 13 + 2 * text.size()) continue;
            ASSERT_EQ(2u, h - typeAt);
            dbfile::WriteBytes(path, typeAt, Blob{0xFF, 0x7D});  // a text of 8,184 bytes
            return;
        }
    }
    FAIL() << "no live cell holds " << text;
}

}  // namespace

// A read of the message table that an unreadable record ends part-way: the carving beside it
// stands (no page's rows are taken twice, on one thread or several), the messages read before the
// failure and those of the live cells behind it are live, no live message is given as deleted,
// and the deleted messages are found.
TEST(SmsParser, AMessageReadEndedByADamagedRecordCarvesEachRowOnce)
{
    const struct {
        const char* Name;
        int Spoiled;  // the message whose record SQLite cannot read
    } cases[] = {{"early", 40}, {"in the middle", 470}, {"near the end", 880}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SmsBackup b;
        std::set<std::string> live, deleted;
        std::string spoiled;
        {
            DbBuilder db = b.Create("sms-ios11.sql");
            const int64_t alice = InsertHandle(db, "+15550810001");
            const int64_t bob = InsertHandle(db, "+15550810002");
            db.Exec("BEGIN");
            for (int i = 0; i < 900; ++i) {
                const std::string text = "said-" + std::to_string(i) + "-" + std::string(60 + i % 50, 'x');
                const int64_t row = InsertMessage(db, i % 2 ? bob : alice, text, kApple2015 + i, i % 3 == 0);
                const std::string m = Msg(row % 3 == 1, i % 3 == 0, text, Unix(kApple2015 + i));
                if (i == c.Spoiled) {
                    ASSERT_NE(1, row % 3);
                    spoiled = text;
                } else {
                    (row % 3 == 1 ? deleted : live).insert(m);
                }
            }
            db.Exec("COMMIT");
            db.Exec("DELETE FROM message WHERE ROWID % 3 = 1");
            db.Close();
        }
        SpoilTextLength(b.DbPath(), spoiled);
        std::vector<std::string> byThreads[2];
        const char* counts[2] = {"1", "8"};
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(std::string("threads ") + counts[k]);
            setenv("IOSR_CARVE_THREADS", counts[k], 1);
            b.Log.Reports.clear();
            auto engine = b.Engine(11);
            RowCountingSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
            sms.Parse();
            byThreads[k] = Describe(engine->Records<SSMSHead>());
            // The read ended part-way.
            EXPECT_TRUE(sms.Unread("message"));
            int read = 0;
            for (const auto& r : b.Log.Reports)
                if (r.Step == 2 && r.Total == static_cast<int>(live.size() + 1)) read = std::max(read, r.Current);
            EXPECT_GT(read, 0);
            EXPECT_LT(read, static_cast<int>(live.size()));
            int twice = 0;
            for (const auto& [where, n] : sms.Taken) twice += n > 1;
            EXPECT_EQ(0, twice) << "of " << sms.Taken.size() << " rows";
        }
        unsetenv("IOSR_CARVE_THREADS");
        EXPECT_EQ(byThreads[0], byThreads[1]);
        std::set<std::string> found;
        for (const std::string& conv : byThreads[0]) {
            std::istringstream items(conv.substr(conv.find(':') + 1));
            for (std::string m; items >> m;) found.insert(m);
        }
        for (const std::string& m : live) {
            EXPECT_TRUE(found.count(m)) << m;
            EXPECT_FALSE(found.count("D" + m.substr(1))) << m;
        }
        size_t deletedFound = 0;
        for (const std::string& m : deleted) deletedFound += found.count(m);
        EXPECT_GE(deletedFound, deleted.size() * 9 / 10);
        for (const std::string& m : found)
            EXPECT_TRUE(live.count(m) || deleted.count(m) || m.find(spoiled) != std::string::npos) << m;
    }
}

TEST(SmsParser, ASecondParseMergesIntoTheSameConversations)
{
    SmsBackup b;
    MakeSmallDatabase(b);
    auto engine = b.Engine(9);
    CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
    sms.Parse();
    const std::vector<std::string> once = Describe(engine->Records<SSMSHead>());
    sms.Parse();
    EXPECT_EQ(once, Describe(engine->Records<SSMSHead>()));
}

TEST(SmsParser, ReadsBackupsOfBothManifestKindsAndChangesNothingInThem)
{
    struct {
        int Ios;
        const char* Schema;
    } cases[] = {{5, "sms-ios5.sql"}, {14, "sms-ios13.sql"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Schema);
        carvetest::TempDir work;
        const std::string built = work.File("sms.db");
        {
            DbBuilder db = DbBuilder::FromSchema(built, c.Schema);
            if (c.Ios < 6) {
                InsertOldMessage(db, "555-0800", "kept", 1420070400, true);
                InsertOldMessage(db, "555-0800", "deleted", 1420070401, false);
                InsertOldMessage(db, "555-0800", "after", 1420070402, false);
            } else {
                int64_t h = InsertHandle(db, "+15550800000", "iMessage");
                InsertMessage(db, h, "kept", smstest::kApple2019 * 1000000000LL, true, "iMessage");
                InsertMessage(db, h, "deleted", (smstest::kApple2019 + 1) * 1000000000LL, false, "iMessage");
                InsertMessage(db, h, "after", (smstest::kApple2019 + 2) * 1000000000LL, false, "iMessage");
            }
            db.Delete("message", "text = 'deleted'");
            db.Close();
        }
        BackupBuilder backup(c.Ios);
        ASSERT_FALSE(backup.AddDeviceFileFrom("/var/mobile/Library/SMS/sms.db", built).empty());
        ASSERT_TRUE(backup.Write()) << backup.LastError();
        CMbdbFileParser manifest;
        manifest.TraceItems = false;
        ASSERT_TRUE(manifest.LoadManifest(backup.ManifestPath().c_str(), backup.Folder().c_str(), c.Ios));
        const TreeSnapshot before = SnapshotTree(backup.Folder());

        ProgressLog log;
        CScanManager engine(SCANTYPE_SMS, backup.Folder().c_str(), c.Ios, &log, &manifest);
        engine.Run();
        ASSERT_EQ(1, engine.Records<SSMSHead>().Count);
        const SSMSHead* h = engine.First<SSMSHead>();
        EXPECT_TRUE(h->Deleted);
        EXPECT_EQ(c.Ios < 6 ? "5550800" : "15550800000", h->Phone);
        ASSERT_EQ(3, h->Messages.Count);
        EXPECT_EQ("deleted", h->Messages.GetHead()->Text);
        EXPECT_EQ("", DescribeTreeDifference(before, SnapshotTree(backup.Folder())));
    }
}

// ---- damaged files -------------------------------------------------------------------------

TEST(SmsParser, DamagedDatabasesGiveFewerResultsNeverACrash)
{
    SmsBackup b;
    {
        DbBuilder db = b.Create("sms-ios13.sql", 1024);
        std::vector<int64_t> handles;
        for (int i = 0; i < 12; ++i) handles.push_back(InsertHandle(db, "+1555070" + std::to_string(1000 + i)));
        for (int i = 0; i < 60; ++i)
            InsertMessage(db, handles[i % 12], "message number " + std::to_string(i), (kApple2019 + i) * 1000000000LL,
                          i % 2);
        db.Delete("message", "ROWID % 3 = 0");
        db.Delete("handle", "ROWID % 4 = 0");
        db.Close();
    }
    const Blob original = dbfile::ReadFile(b.DbPath());
    const uint32_t pageSize = 1024;
    std::mt19937 rng(7);
    for (int round = 0; round < 120; ++round) {
        Blob damaged = original;
        if (round % 10 == 9) {
            damaged.resize(rng() % damaged.size());  // cut anywhere
        } else {
            // Scramble a few bytes of a b-tree page header or cell area.
            const uint32_t page = 1 + rng() % static_cast<uint32_t>(damaged.size() / pageSize);
            for (int k = 0; k < 6; ++k) {
                const uint32_t at = (page - 1) * pageSize + (k < 3 ? rng() % 12 : rng() % pageSize);
                if (at < damaged.size()) damaged[at] = static_cast<uint8_t>(rng());
            }
        }
        {
            std::ofstream out(b.DbPath(), std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(damaged.data()), static_cast<std::streamsize>(damaged.size()));
        }
        auto engine = b.Engine(13);
        CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
        sms.Parse();
        for (const SSMSHead* h = engine->First<SSMSHead>(); h; h = h->Next)
            for (const SSMSItem* m = h->Messages.GetHead(); m; m = m->Next) ASSERT_FALSE(m->Text.empty());
    }
}

// ---- deleted conversations with their handles ------------------------------------------------

namespace {

struct SDeletedConversationsCase {
    const char* Schema;
    int PageSize;
    unsigned Seed;
    bool NewPartners;  // new partners between the rounds of deletions, in the space the deleted ones left
};

// What a parse of a database whose conversations were deleted with their handles gave: deleted
// messages whose handle was deleted, counted by what of the handle's row is still in the file.
struct SHandleFigures {
    int CellWhole = 0;           // its whole cell (payload length, row id, record)
    int CellWholeWithout = 0;    // ... delivered without their partner's address
    int Deleted = 0;             // its record body (id, country, service and the rest)
    int WithoutPhone = 0;        // ... delivered without their partner's address
    int WithoutRecordWhole = 0;  // ... of those: the cell from its second serial type on is there
    int WithoutIndexEntry = 0;   // ... of those: the handle index's entry (id, service, row id) is there
    int Wrong = 0;               // deleted messages delivered with an address other than their handle's
    SHandleFigures& operator+=(const SHandleFigures& o)
    {
        CellWhole += o.CellWhole;
        CellWholeWithout += o.CellWholeWithout;
        Deleted += o.Deleted;
        WithoutPhone += o.WithoutPhone;
        WithoutRecordWhole += o.WithoutRecordWhole;
        WithoutIndexEntry += o.WithoutIndexEntry;
        Wrong += o.Wrong;
        return *this;
    }
};

}  // namespace

namespace {

// Conversations are deleted whole, as the phone deletes them (the chat row, its joins, its
// messages, then the handles nothing names any more), new partners and messages come between
// rounds of deletions, so handle rows lie in free blocks of every length, behind block headers and
// in the room before the cells. A few chats are groups, whose partners stay while another chat
// names them. Parses the database and counts its deleted messages.
SHandleFigures ParseDeletedConversations(const SDeletedConversationsCase& c)
{
    SmsBackup b;
    std::mt19937 rng(c.Seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::map<int64_t, std::string> partners;  // handle row id -> its address as delivered
    std::map<int64_t, std::string> bodies;    // handle row id -> its record's values
    std::map<int64_t, std::string> cells;     // handle row id -> its whole cell
    std::map<int64_t, std::string> indexEntries;
    std::set<int64_t> deletedHandles;
    const bool nanoseconds = std::string(c.Schema) == "sms-ios13.sql";
    {
        PhoneChats phone(b.DbPath(), c.Schema, c.PageSize);
        DbBuilder& db = phone.Db;
        db.Exec("PRAGMA synchronous=OFF");
        db.Exec("PRAGMA journal_mode=MEMORY");
        int serial = 0;
        struct SChat {
            int64_t Row;
            std::vector<int64_t> Handles;
            std::string Service;
        };
        std::vector<SChat> live;
        std::vector<int64_t> handles;  // every handle ever written
        auto addHandle = [&] {
            ++serial;
            const int kind = pick(0, 9);
            std::string id, service = pick(0, 2) ? "iMessage" : "SMS";
            if (kind < 4) id = "+86138" + std::to_string(10000000 + pick(0, 89999999));
            else if (kind < 7) id = "+1415" + std::to_string(2000000 + pick(0, 7999999));
            else id = "friend" + std::to_string(serial) + "@example.com", service = "iMessage";
            if (kind == 3) service = "RCS";
            const char* country = kind < 4 ? "cn" : "us";
            const DbValue uncanonicalized = kind == 5 ? DbValue(id.substr(1)) : DbValue();
            const int64_t rowid = InsertHandle(db, id, service, country, uncanonicalized);
            partners[rowid] = NormalizedHandleId(id);
            bodies[rowid] = id + country + service + (kind == 5 ? id.substr(1) : "");
            const Blob cell = dbfile::TableLeafCell(
                rowid,
                RecordOf(
                    db, "handle",
                    {{"id", id}, {"country", country}, {"service", service}, {"uncanonicalized_id", uncanonicalized}}));
            cells[rowid].assign(cell.begin(), cell.end());
            // The index entry's row id type, the id, the service and the row id (one or two bytes).
            indexEntries[rowid] = rowid < 0x80 ? std::string(1, '\x01') + id + service + static_cast<char>(rowid)
                                               : std::string(1, '\x02') + id + service + static_cast<char>(rowid >> 8) +
                                                     static_cast<char>(rowid & 0xFF);
            handles.push_back(rowid);
            live.push_back({phone.AddChat({rowid}, id, service), {rowid}, service});
            // Now and then a group of this partner and one or two of the others.
            if (pick(0, 9) == 0 && live.size() > 3) {
                std::vector<int64_t> members = {rowid};
                for (int k = pick(1, 2); k > 0; --k) {
                    const int64_t other =
                        live[static_cast<size_t>(pick(0, static_cast<int>(live.size()) - 2))].Handles[0];
                    if (std::find(members.begin(), members.end(), other) == members.end()) members.push_back(other);
                }
                live.push_back({phone.AddChat(members, "chat" + std::to_string(100000 + serial), "iMessage"), members,
                                "iMessage"});
            }
        };
        int64_t date = kApple2019;
        auto addMessages = [&](int count) {
            for (int i = 0; i < count; ++i) {
                const SChat& chat = live[static_cast<size_t>(pick(0, static_cast<int>(live.size()) - 1))];
                std::string text = "m" + std::to_string(++serial) + " ";
                text.append(static_cast<size_t>(pick(4, pick(0, 9) ? 120 : 900)), static_cast<char>('a' + pick(0, 25)));
                date += pick(1, 3000);
                const bool fromMe = pick(0, 1) == 1;
                const bool group = chat.Handles.size() > 1;
                const int64_t sender =
                    group && fromMe
                        ? 0
                        : chat.Handles[static_cast<size_t>(pick(0, static_cast<int>(chat.Handles.size()) - 1))];
                phone.AddMessage(chat.Row, sender, text, nanoseconds ? date * 1000000000LL : date, fromMe,
                                 chat.Service);
            }
        };
        for (int i = 0; i < 90; ++i) addHandle();
        addMessages(1000);
        for (int round = 0; round < 4; ++round) {
            // About a fifth of the live conversations go, each in its own transaction.
            std::shuffle(live.begin(), live.end(), rng);
            const size_t gone = live.size() / 5;
            for (size_t i = 0; i < gone; ++i) {
                db.Exec("BEGIN");
                phone.DeleteChat(live[i].Row);
                db.Exec("COMMIT");
            }
            live.erase(live.begin(), live.begin() + static_cast<std::ptrdiff_t>(gone));
            for (int i = 0; c.NewPartners && i < 12; ++i) addHandle();
            addMessages(150);
        }
        for (int64_t h : handles)
            if (db.QueryInt("SELECT count(*) FROM handle WHERE ROWID = ?", {static_cast<long long>(h)}) == 0)
                deletedHandles.insert(h);
        db.Close();
    }
    std::string file;
    {
        std::ifstream in(b.DbPath(), std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // (The cells are those SQLite writes: a live handle's is in the file.)
    for (const auto& [rowid, cell] : cells)
        EXPECT_TRUE(deletedHandles.count(rowid) || file.find(cell) != std::string::npos) << rowid;
    auto engine = b.Engine(nanoseconds ? 13 : 9);
    CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
    EXPECT_TRUE(sms.Parse());
    SHandleFigures f;
    for (const SSMSHead* head = engine->First<SSMSHead>(); head; head = head->Next) {
        auto partner = partners.find(head->HandleId);
        for (const SSMSItem* m = head->Messages.GetHead(); m; m = m->Next) {
            if (!m->Deleted) continue;
            if (!head->Phone.empty() && (partner == partners.end() || head->Phone != partner->second)) ++f.Wrong;
            if (!deletedHandles.count(head->HandleId)) continue;
            const bool without = head->Phone.empty();
            const std::string& cell = cells[head->HandleId];
            if (file.find(cell) != std::string::npos) {
                ++f.CellWhole;
                f.CellWholeWithout += without;
            }
            if (file.find(bodies[head->HandleId]) == std::string::npos) continue;
            ++f.Deleted;
            if (!without) continue;
            ++f.WithoutPhone;
            // (A cell freed into a block lost its first 4 bytes: payload length, row id, header
            // length and the first serial type, which is the row id's alias.)
            f.WithoutRecordWhole += file.find(cell.substr(4)) != std::string::npos;
            f.WithoutIndexEntry += file.find(indexEntries[head->HandleId]) != std::string::npos;
        }
    }
    std::printf("%s page %d seed %u%s: deleted messages of whole handle cells %d, %d without address; of whole "
                "handle records %d, %d without address (%d of them with the record from its second serial type "
                "on, %d with the index entry); %d wrong\n",
                c.Schema, c.PageSize, c.Seed, c.NewPartners ? " new partners" : "", f.CellWhole, f.CellWholeWithout,
                f.Deleted, f.WithoutPhone, f.WithoutRecordWhole, f.WithoutIndexEntry, f.Wrong);
    return f;
}

// The cases of a run: each schema and page size, one seed each, with and without new partners.
std::vector<SDeletedConversationsCase> DeletedConversationsCases(unsigned firstSeed)
{
    const SDeletedConversationsCase shapes[] = {{"sms-ios9.sql", 1024, 0, false},  {"sms-ios11.sql", 4096, 0, false},
                                                {"sms-ios13.sql", 4096, 0, false}, {"sms-ios13.sql", 8192, 0, false},
                                                {"sms-ios13.sql", 2048, 0, false}, {"sms-ios11.sql", 1024, 0, false}};
    std::vector<SDeletedConversationsCase> cases;
    for (bool newPartners : {false, true})
        for (unsigned i = 0; i < std::size(shapes); ++i)
            cases.push_back({shapes[i].Schema, shapes[i].PageSize, firstSeed + i, newPartners});
    return cases;
}

}  // namespace

// Every deleted message whose handle row is still whole in the file is delivered with its
// partner's address, and none with another's, over three ranges of seeds (the last one no rule
// was tuned on). Judged twice: for handles whose whole cell is in the file (its row id too), and
// for handles whose record body is (the row id may be lost to a free block's header). A row freed
// where no row id can be told (the place of another row whose id its neighbours leave open, the
// index's entry written over, the chat's join rows and its messages' row ids lost to block
// headers) stays without its id: the share of such messages is judged over all cases of a range
// (a single case holds a few handles), in tenths of a percent.
struct SDeletedConversationsRange {
    unsigned FirstSeed;
    int CellWithout[2];    // the most messages without address per 1,000 of whole cells: without, with new partners
    int RecordWithout[2];  // the same of whole record bodies
};

class SmsDeletedConversations : public testing::TestWithParam<SDeletedConversationsRange> {};

TEST_P(SmsDeletedConversations, DeletedMessagesKeepTheirPartnersAddress)
{
    const SDeletedConversationsRange& range = GetParam();
    SHandleFigures total[2];  // without, with new partners
    for (const SDeletedConversationsCase& c : DeletedConversationsCases(range.FirstSeed)) {
        SCOPED_TRACE(std::string(c.Schema) + " seed " + std::to_string(c.Seed) +
                     (c.NewPartners ? " new partners" : ""));
        const SHandleFigures f = ParseDeletedConversations(c);
        EXPECT_GT(f.Deleted, c.NewPartners ? 5 : 50);
        EXPECT_EQ(0, f.Wrong);
        total[c.NewPartners] += f;
    }
    for (int n : {0, 1}) {
        const SHandleFigures& t = total[n];
        std::printf("seeds %u-%u%s: whole cells %d, %d without address; whole records %d, %d without address (%d "
                    "with the record from its second serial type on, %d with the index entry)\n",
                    range.FirstSeed, range.FirstSeed + 5, n ? " new partners" : "", t.CellWhole, t.CellWholeWithout,
                    t.Deleted, t.WithoutPhone, t.WithoutRecordWhole, t.WithoutIndexEntry);
        EXPECT_LE(t.CellWholeWithout * 1000, t.CellWhole * range.CellWithout[n]) << n;
        EXPECT_LE(t.WithoutPhone * 1000, t.Deleted * range.RecordWithout[n]) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(SeedRanges, SmsDeletedConversations,
                         testing::Values(SDeletedConversationsRange{1, {0, 0}, {25, 103}},
                                         SDeletedConversationsRange{11, {0, 0}, {26, 66}},
                                         SDeletedConversationsRange{101, {0, 0}, {16, 26}}),
                         [](const testing::TestParamInfo<SDeletedConversationsRange>& info) {
                             return "Seeds" + std::to_string(info.param.FirstSeed);
                         });

// A deleted message whose block's tail SQLite gave to a later, shorter message (deleted too, its
// cell whole inside the block again): the first one's text is whole, but its date and the columns
// behind it lie under the later cell's bytes and are that message's. That reading keeps only its
// columns before the later cell, which make no message; the row's intact copy on another page (a
// stale cell left before the cells) gives it once, with its own date.
TEST(SmsParser, ADeletedMessageIsNeverReadWithTheDateOfALaterOneOverItsTail)
{
    SmsBackup b;
    const int64_t d = kApple2019;
    auto ns = [&](int64_t s) { return (d + s) * 1000000000LL; };
    uint32_t page = 0;
    Blob intactCopy;
    {
        DbBuilder db = b.Create("sms-ios13.sql");
        const int64_t h = InsertHandle(db, "+15550600001");
        for (int i = 0; i < 3; ++i)
            InsertBodyMessage(db, h, "before " + std::to_string(i), typedstream::AttributedBody("before"), ns(i),
                              false);
        DbRow first = MessageRow(h, "first", ns(100), true, "iMessage");
        first.push_back({"attributedBody", typedstream::AttributedBody("first " + std::string(200, 'x'))});
        const int64_t firstId = db.Insert("message", first);
        InsertBodyMessage(db, h, "after", typedstream::AttributedBody("after"), ns(200), false);
        intactCopy = dbfile::TableLeafCell(firstId, RecordOf(db, "message", first));
        db.Delete("message", "ROWID = ?", {firstId});
        const int64_t later = InsertBodyMessage(db, h, "later", typedstream::AttributedBody("later"), ns(300), false);
        db.Delete("message", "ROWID = ?", {later});
        // Long messages, too long for the block: they fill the page and the next one.
        for (int i = 0; i < 8; ++i)
            InsertBodyMessage(db, h, "long " + std::to_string(i) + std::string(800, 'l'), DbValue(), ns(400 + i),
                              false);
        const std::vector<uint32_t> leaves = db.LeafPagesOf("message");
        ASSERT_GE(leaves.size(), 2u);
        page = leaves.back();
        db.Close();
    }
    PlantCellInGap(b.DbPath(), page, intactCopy);
    auto engine = b.Engine(13);
    CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
    EXPECT_TRUE(sms.Parse());
    EXPECT_THAT(DeletedMessages(engine->Records<SSMSHead>()),
                testing::UnorderedElementsAre("15550600001 " + Msg(true, true, "first", Unix(d + 100)),
                                              "15550600001 " + Msg(true, false, "later", Unix(d + 300))));
}

// A handle table over several leaves that shrinks back to its root leaf when whole conversations
// are deleted with their handles: the leaves it gave back lie on the free list with their cells,
// most of which lost their row id to a block header. Every deleted message whose handle the file
// still names (its cell with its row id, or its entry on the handle index's pages) gets its
// partner's address, and none gets another's.
TEST(SmsParser, HandlesOnLeavesTheTableGaveBackKeepTheirMessagesAddresses)
{
    for (const int pageSize : {1024, 4096}) {
        SCOPED_TRACE(pageSize);
        SmsBackup b;
        const int64_t d = kApple2015;
        std::map<int64_t, std::string> partners;  // handle -> address
        std::map<int64_t, Blob> cells;            // handle -> its cell as written, row id and all
        std::map<int64_t, std::string> entries;   // handle -> the end of its index entry
        std::vector<uint32_t> indexPages;
        std::string rootBytes;
        {
            DbBuilder db = b.Create("sms-ios9.sql", pageSize);
            db.Exec("BEGIN");
            for (int i = 0; i < 60 * pageSize / 512; ++i) {
                const std::string id = "+1555040" + std::to_string(1000 + i);
                const std::string service = i % 3 ? "iMessage" : "SMS";
                const int64_t h = InsertHandle(db, id, service);
                InsertMessage(db, h, "to " + id, d + i, i % 2 == 0, service);
                partners[h] = NormalizedHandleId(id);
                cells[h] = dbfile::TableLeafCell(
                    h, RecordOf(db, "handle", {{"id", id}, {"country", "us"}, {"service", service}}));
                // The row id's serial type, the id, the service and the row id.
                entries[h] =
                    h < 128 ? std::string(1, '\x01') + id + service + static_cast<char>(h)
                            : std::string(1, '\x02') + id + service + static_cast<char>(h >> 8) + static_cast<char>(h);
            }
            db.Exec("COMMIT");
            ASSERT_GT(db.LeafPagesOf("handle").size(), 3u);
            db.Exec("BEGIN");
            for (const auto& [h, id] : partners)
                if (h % 25 != 0) DeleteConversation(db, h);
            db.Exec("COMMIT");
            ASSERT_EQ(1u, db.PagesOf("handle").size());  // its root, a leaf
            const Blob root = dbfile::ReadPage(b.DbPath(), db.RootPage("handle"));
            rootBytes.assign(root.begin(), root.end());
            for (const char* index : {"sqlite_autoindex_handle_1", "sqlite_autoindex_handle_2"})
                for (uint32_t page : db.PagesOf(index)) indexPages.push_back(page);
            db.Close();
        }
        std::string file, index;
        {
            std::ifstream in(b.DbPath(), std::ios::binary);
            file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        for (uint32_t page : indexPages) {
            const Blob bytes = dbfile::ReadPage(b.DbPath(), page);
            index.append(bytes.begin(), bytes.end());
        }
        auto engine = b.Engine(9);
        CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
        EXPECT_TRUE(sms.Parse());
        int deleted = 0, named = 0, freed = 0;
        for (const SSMSHead* head = engine->First<SSMSHead>(); head; head = head->Next)
            for (const SSMSItem* m = head->Messages.GetHead(); m; m = m->Next) {
                if (!m->Deleted) continue;
                ++deleted;
                const int64_t h = head->HandleId;
                EXPECT_TRUE(head->Phone.empty() || head->Phone == partners[h]) << h << " " << head->Phone;
                const std::string cell(cells[h].begin(), cells[h].end());
                const bool whole = file.find(cell) != std::string::npos;
                if (!whole && index.find(entries[h]) == std::string::npos) continue;
                ++named;
                EXPECT_FALSE(head->Phone.empty()) << h;
                // (Named only by a page the table gave back, or by the index.)
                freed += rootBytes.find(cell) == std::string::npos;
            }
        EXPECT_GT(deleted, 50);
        EXPECT_GT(freed, 10);
        std::printf("page %d: %d deleted messages, %d of them named in the file, %d not by the table's root\n",
                    pageSize, deleted, named, freed);
    }
}

// A deleted handle whose row is gone (its bytes written over) is still named by its entry of the
// index on (id, service), freed with it: the entry gives its message the address. A second entry
// that names the same row id with another address leaves it without one.
TEST(SmsParser, TheHandleIndexAloneNamesADeletedHandle)
{
    for (const bool conflict : {false, true}) {
        SCOPED_TRACE(conflict);
        SmsBackup b;
        const int64_t d = kApple2015;
        int64_t gone = 0;
        {
            DbBuilder db = b.Create("sms-ios9.sql");
            const std::vector<int64_t> h = InsertPartners(db, "+1555050000", 5, d);
            gone = h[2];
            DeleteConversation(db, gone);
            for (uint32_t page : db.PagesOf("handle")) WriteOver(b.DbPath(), {page}, {"+15550500003"});
            if (conflict) {
                // Another entry, whole, naming row id 3 with another address, left before the cells.
                const uint32_t page = db.PagesOf("sqlite_autoindex_handle_2").at(0);
                const std::string other = "+15550509999";
                std::string entry = {static_cast<char>(4 + 1 + other.size() + 3), 4,
                                     static_cast<char>(13 + 2 * other.size()), 19, 1};
                entry += other + "SMS" + static_cast<char>(gone);
                const dbfile::BtreePage bp = dbfile::ParsePage(dbfile::ReadPage(b.DbPath(), page), page);
                dbfile::WriteBytes(b.DbPath(), dbfile::PageOffset(b.DbPath(), page) + bp.unallocatedEnd - 64, entry);
            }
            db.Close();
        }
        auto engine = b.Engine(9);
        CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
        EXPECT_TRUE(sms.Parse());
        EXPECT_THAT(
            DeletedMessages(engine->Records<SSMSHead>()),
            ElementsAre(std::string(conflict ? "" : "15550500003") + " " + Msg(true, true, "to 3", Unix(d + 2))));
    }
}

// A deleted handle named only by its freed entry of the index on (id, service) keeps its address
// where a carved row's service was read askew: "Message", the end of "iMessage", looked up would read
// the entry a second way ("cat@example.comi", "Message", the same row id) and leave it two addresses.
// A service that is part of one the file states (a live handle's) is not looked up.
TEST(SmsParser, AServiceReadAskewLeavesAFreedIndexEntryItsAddress)
{
    for (const bool askew : {false, true}) {
        SCOPED_TRACE(askew);
        SmsBackup b;
        const int64_t d = kApple2015;
        {
            DbBuilder db = b.Create("sms-ios9.sql");
            std::vector<int64_t> h;
            for (const char* id : {"ann@example.com", "ben@example.com", "cat@example.com", "dot@example.com"})
                h.push_back(InsertHandle(db, id, "iMessage"));
            for (size_t i = 0; i < h.size(); ++i)
                InsertMessage(db, h[i], "to " + std::to_string(i + 1), d + static_cast<int64_t>(i), true, "iMessage");
            DeleteConversation(db, h[2]);
            const std::vector<uint32_t> pages = db.PagesOf("handle");
            WriteOver(b.DbPath(), pages, {"cat@example.com"});
            if (askew) {
                // A cell with its own header (row id 9) whose service reads "Message", left before
                // the cells: id "dan@example.org", country "us", service "Message", no uncanonicalized id.
                std::string cell = {30, 9, 6, 0, 13 + 2 * 15, 13 + 2 * 2, 13 + 2 * 7, 0};
                cell += std::string("dan@example.org") + "us" + "Message";
                const dbfile::BtreePage bp = dbfile::ParsePage(dbfile::ReadPage(b.DbPath(), pages.at(0)), pages.at(0));
                dbfile::WriteBytes(b.DbPath(), dbfile::PageOffset(b.DbPath(), pages.at(0)) + bp.unallocatedEnd - 64,
                                   cell);
            }
            db.Close();
        }
        auto engine = b.Engine(9);
        CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
        EXPECT_TRUE(sms.Parse());
        if (askew) {
            EXPECT_THAT(CarvedHandles(sms), testing::Contains("9:dan@example.org"));
        }
        EXPECT_THAT(DeletedMessages(engine->Records<SSMSHead>()),
                    ElementsAre("cat@example.com " + Msg(true, true, "to 3", Unix(d + 2))));
    }
}

namespace {

// 200 one-to-one conversations of one message each, their chats' row ids groups above their
// handles' (group chats written first); deleted: which of them (by place) are deleted, with their
// chats. Fills partners (handle -> address) and addresses (as stored).
void WriteShrunkConversations(const std::string& path, int groups, const std::function<bool(size_t)>& deleted,
                              std::map<int64_t, std::string>& partners, std::vector<std::string>& addresses)
{
    const long long d = kApple2019 * 1000000000LL;
    PhoneChats phone(path, "sms-ios13.sql", 1024);
    DbBuilder& db = phone.Db;
    db.Exec("BEGIN");
    for (int i = 0; i < groups; ++i)
        db.Insert("chat", {{"guid", "group" + std::to_string(i)}, {"style", 43}, {"chat_identifier", "g"}});
    std::vector<int64_t> chats;
    for (int i = 0; i < 200; ++i) {
        const std::string id = "+1555060" + std::to_string(1000 + i);
        const std::string service = i % 3 ? "iMessage" : "SMS";
        const int64_t h = InsertHandle(db, id, service);
        partners[h] = NormalizedHandleId(id);
        addresses.push_back(id);
        chats.push_back(phone.AddChat({h}, id, service));
        phone.AddMessage(chats.back(), h, "to " + id, d + i, i % 2 == 0, service);
    }
    EXPECT_EQ(chats.front(), groups + 1);
    for (size_t i = 0; i < chats.size(); ++i)
        if (deleted(i)) phone.DeleteChat(chats[(i * 7) % chats.size()]);
    db.Exec("COMMIT");
    db.Close();
}

// The leaves of the file's free list (its trunks walked from the file header).
std::vector<uint32_t> FreeListLeaves(const std::string& path)
{
    std::vector<uint32_t> leaves;
    auto be32 = [](const Blob& b, size_t at) {
        return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
    };
    for (uint32_t trunk = be32(dbfile::ReadPage(path, 1), 32); trunk != 0;) {
        const Blob t = dbfile::ReadPage(path, trunk);
        for (uint32_t i = 0; i < be32(t, 4); ++i) leaves.push_back(be32(t, 8 + 4 * i));
        trunk = be32(t, 0);
    }
    return leaves;
}

// Parses the messages of the backup: the deleted messages, and those of them with an address. No
// deleted message has another partner's address.
std::pair<int, int> DeletedAndAddressed(SmsBackup& b, std::map<int64_t, std::string>& partners)
{
    auto engine = b.Engine(13);
    CSMS sms(engine->ParserContext(SCANTYPE_SMS), *engine);
    EXPECT_TRUE(sms.Parse());
    int deleted = 0, addressed = 0;
    for (const SSMSHead* head = engine->First<SSMSHead>(); head; head = head->Next)
        for (const SSMSItem* m = head->Messages.GetHead(); m; m = m->Next) {
            if (!m->Deleted) continue;
            ++deleted;
            addressed += !head->Phone.empty();
            EXPECT_TRUE(head->Phone.empty() || head->Phone == partners[head->HandleId])
                << head->HandleId << " " << head->Phone;
        }
    std::printf("%d deleted messages, %d with their address\n", deleted, addressed);
    return {deleted, addressed};
}

}  // namespace

// Every conversation deleted with its chat until the tables and their indexes shrink back,
// every address then written over but on the index leaves: the freed leaves of the handle index
// and of the chats' index on (chat_identifier, service_name) hold entries of one shape, and the
// handles known name none of them, so no leaf is known as the handle index's. Where a message's
// chat has its handle's row id (the phone gave both the same), an entry naming that row id names
// the message's partner whichever index it was, and the message gets the address; with the chats'
// row ids 40 above their handles' no entry is taken so. No message gets another's address.
TEST(SmsParser, AFreeIndexLeafOfEitherIndexNamesTheHandleOfAMessageWhoseChatHasItsRowId)
{
    std::map<int, int> addressedWith;  // chats' row ids above their handles' -> messages addressed
    for (const int groups : {0, 40}) {
        SCOPED_TRACE(groups);
        SmsBackup b;
        std::map<int64_t, std::string> partners;
        std::vector<std::string> addresses;
        WriteShrunkConversations(
            b.DbPath(), groups, [](size_t) { return true; }, partners, addresses);
        // Every copy of an address but those on index leaves is written over.
        std::vector<uint32_t> pages;
        const uint64_t pageCount = std::filesystem::file_size(b.DbPath()) / 1024;
        for (uint32_t p = 2; p <= pageCount; ++p)
            if (dbfile::ReadPage(b.DbPath(), p).at(0) != 0x0a) pages.push_back(p);
        WriteOver(b.DbPath(), pages, addresses);
        const auto [deleted, addressed] = DeletedAndAddressed(b, partners);
        EXPECT_GT(deleted, 100);
        addressedWith[groups] = addressed;
    }
    // (Without the rule both give the same few: those the handle index's live root names.)
    EXPECT_GE(addressedWith[0], addressedWith[40] + 10);
}

// A message's join row confirmed by its bytes: the chat id and message id asked, and the message's
// date, beside the serial types of the two ids and of the date; whole, or freed into a free block
// (its lead taken by the block header). A date or a chat other than the row's confirms nothing.
TEST(SmsParser, AJoinRowIsHeldWhereItsBytesHoldTheMessageAndItsDate)
{
    SmsBackup b;
    const long long d = kApple2019 * 1000000000LL;
    int64_t chat = 0;
    std::vector<int64_t> messages;
    {
        PhoneChats phone(b.DbPath(), "sms-ios13.sql", 1024);
        const int64_t h = InsertHandle(phone.Db, "+15550701234", "iMessage");
        chat = phone.AddChat({h}, "+15550701234", "iMessage");
        for (int i = 0; i < 3; ++i) messages.push_back(phone.AddMessage(chat, h, "m", d + i, true, "iMessage"));
        phone.Db.Delete("chat_message_join", "message_id = ?", {static_cast<long long>(messages[0])});
        phone.Db.Close();
    }
    const int64_t date0 = SMSDateToUnix(d), date1 = SMSDateToUnix(d + 1);
    struct SCase {
        const char* Name;
        int64_t Chat, Message, Date;
        bool Held;
    };
    for (const SCase& c :
         {SCase{"freed", chat, messages[0], date0, true}, SCase{"live", chat, messages[1], date1, true},
          SCase{"another date", chat, messages[0], date0 + 5, false},
          SCase{"another chat", chat + 1, messages[0], date0, false}}) {
        CSMSHandel handel(nullptr, b.DbPath(), {});
        EXPECT_EQ(c.Held, handel.JoinsHeld({{{c.Chat, c.Message}, c.Date}}).size() == 1) << c.Name;
    }
}

// Whole conversations deleted with their chats until the tables and their indexes shrink back:
// the freed leaves of the chats' index on (chat_identifier, service_name) hold entries of the
// handle index's shape, with the chats' row ids (here 40 above their handles'). Such a leaf is
// never read as the handle index's: no deleted message gets another partner's address, and the
// freed leaves of the handles, their index and the chats still give most of them theirs.
TEST(SmsParser, FreedLeavesOfTheChatsIndexNeverNameAHandle)
{
    SmsBackup b;
    std::map<int64_t, std::string> partners;
    std::vector<std::string> addresses;
    WriteShrunkConversations(
        b.DbPath(), 40, [](size_t i) { return i % 50 != 49; }, partners, addresses);
    const auto [deleted, addressed] = DeletedAndAddressed(b, partners);
    EXPECT_GT(deleted, 100);
    EXPECT_GT(addressed * 2, deleted);
}

namespace {

// 400 one-to-one conversations of one message each (their chats' row ids groups above their
// handles'), then all but every fiftieth deleted with its chat, in an order spread over the
// tables. Fills partners (handle -> address) and deletedAddresses (as stored); returns the leaves
// of tree (a table or an index) that lie on the free list then.
std::vector<uint32_t> WriteMostConversationsDeleted(PhoneChats& phone, const std::string& path, int groups,
                                                    const std::string& prefix, const std::string& tree,
                                                    std::map<int64_t, std::string>& partners,
                                                    std::vector<std::string>& deletedAddresses)
{
    const long long d = kApple2019 * 1000000000LL;
    DbBuilder& db = phone.Db;
    db.Exec("BEGIN");
    for (int i = 0; i < groups; ++i)
        db.Insert("chat", {{"guid", "group" + std::to_string(i)}, {"style", 43}, {"chat_identifier", "g"}});
    std::vector<int64_t> chats;
    std::vector<std::string> ids;
    for (int i = 0; i < 400; ++i) {
        ids.push_back(prefix + std::to_string(1000 + i));
        const std::string service = i % 3 ? "iMessage" : "SMS";
        const int64_t h = InsertHandle(db, ids.back(), service);
        partners[h] = NormalizedHandleId(ids.back());
        chats.push_back(phone.AddChat({h}, ids.back(), service));
        phone.AddMessage(chats.back(), h, "to " + ids.back(), d + i, i % 2 == 0, service);
    }
    db.Exec("COMMIT");
    const std::vector<uint32_t> leaves = db.LeafPagesOf(tree);
    db.Exec("BEGIN");
    for (size_t i = 0; i < chats.size(); ++i)
        if (i % 50 != 49) {
            phone.DeleteChat(chats[(i * 7) % chats.size()]);
            deletedAddresses.push_back(ids[(i * 7) % chats.size()]);
        }
    db.Exec("COMMIT");
    std::vector<uint32_t> freed;
    for (uint32_t page : FreeListLeaves(path))
        if (std::find(leaves.begin(), leaves.end(), page) != leaves.end()) freed.push_back(page);
    return freed;
}

// Writes over the addresses on every page but those that hold a chat's guid ("service;-;id": the
// chats' rows and their guid index).
void WriteOverButOnGuidPages(const std::string& path, const std::vector<std::string>& addresses)
{
    std::vector<uint32_t> pages;
    for (uint32_t p = 2; p <= dbfile::PageCount(path); ++p) {
        const Blob bytes = dbfile::ReadPage(path, p);
        if (std::string(bytes.begin(), bytes.end()).find(";-;") == std::string::npos) pages.push_back(p);
    }
    WriteOver(path, pages, addresses);
}

}  // namespace

// Whole conversations deleted with their chats until "chat_handle_join" shrinks back: its leaves
// given back lie on the free list, with the joins of chats deleted since. Every address is then
// written over but in the chats' rows and the live conversations'. A freed leaf whose joins agree
// with the one-to-one chats of the live handles is the handles' joins; its other joins give the
// handles of deleted messages their chat's identifier (the chats' row ids lie 40 above their
// handles'). Zeroed, those leaves name nothing. A leaf that a live row of "message_attachment_join"
// (of the same shape) fits as well is not proven the handles' joins, and names nothing either. No
// message gets another partner's address.
TEST(SmsParser, FreedLeavesOfTheHandlesJoinsNameTheirChatsPartners)
{
    struct SCase {
        const char* Name;
        bool Zeroed, AttachmentJoins;
    };
    std::map<std::string, int> addressed;
    for (const SCase& c : {SCase{"kept", false, false}, SCase{"zeroed", true, false},
                           SCase{"fit by attachment joins too", false, true}}) {
        SCOPED_TRACE(c.Name);
        SmsBackup b;
        std::map<int64_t, std::string> partners;
        std::vector<std::string> deletedAddresses;
        std::vector<uint32_t> freedJoinLeaves;
        {
            PhoneChats phone(b.DbPath(), "sms-ios13.sql", 1024);
            DbBuilder& db = phone.Db;
            freedJoinLeaves = WriteMostConversationsDeleted(phone, b.DbPath(), 40, "+1555061", "chat_handle_join",
                                                            partners, deletedAddresses);
            ASSERT_EQ(1u, db.PagesOf("chat_handle_join").size());
            db.Exec("PRAGMA foreign_keys=OFF");
            for (uint32_t page : c.AttachmentJoins ? freedJoinLeaves : std::vector<uint32_t>()) {
                // The leaf's first join (payload length, row id, the record's header length 3, the
                // serial types of the two ids, then the ids) as a live row of the attachments' joins.
                const Blob bytes = dbfile::ReadPage(b.DbPath(), page);
                const dbfile::BtreePage leaf = dbfile::ParsePage(bytes, page);
                if (leaf.cellOffsets.empty()) continue;
                size_t at = leaf.cellOffsets[0] + 1;
                long long rowId = 0;
                do rowId = (rowId << 7) | (bytes[at] & 0x7f);
                while (bytes[at++] & 0x80);
                ASSERT_EQ(3, bytes[at]);
                const uint8_t chatType = bytes[at + 1], handleType = bytes[at + 2];
                at += 3;
                auto id = [&](uint8_t type) {
                    long long v = type == 9 ? 1 : 0;
                    for (int k = 0; type >= 1 && type <= 4 && k < type; ++k) v = (v << 8) | bytes[at++];
                    return v;
                };
                const long long chat = id(chatType), handle = id(handleType);
                db.Run("INSERT INTO message_attachment_join (ROWID, message_id, attachment_id) VALUES (?, ?, ?)",
                       {rowId, chat, handle});
            }
            db.Close();
        }
        EXPECT_GT(freedJoinLeaves.size(), 1u);
        for (uint32_t page : c.Zeroed ? freedJoinLeaves : std::vector<uint32_t>())
            dbfile::WriteBytes(b.DbPath(), dbfile::PageOffset(b.DbPath(), page), Blob(1024, 0));
        WriteOverButOnGuidPages(b.DbPath(), deletedAddresses);
        const auto [deleted, named] = DeletedAndAddressed(b, partners);
        EXPECT_GT(deleted, 200);
        addressed[c.Name] = named;
    }
    EXPECT_GE(addressed["kept"], addressed["zeroed"] + 20);
    EXPECT_EQ(addressed["zeroed"], addressed["fit by attachment joins too"]);
}

namespace {

// 400 one-to-one conversations of the older layout (dates in seconds), each of one to three
// messages, every second message with an attachment, then all but every fiftieth deleted with its
// chat, in an order spread over the tables. Fills partners (handle -> address) and addresses (as
// stored); returns the leaves of "message_attachment_join" that lie on the free list then.
std::vector<uint32_t> WriteConversationsWithAttachments(PhoneChats& phone, const std::string& path,
                                                        std::map<int64_t, std::string>& partners,
                                                        std::vector<std::string>& addresses)
{
    DbBuilder& db = phone.Db;
    db.Exec("BEGIN");
    std::vector<int64_t> chats;
    int messages = 0;
    for (int i = 0; i < 400; ++i) {
        const std::string id = "+1555064" + std::to_string(1000 + i);
        const std::string service = i % 3 ? "iMessage" : "SMS";
        const int64_t h = InsertHandle(db, id, service);
        partners[h] = NormalizedHandleId(id);
        addresses.push_back(id);
        chats.push_back(phone.AddChat({h}, id, service));
        for (int k = 0; k <= i % 3; ++k) {
            const int64_t m = phone.AddMessage(chats.back(), h, "to " + id + " " + std::to_string(k),
                                               kApple2015 + 60 * i + k, k % 2 == 0, service);
            if (messages++ % 2) continue;
            const int64_t a = db.Insert("attachment", {{"guid", carvetest::Uuid(100000 + messages)},
                                                       {"filename", "~/Library/SMS/Attachments/IMG.jpeg"},
                                                       {"mime_type", "image/jpeg"},
                                                       {"transfer_name", "IMG.jpeg"},
                                                       {"total_bytes", 1000 + i}});
            db.Insert("message_attachment_join", {{"message_id", m}, {"attachment_id", a}});
        }
    }
    db.Exec("COMMIT");
    const std::vector<uint32_t> leaves = db.LeafPagesOf("message_attachment_join");
    db.Exec("BEGIN");
    for (size_t i = 0; i < chats.size(); ++i)
        if (i % 50 != 49) phone.DeleteChat(chats[(i * 7) % chats.size()]);
    db.Exec("COMMIT");
    std::vector<uint32_t> freed;
    for (uint32_t page : FreeListLeaves(path))
        if (std::find(leaves.begin(), leaves.end(), page) != leaves.end()) freed.push_back(page);
    return freed;
}

}  // namespace

// Whole conversations of the older layout deleted with their chats, their messages and their
// attachments, until the tables shrink back: there "chat_message_join" holds (chat_id,
// message_id), and the leaves that "message_attachment_join" (message_id, attachment_id) and
// "chat_handle_join" (chat_id, handle_id) gave back lie on the free list with cells of the very
// same shape. Read as the messages' joins, an attachments' leaf would put message <attachment_id>
// in chat <message_id>, and a handles' leaf message <handle_id> in chat <chat_id>: each a chat of
// another partner. Every address is written over but in the chats' rows, so that a message gets
// one through its join alone. No message gets another partner's address, and the freed leaves of
// the messages' joins still give many theirs (without them, about one in twenty gets one).
TEST(SmsParser, FreedLeavesOfTheAttachmentsJoinsPutNoMessageInAChat)
{
    for (const char* schema : {"sms-ios9.sql", "sms-ios11.sql"}) {
        SCOPED_TRACE(schema);
        SmsBackup b;
        std::map<int64_t, std::string> partners;
        std::vector<std::string> addresses;
        std::vector<uint32_t> freedAttachmentLeaves;
        {
            PhoneChats phone(b.DbPath(), schema, 1024);
            freedAttachmentLeaves = WriteConversationsWithAttachments(phone, b.DbPath(), partners, addresses);
            phone.Db.Close();
        }
        EXPECT_GT(freedAttachmentLeaves.size(), 1u);
        WriteOverButOnGuidPages(b.DbPath(), addresses);
        const auto [deleted, addressed] = DeletedAndAddressed(b, partners);
        EXPECT_GT(deleted, 300);
        EXPECT_GT(addressed * 3, deleted);
    }
}

// Two one-to-one conversations written one after the other, their join rows taken in turns; the
// messages of the first deleted, then its partner taken out of the chat, which the phone keeps
// (deleting a chat's join to a handle deletes the handle nothing names any more), and the partner's
// address written over but in the chats' rows. Each freed join row lies between the other chat's
// live ones, its row id lost to its block header; the chat's serial type and id, the message's row
// id and the stored date are left behind it, and put each message whose row id the file kept in
// the chat, whose identifier names the partner. Nothing else names it.
TEST(SmsParser, AFreedJoinRowPutsItsMessageInItsChat)
{
    SmsBackup b;
    const std::string gone = "+15550621001", kept = "+15550621002";
    int64_t goneHandle = 0;
    {
        const long long d = kApple2019 * 1000000000LL;
        PhoneChats phone(b.DbPath(), "sms-ios13.sql", 1024);
        DbBuilder& db = phone.Db;
        db.Exec("BEGIN");
        goneHandle = InsertHandle(db, gone, "iMessage");
        const int64_t keptHandle = InsertHandle(db, kept, "iMessage");
        const int64_t goneChat = phone.AddChat({goneHandle}, gone, "iMessage");
        const int64_t keptChat = phone.AddChat({keptHandle}, kept, "iMessage");
        std::vector<std::pair<int64_t, long long>> messages[2];  // row id, date
        for (int i = 0; i < 240; ++i) {
            const bool first = i < 120;
            const long long date = d + i * 1000000000LL;
            const int64_t h = first ? goneHandle : keptHandle;
            messages[first ? 0 : 1].emplace_back(
                db.Insert("message", MessageRow(h, "to " + (first ? gone : kept) + " " + std::to_string(i), date,
                                                i % 2 == 0, "iMessage")),
                date);
        }
        for (size_t i = 0; i < 120; ++i)
            for (int c = 0; c < 2; ++c)
                db.Insert("chat_message_join", {{"chat_id", c == 0 ? goneChat : keptChat},
                                                {"message_id", messages[c][i].first},
                                                {"message_date", messages[c][i].second}});
        db.Exec("COMMIT");
        db.Exec("BEGIN");
        for (const auto& [message, date] : messages[0]) db.Delete("message", "ROWID = ?", {message});
        db.Delete("chat_handle_join", "chat_id = ?", {goneChat});
        db.Exec("COMMIT");
        ASSERT_EQ(1, db.QueryInt("SELECT count(*) FROM handle"));
        ASSERT_EQ(120, db.QueryInt("SELECT count(*) FROM chat_message_join"));
        db.Close();
    }
    WriteOverButOnGuidPages(b.DbPath(), {gone});
    std::map<int64_t, std::string> partners = {{goneHandle, NormalizedHandleId(gone)}};
    const auto [deleted, addressed] = DeletedAndAddressed(b, partners);
    EXPECT_GT(deleted, 60);
    EXPECT_EQ(deleted, addressed);
}

// A join row read from a free block puts its message in its chat only where its stored date is the
// message's own, and never beside a join row that kept its own header.
TEST(SmsChats, AFreedJoinRowCountsWhereItHoldsTheMessagesDate)
{
    auto seconds = [](int64_t stored) { return stored / 1000; };
    struct SCase {
        const char* Name;
        std::set<std::pair<int64_t, int64_t>> Freed;  // (chat, stored date)
        std::set<int64_t> Whole;                      // chats of whole join rows
        std::set<int64_t> Chats;                      // what the message is put in
    };
    for (const SCase& c :
         {SCase{"its date", {{7, 5000}}, {}, {7}}, SCase{"within its second", {{7, 5999}}, {}, {7}},
          SCase{"another date", {{7, 6000}}, {}, {}}, SCase{"one of two readings", {{7, 5000}, {8, 4000}}, {}, {7}},
          SCase{"two chats, both dated", {{7, 5000}, {8, 5000}}, {}, {7, 8}},
          SCase{"a whole join stands", {{7, 5000}}, {9}, {9}}}) {
        CSMSChats chats;
        chats.FreedMessageJoins[42] = c.Freed;
        if (!c.Whole.empty()) chats.MessageChats[42] = c.Whole;
        chats.ConfirmFreedJoins(42, 5, +seconds);
        auto in = chats.MessageChats.find(42);
        EXPECT_EQ(c.Chats, in == chats.MessageChats.end() ? std::set<int64_t>() : in->second) << c.Name;
    }
}

// Whole conversations deleted with their chats until the chats and their guid index shrink back:
// the index's leaves given back lie on the free list, the entries live when they left it whole
// (a chat's guid and row id). Every address is then written over but in the chats' rows and on
// pages that hold a guid. A chat read from a free block, its row id lost to the block header,
// takes the row id the whole entry of its guid gives, and its identifier names the partner of the
// messages its join rows put in it. Zeroed, those leaves give nothing. No message gets another
// partner's address.
TEST(SmsParser, AFreedChatTakesItsRowIdFromItsGuidsIndexEntry)
{
    std::map<bool, int> addressed;  // leaves zeroed -> messages addressed
    for (const bool zeroed : {false, true}) {
        SCOPED_TRACE(zeroed);
        SmsBackup b;
        std::map<int64_t, std::string> partners;
        std::vector<std::string> deletedAddresses;
        std::vector<uint32_t> freedGuidLeaves;
        {
            PhoneChats phone(b.DbPath(), "sms-ios13.sql", 1024);
            freedGuidLeaves = WriteMostConversationsDeleted(phone, b.DbPath(), 0, "+1555063", "sqlite_autoindex_chat_1",
                                                            partners, deletedAddresses);
            phone.Db.Close();
        }
        ASSERT_GT(freedGuidLeaves.size(), 1u);
        for (uint32_t page : zeroed ? freedGuidLeaves : std::vector<uint32_t>())
            dbfile::WriteBytes(b.DbPath(), dbfile::PageOffset(b.DbPath(), page), Blob(1024, 0));
        WriteOverButOnGuidPages(b.DbPath(), deletedAddresses);
        const auto [deleted, named] = DeletedAndAddressed(b, partners);
        EXPECT_GT(deleted, 200);
        addressed[zeroed] = named;
    }
    EXPECT_GE(addressed[false], addressed[true] + 3);
}

// The row id the entries of the chats' guid index give a guid: taken only where nothing else
// claims the guid or the row id.
TEST(SmsHandel, AGuidTakesTheRowIdOnlyWhereNothingElseClaimsEither)
{
    using SEntries = std::map<int32_t, std::set<std::string>>;
    struct SCase {
        const char* Name;
        SEntries Entries;
        std::map<int32_t, std::string> Known;
        int64_t Sequence;
        std::map<std::string, int32_t> RowIds;
    };
    const std::string a = "iMessage;-;+15550631001", b = "SMS;-;+15550631002";
    for (const SCase& c : {
             SCase{"one entry", {{7, {a}}}, {}, 0, {{a, 7}}},
             SCase{"two entries, one row id", {{7, {a}}, {9, {b}}}, {{9, b}}, 20, {{a, 7}, {b, 9}}},
             SCase{"two row ids for one guid", {{7, {a}}, {8, {a}}}, {}, 0, {}},
             SCase{"two guids for one row id", {{7, {a, b}}}, {}, 0, {}},
             SCase{"a known chat holds the row id", {{7, {a}}}, {{7, b}}, 0, {}},
             SCase{"a known chat holds the guid", {{7, {a}}}, {{8, a}}, 0, {}},
             SCase{"above the highest row id given", {{7, {a}}}, {}, 6, {}},
         })
        EXPECT_EQ(c.RowIds, CSMSHandel::ChatRowIdsByGuid(c.Entries, c.Known, c.Sequence)) << c.Name;
}
