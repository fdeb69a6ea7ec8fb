// The benchmark's own measuring pieces: the JSON of delivered records, the stored bytes of rows
// and whether they are still in a file, and the tokens that name generated rows.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <sqlite3.h>
#include <unistd.h>

#include "DbBuilder.h"
#include "CCallHistory.h"
#include "CSMS.h"
#include "CWxSMS.h"
#include "ParserRecords.h"
#include "RecordDump.h"
#include "RecoveryBench.h"
#include "StoredRows.h"

namespace {

// Each case appends one input to an empty string and compares the whole result, so the surrounding
// quotes are checked as part of what AppendJsonString writes. Bytes that are not valid UTF-8
// become U+FFFD (EF BF BD), one for the longest beginning of a sequence that could still have been
// valid: E2 9F before a letter gives one, while E0 80 80 gives three, because E0 cannot be
// followed by 80 and a lone 80 starts nothing.
TEST(RecordDump, JsonStringsAreEscapedAndInvalidUtf8Replaced)
{
    // Some literals are split because a hex escape takes every hex digit after it: "\x9Fb" would
    // be read as one oversized escape, so the letter b stands in its own piece. The last input
    // passes its length of 4, since the constructor from a plain C string would stop at the NUL
    // that the case is about.
    const struct {
        std::string In, Out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"q\"b\\s\n\t\x01\x7f", "\"q\\\"b\\\\s\\n\\t\\u0001\\u007f\""},
        {"\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\""},    // é and an emoji stay
        {"a\xC3", "\"a\xEF\xBF\xBD\""},                                  // cut sequence
        {"\xE0\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},    // overlong: one per byte
        {"\xED\xA0\x80x", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx\""},  // surrogate
        {"\xE2\x9F"
         "b",
         "\"\xEF\xBF\xBD"
         "b\""},                                                                       // one for the maximal piece
        {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // above U+10FFFF
        {std::string("n\0ul", 4), "\"n\\u0000ul\""},
    };
    for (const auto& c : cases) {
        // A new string for each case, because the function appends and would otherwise keep the
        // output of the case before.
        std::string out;
        AppendJsonString(out, c.In);
        EXPECT_EQ(out, c.Out);
    }
}

// The message is the record and its partner is nested in it, so one head with one message gives
// one line. Both carry a deleted flag of their own: the message's is the lowercase "deleted" at
// the top, the partner's is the "Deleted" inside "Partner".
TEST(RecordDump, MessagesCarryTheirPartner)
{
    SSMSHead head;
    head.Phone = "15551234";
    head.HandleId = 3;
    head.Deleted = true;
    auto* m = new SSMSItem();
    m->Deleted = true;
    m->Text = "hi";
    m->Date = 1600000000;
    head.Messages.AddTail(m);
    std::vector<std::string> lines;
    // The walk hands records to a callback, and the line is made inside it, so nothing here
    // depends on how long a record lives after the call.
    ForEachDumpRecord(SScanList<SCANTYPE_SMS>{&head}, [&](const SDumpRecord& r) { lines.push_back(DumpJsonLine(r)); });
    // ASSERT rather than EXPECT, because the next check indexes the vector and must not run when
    // it is empty.
    ASSERT_EQ(lines.size(), 1u);
    // The full line is compared, which fixes the order of the fields, numbers without quotes, and
    // that an empty Name is still written as "".
    EXPECT_EQ(lines[0],
              "{\"type\":\"SCANTYPE_SMS\",\"deleted\":true,\"FromMe\":false,\"Text\":\"hi\",\"Date\":1600000000,"
              "\"Partner\":{\"Deleted\":true,\"Phone\":\"15551234\",\"Name\":\"\",\"HandleId\":3}}");
}

// Counting walks only the deleted flags: the same records in the same order as the full walk,
// none of them with a field, for each kind of list (messages under a partner, with and without a
// contact; contacts with members; plain records; media files).
TEST(RecordDump, TheDeletedOnlyWalkGivesTheSameRecordsWithoutFields)
{
    SSMSHead sms;
    // The flags are deliberately uneven, one live and two deleted, so a walk that lost or
    // reordered records would show up in the comparison by index.
    for (bool deleted : {false, true, true}) {
        auto* m = new SSMSItem();
        m->Deleted = deleted;
        m->Text = "a text longer than the small string buffer";
        sms.Messages.AddTail(m);
    }
    SWxContact contact;
    contact.UserName = "wxid_someone_with_a_long_name";
    // The member hangs below the contact and is no record of its own: the contact list is expected
    // to give 2 records, contact and nextContact, not 3.
    auto* member = new SWxContact();
    member->Deleted = true;
    contact.Members.AddTail(member);
    auto* nextContact = new SWxContact();
    nextContact->Deleted = true;
    contact.Next = nextContact;
    // Two chats linked by Next, of which just the first has a Contact, so the partner is built
    // both with and without contact data.
    SWxChatFriend withContact, withoutContact;
    withContact.Contact = &contact;
    withContact.Next = &withoutContact;
    withoutContact.Deleted = true;
    for (SWxChatFriend* c : {&withContact, &withoutContact})
        for (bool deleted : {true, false}) {
            auto* m = new SWxChatSMS();
            m->Deleted = deleted;
            m->Content = "words";
            c->Messages.AddTail(m);
        }
    // Plain records are chained through Next as well, one live and one deleted.
    SCallLog call, deletedCall;
    deletedCall.Deleted = true;
    call.Next = &deletedCall;
    SMediaFile photo;
    photo.ShowName = "IMG_0001.JPG";

    // One list to walk: the type its records must report, the delivery that wraps the head of the
    // list, and the number of records expected from it.
    struct SCase {
        EScanType Type;
        ScanDelivery Delivery;
        size_t Records;
    };
    // The counts follow from the lists built above: 3 messages under one SMS partner, 2 chats with
    // 2 messages each for 4, 2 contacts, 2 calls and 1 photo.
    for (const SCase& c : {SCase{SCANTYPE_SMS, SScanList<SCANTYPE_SMS>{&sms}, 3},
                           SCase{SCANTYPE_WXCHAT, SScanList<SCANTYPE_WXCHAT>{&withContact}, 4},
                           SCase{SCANTYPE_WXCONTACT, SScanList<SCANTYPE_WXCONTACT>{&contact}, 2},
                           SCase{SCANTYPE_CALL, SScanList<SCANTYPE_CALL>{&call}, 2},
                           SCase{SCANTYPE_PHOTO, SScanList<SCANTYPE_PHOTO>{&photo}, 1}}) {
        SCOPED_TRACE(ScanTypeName(c.Type));
        std::vector<SDumpRecord> full, counted;
        // Both walks go over the same delivery, so record i of one must be record i of the other;
        // the loop below relies on that.
        ForEachDumpRecord(c.Delivery, [&](const SDumpRecord& r) { full.push_back(r); });
        ForEachDumpRecord(
            c.Delivery, [&](const SDumpRecord& r) { counted.push_back(r); }, EDumpDetail::DeletedOnly);
        // The fixed count guards against two walks that agree because both miss the same records.
        // The two ASSERTs also keep the indexing below in range.
        ASSERT_EQ(full.size(), c.Records);
        ASSERT_EQ(counted.size(), full.size());
        for (size_t i = 0; i < full.size(); ++i) {
            EXPECT_FALSE(full[i].Fields.empty());
            EXPECT_EQ(counted[i].Type, c.Type);
            EXPECT_EQ(counted[i].Deleted, full[i].Deleted) << "record " << i;
            // HasPartner must survive the short walk even though the partner's fields are left
            // out, so an empty Partner does not mean that there is none.
            EXPECT_EQ(counted[i].HasPartner, full[i].HasPartner);
            EXPECT_TRUE(counted[i].Fields.empty());
            EXPECT_TRUE(counted[i].Partner.empty());
        }
    }
    // Unlinked before it is deleted, so that contact, which lives until the end of the test, is
    // not left pointing at freed memory.
    contact.Next = nullptr;
    delete nextContact;
}

// TokenIn gives back the number that Token wrote into a text, wherever it stands, and -1 when the
// text holds no complete token.
TEST(RecoveryBench, TokensAreFoundInTexts)
{
    EXPECT_EQ(recbench::TokenIn(recbench::Token(42) + " hello"), 42);
    // The bytes E2 9F A8 open a token, and here the first one has a 7 but no end. The search must
    // go on past it to the complete token and return 9, not 7 and not -1. The 7 is a separate
    // literal so that it does not become part of the hex escape.
    EXPECT_EQ(recbench::TokenIn("garbage \xE2\x9F\xA8"
                                "7" +
                                recbench::Token(9)),
              9);
    EXPECT_EQ(recbench::TokenIn("\xE2\x9F\xA8"
                                "12"),
              -1);  // cut before its end
    EXPECT_EQ(recbench::TokenIn("none"), -1);
}

// The header-text damage of a backup's databases: every stored database but the manifest loses its
// text the way asked, nothing else of it changes, and other files are left alone.
TEST(RecoveryBench, HeaderTextDamageTouchesTheTextsOfTheDatabasesAlone)
{
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time out of each other's folder,
    // and remove_all clears what an earlier process with the same id may have left.
    const fs::path dir = fs::path(testing::TempDir()) / ("iosr_header_text_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "ab");
    // The database sits in a subfolder and has no file extension, so the damage has to reach below
    // the top folder and cannot depend on a suffix.
    const std::string db = (dir / "ab" / "stored").string(), manifest = (dir / "Manifest.db").string();
    for (const std::string& path : {db, manifest})
        DbBuilder::FromSql(path, "CREATE TABLE t(x); INSERT INTO t VALUES ('row');").Close();
    // A near miss: the text differs from a database header in its version digit, yet the file must
    // stay as it is. The temporary stream closes at the end of the statement, so the text is on
    // disk before any damage is done.
    std::ofstream(dir / "plain") << "SQLite format 2 and more text";
    // Both files are read before the first damage: the one copy restores the database for each
    // case, the other proves the manifest unchanged.
    const Blob original = dbfile::ReadFile(db), manifestBytes = dbfile::ReadFile(manifest);
    // The header text of an SQLite 3 file is 16 bytes, the 15 characters of "SQLite format 3" and
    // a NUL. The length 16 given with the literals takes in that NUL, which a plain C string would
    // drop.
    const struct {
        const char* Kind;
        std::string Text;  // "" for random bytes
    } cases[] = {{"zeroed", std::string(16, '\0')},
                 {"format4", std::string("SQLite format 4", 16)},
                 {"first", std::string("XQLite format 3", 16)},
                 {"random", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Kind);
        ASSERT_TRUE(recbench::IsHeaderTextDamage(c.Kind));
        // Each case starts again from the undamaged bytes; otherwise the damage of one kind would
        // be laid over that of the one before.
        std::ofstream(db, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(original.data()), static_cast<std::streamsize>(original.size()));
        ASSERT_TRUE(recbench::DamageHeaderTexts(dir.string(), c.Kind));
        const Blob damaged = dbfile::ReadFile(db);
        // The sizes must agree before the comparison below, because std::equal with three
        // iterators reads as many bytes from the original as the damaged file has.
        ASSERT_EQ(damaged.size(), original.size());
        if (!c.Text.empty()) {
            EXPECT_EQ(std::string(damaged.begin(), damaged.begin() + 16), c.Text);
        }
        // This is what can be checked of the random kind, whose bytes are not known beforehand:
        // the valid header text must be gone.
        EXPECT_NE(std::string(damaged.begin(), damaged.begin() + 16), std::string("SQLite format 3", 16));
        EXPECT_TRUE(std::equal(damaged.begin() + 16, damaged.end(), original.begin() + 16));
        EXPECT_EQ(dbfile::ReadFile(manifest), manifestBytes);
    }
    EXPECT_FALSE(recbench::IsHeaderTextDamage("other"));
    std::ifstream plain(dir / "plain");
    std::string line;
    std::getline(plain, line);
    EXPECT_EQ(line, "SQLite format 2 and more text");
    fs::remove_all(dir);
}

// A deleted row is present while its values are in the file; a row spilled to overflow pages is
// read in its pieces; rewriting the file (VACUUM) takes a deleted row's bytes away.
TEST(StoredRows, PiecesAndPresence)
{
    const std::string dir =
        (std::filesystem::path(testing::TempDir()) / ("iosr_stored_rows_" + std::to_string(::getpid()))).string();
    std::filesystem::remove_all(dir);
    const std::string path = dir + "/t.db";
    DbBuilder db = DbBuilder::FromSql(path, "CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT);");
    // Row 7 gets "row 7" and 60 times 'h' ('a' + 7). Row 33 gets the same letter, as 33 % 26 is 7
    // too, so it is the number in front that makes each body unique and keeps a search from
    // finding another row's text.
    for (int i = 1; i <= 40; ++i)
        db.Insert("t", {{"id", i}, {"body", "row " + std::to_string(i) + std::string(60, 'a' + i % 26)}});
    // 9005 characters, meant to be too long for one page; the Overflow check below confirms that
    // they were spilled.
    db.Insert("t", {{"id", 100}, {"body", "long " + std::string(9000, 'z')}});
    // The stored bytes are read while the rows are still live, since after the DELETE the table no
    // longer leads to them. The result is looked up by id, which SQLite uses as the rowid of such
    // a table, and holds the 40 short rows and the long one.
    const auto rows = ReadStoredRows(path, static_cast<uint32_t>(db.RootPage("t")));
    ASSERT_EQ(rows.size(), 41u);
    EXPECT_FALSE(rows.at(7).Overflow());
    // The piece is the body alone: SQLite keeps an INTEGER PRIMARY KEY as the key of the row and
    // stores NULL for it in the record.
    EXPECT_EQ(rows.at(7).Pieces[0], "row 7" + std::string(60, 'a' + 7));
    ASSERT_TRUE(rows.at(100).Overflow());
    // The pieces joined in their order must give the value exactly, so the page numbers that link
    // overflow pages must not end up in them.
    std::string whole;
    for (const std::string& p : rows.at(100).Pieces) whole += p;
    EXPECT_EQ(whole, "long " + std::string(9000, 'z'));

    db.Delete("t", "id IN (7, 100)");
    // Closed before the file is read as plain bytes, so that the check sees the file as the
    // finished DELETE left it.
    db.Close();
    {
        // The DELETE freed the space of row 7 without wiping its values, so they are still found,
        // also when the record header is asked for. Row 8 was not deleted and serves as the
        // control.
        const CFileBytes file(path);
        EXPECT_TRUE(file.Holds(rows.at(7)));
        EXPECT_TRUE(file.HoldsWithHeader(rows.at(7)));
        EXPECT_TRUE(file.Holds(rows.at(8)));
    }
    {
        // The builder is closed, so VACUUM runs over a connection of its own. It rebuilds the
        // database from the live rows, which is why freed space and the values in it do not come
        // along.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw, "VACUUM", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }
    // The file is read anew after the rewrite. That row 8 is still found shows that the misses for
    // 7 and 100 come from the rewrite and not from a search that finds nothing.
    const CFileBytes vacuumed(path);
    EXPECT_FALSE(vacuumed.Holds(rows.at(7)));
    EXPECT_FALSE(vacuumed.Holds(rows.at(100)));
    EXPECT_TRUE(vacuumed.Holds(rows.at(8)));
    std::filesystem::remove_all(dir);
}

// ---- the gate of the smoke run ---------------------------------------------------------------

// A category of four items named by the field "Key": "live" (live), "kept" (deleted, present),
// "note" (deleted, present; its summary shows it in part) and "gone" (deleted, not present).
class CToyDb : public recbench::CCategoryDb {
public:
    CToyDb()
    {
        // The second argument is the number of items so far, read before the new one is added, so
        // the items are numbered 0 to 3 in the order of the calls below. Tests that index Items()
        // depend on that order.
        auto add = [&](const char* key, bool deleted, bool present, std::vector<recbench::SExpected> expected) {
            recbench::STruthItem& item = AddItem(key, static_cast<int>(Items().size()));
            item.Deleted = deleted;
            item.Present = present;
            item.Expected = std::move(expected);
        };
        add("live", false, false, {Text("Text", "alpha"), Int("Date", 100)});
        add("kept", true, true, {Text("Text", "beta"), Int("Date", 200), Text("Name", "Beth")});
        add("note", true, true, {Text("Text", "the whole body", "summary"), Int("Date", 300)});
        add("gone", true, false, {Text("Text", "delta"), Int("Date", 400)});
        // Item 1 is "kept" and its third expected field is Name. With this flag an empty name
        // makes the record a partial one instead of a wrong one, so it costs recall.
        Items()[1].Expected[2].EmptyPartial = true;  // a contact's name: the number alone shows it in part
    }
    // Create and InsertGroup do nothing because the truth is complete after the constructor and no
    // database file is involved.
    void Create(const std::string&, recbench::CRng&) override {}
    void InsertGroup(int, recbench::CRng&) override {}
    // An empty key names no row; such a record can still be recognised by its text, as the case of
    // a text cut before what names its row shows.
    std::string KeyOf(const SDumpRecord& r) const override { return r.TextOf("Key"); }

    // A non-empty partial is a second text that shows the item in part: for "note", "summary"
    // stands for "the whole body" but does not count as recovering it.
    static recbench::SExpected Text(const char* field, const char* text, const char* partial = "")
    {
        recbench::SExpected e;
        e.Field = field;
        e.Text = text;
        e.PartialText = partial;
        return e;
    }
    static recbench::SExpected Int(const char* field, int64_t value)
    {
        recbench::SExpected e;
        e.Field = field;
        e.IsText = false;
        e.Int = value;
        return e;
    }
};

SDumpRecord Record(bool deleted, const std::string& key, const std::string& text, int64_t date,
                   const std::string& name = "")
{
    SDumpRecord r;
    r.Deleted = deleted;
    r.Fields = {{"Key", SDumpField::EKind::Text, key, 0},
                {"Text", SDumpField::EKind::Text, text, 0},
                {"Date", SDumpField::EKind::Int, "", date}};
    // "kept" is the item that expects a name, so its record carries the field even when it is
    // empty. That lets a test deliver a contact without its name, while the other items get no
    // Name field at all.
    if (!name.empty() || key == "kept") r.Fields.push_back({"Name", SDumpField::EKind::Text, name, 0});
    return r;
}

// What the scan should deliver: the live item, and the two present deleted items whole.
std::vector<SDumpRecord> RightDelivery()
{
    // The order matters to the tests that edit this list: 0 is the live row, 1 is "kept", 2 is
    // "note". The item "gone" is left out because its bytes are not in the file.
    return {Record(false, "live", "alpha", 100), Record(true, "kept", "beta", 200, "Beth"),
            Record(true, "note", "the whole body", 300)};
}

recbench::SRunResult Measure(const std::vector<SDumpRecord>& records)
{
    // A new database for each measurement, so no match from an earlier delivery is carried over.
    // MatchRecords has to run before CountItems, which is given no records and can know of them
    // just through the database and the result.
    CToyDb db;
    recbench::SRunResult r;
    r.Category = "toy";
    recbench::MatchRecords(db, records, r);
    recbench::CountItems(db, r);
    return r;
}

// The figures of the right delivery, written and read back as the baseline file keeps them.
recbench::SBaselineEntry FiguresOf(const recbench::SRunResult& result)
{
    // Going through the file means the tests judge by figures as they are after being written as
    // text and parsed again.
    const std::string path =
        (std::filesystem::path(testing::TempDir()) / ("iosr_baseline_" + std::to_string(::getpid()))).string();
    // EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function that returns one.
    EXPECT_TRUE(recbench::WriteBaseline(path, {result}));
    recbench::Baseline baseline;
    std::string error;
    EXPECT_TRUE(recbench::ReadBaseline(path, baseline, error)) << error;
    std::filesystem::remove(path);
    EXPECT_EQ(baseline.size(), 1u);
    return baseline.begin()->second;
}

// One failure per line and an empty string for none, so a test can search all the messages at once
// and print them when it fails.
std::string Joined(const std::vector<std::string>& failures)
{
    std::string all;
    for (const std::string& f : failures) all += f + "\n";
    return all;
}

TEST(RecoveryGate, RightDeliveryPassesItsOwnFigures)
{
    const recbench::SRunResult r = Measure(RightDelivery());
    // Present counts "kept" and "note". "gone" is deleted too but not in the file, so its absence
    // from the delivery does not lower recall, which is 2 of 2.
    EXPECT_EQ(r.Present, 2);
    EXPECT_EQ(r.Recovered, 2);
    EXPECT_EQ(r.LiveAsDeleted + r.LiveWrong + r.LiveMissing + r.Wrong + r.False + r.Partial, 0);
    const recbench::SBaselineEntry figures = FiguresOf(r);
    EXPECT_EQ(figures.MinPresent, 2);
    EXPECT_DOUBLE_EQ(figures.MinRecall, 1.0);
    EXPECT_TRUE(recbench::JudgeRun(r, &figures).empty()) << Joined(recbench::JudgeRun(r, &figures));
}

// Every damage of the delivery fails the gate, by what the run printed.
TEST(RecoveryGate, DamagedDeliveriesFailIt)
{
    const recbench::SBaselineEntry figures = FiguresOf(Measure(RightDelivery()));
    using Edit = std::function<void(std::vector<SDumpRecord>&)>;
    // Each edit changes the right delivery by index, and the text is a part of the message it must
    // cause. Where recall is expected to be 0.500, one of the two present items is shown just in
    // part, leaving 1 of 2 recovered.
    const struct {
        const char* Damage;
        Edit Change;
        const char* Failure;
    } cases[] = {
        {"a live row again as deleted, with its values",
         [](auto& d) { d.push_back(Record(true, "live", "alpha", 100)); }, "live rows delivered as deleted"},
        {"a live row again as deleted, its text cut and another date",
         [](auto& d) { d.push_back(Record(true, "live", "alp", 5)); }, "live rows delivered as deleted"},
        {"a live row with a wrong value", [](auto& d) { d[0] = Record(false, "live", "alpha", 101); },
         "live rows delivered with a wrong value"},
        {"a live row twice", [](auto& d) { d.push_back(d[0]); }, "live rows delivered with a wrong value or again"},
        {"a live row missing", [](auto& d) { d.erase(d.begin()); }, "live rows missing"},
        {"a deleted row as live", [](auto& d) { d[1].Deleted = false; }, "deleted rows delivered as live"},
        {"a deleted row twice", [](auto& d) { d.push_back(d[1]); }, "duplicate records"},
        {"a record of no row", [](auto& d) { d.push_back(Record(true, "", "noise", 1)); }, "false records"},
        {"a deleted row with a wrong date", [](auto& d) { d[1] = Record(true, "kept", "beta", 201, "Beth"); },
         "wrong records"},
        {"a contact under another name", [](auto& d) { d[1] = Record(true, "kept", "beta", 200, "Bob"); },
         "wrong records"},
        {"a deleted row whose text is only its beginning",
         [](auto& d) { d[1] = Record(true, "kept", "bet", 200, "Beth"); },
         "1 records whose text is cut short, the baseline allows 0"},
        {"a cut text beside the whole one", [](auto& d) { d.push_back(Record(true, "kept", "be", 200, "Beth")); },
         "records whose text is cut short"},
        {"a text cut before what names its row", [](auto& d) { d.push_back(Record(true, "", "bet", 200, "Beth")); },
         "records whose text is cut short"},
        {"a text cut short with a wrong date", [](auto& d) { d[1] = Record(true, "kept", "bet", 201, "Beth"); },
         "wrong records"},
        {"a contact without its name", [](auto& d) { d[1] = Record(true, "kept", "beta", 200, ""); },
         "recall 0.500 below the baseline 1.000"},
        {"a note with only its summary", [](auto& d) { d[2] = Record(true, "note", "summary", 300); },
         "recall 0.500 below the baseline 1.000"},
        {"a note with only its summary, beside its whole body",
         [](auto& d) { d.push_back(Record(true, "note", "summary", 300)); }, "duplicate records"},
        {"a row not present in the file", [](auto& d) { d.push_back(Record(true, "gone", "delta", 400)); },
         "records of rows not present"},
        {"a row not present with a wrong date", [](auto& d) { d.push_back(Record(true, "gone", "delta", 401)); },
         "wrong records"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Damage);
        // A fresh copy for each case, so the damages do not add up.
        std::vector<SDumpRecord> delivery = RightDelivery();
        c.Change(delivery);
        const std::string failures = Joined(recbench::JudgeRun(Measure(delivery), &figures));
        // The message has to be among the failures but need not be the sole one, as one damage can
        // break several figures.
        EXPECT_NE(failures.find(c.Failure), std::string::npos) << failures;
    }
}

// The most cut records a category may deliver is kept in the baseline when it is not 0; a line
// without it allows none, and a malformed one is refused.
TEST(RecoveryGate, TheCutFigureIsKeptInTheBaseline)
{
    // "bet" is the beginning of "beta", so the record counts as cut and not as wrong, and "kept"
    // is not recovered. That leaves "note", 1 of 2, and the same run passes once its own figures
    // allow one cut record.
    std::vector<SDumpRecord> delivery = RightDelivery();
    delivery[1] = Record(true, "kept", "bet", 200, "Beth");
    const recbench::SRunResult r = Measure(delivery);
    EXPECT_EQ(r.Cut, 1);
    EXPECT_EQ(r.Wrong, 0);
    EXPECT_EQ(r.Recovered, 1);
    const recbench::SBaselineEntry figures = FiguresOf(r);
    EXPECT_EQ(figures.MaxCut, 1);
    EXPECT_TRUE(recbench::JudgeRun(r, &figures).empty()) << Joined(recbench::JudgeRun(r, &figures));

    const std::string path =
        (std::filesystem::path(testing::TempDir()) / ("iosr_baseline_cut_" + std::to_string(::getpid()))).string();
    // The four lines differ in what follows the last required figure: nothing means 0 cut records,
    // one number is the limit, and a word or a second number makes the whole line unreadable.
    const struct {
        const char* Line;
        bool Read;
        int MaxCut;
    } cases[] = {
        {"toy single 1 1.000 0 0 0 0 0 1.000", true, 0},
        {"toy single 1 1.000 0 0 0 0 0 1.000 3", true, 3},
        {"toy single 1 1.000 0 0 0 0 0 1.000 x", false, 0},
        {"toy single 1 1.000 0 0 0 0 0 1.000 3 4", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        std::ofstream(path) << c.Line << "\n";
        recbench::Baseline baseline;
        std::string error;
        EXPECT_EQ(recbench::ReadBaseline(path, baseline, error), c.Read) << error;
        // The entry is looked at just when there is one to look at; a refused line has no figure
        // to compare.
        if (c.Read && baseline.size() == 1) {
            EXPECT_EQ(baseline.begin()->second.MaxCut, c.MaxCut);
        }
    }
    std::filesystem::remove(path);
}

TEST(RecoveryGate, NoSilentFullMarks)
{
    // Nothing present: no recall figure, and a failure even against figures that allow it.
    recbench::SRunResult none;
    none.Category = "toy";
    // With nothing present and nothing delivered both ratios would be 0 / 0, so they are reported
    // as missing instead of as perfect.
    EXPECT_FALSE(none.HasRecall());
    EXPECT_FALSE(none.HasPrecision());
    recbench::SBaselineEntry lenient;
    EXPECT_NE(Joined(recbench::JudgeRun(none, &lenient)).find("recall n/a"), std::string::npos);
    // A run without figures fails when a baseline is given.
    const recbench::SRunResult right = Measure(RightDelivery());
    EXPECT_NE(Joined(recbench::JudgeRun(right, nullptr)).find("no baseline figures"), std::string::npos);
    // The last argument says that no baseline was given at all, in which case missing figures are
    // no failure.
    EXPECT_TRUE(recbench::JudgeRun(right, nullptr, false).empty());
    // An error fails whatever the figures.
    recbench::SRunResult broken = right;
    broken.Error = "cannot scan the backup";
    // The counts are those of a right run, so the error by itself must fail it, and it must be the
    // one message returned.
    EXPECT_EQ(recbench::JudgeRun(broken, &lenient), std::vector<std::string>{"cannot scan the backup"});
}

// A category the baseline names fails the run when it cannot run: no parser registered for it,
// no such category, or a pattern the category does not have.
TEST(RecoveryGate, BaselineCategoriesThatCannotRunFail)
{
    const std::vector<recbench::SCategoryBenchSetup>& all = recbench::RecoveryCategories();
    ASSERT_FALSE(all.empty());
    recbench::Baseline baseline;
    // The first entry borrows the name of a real category, so it can fail just for want of a
    // parser. The other two are wrong in one part each, the category or the pattern.
    baseline[{all[0].Name, "single"}] = {};
    baseline[{"no-such-category", "single"}] = {};
    baseline[{all[0].Name, "no-such-pattern"}] = {};
    const std::string none =
        Joined(recbench::BaselineCategoriesNotRun(baseline, all, [](EScanType) { return false; }, {}));
    EXPECT_NE(none.find(std::string(all[0].Name) + " single: in the baseline but no parser is registered"),
              std::string::npos)
        << none;
    EXPECT_NE(none.find("no-such-category single: in the baseline but no such category"), std::string::npos) << none;
    EXPECT_NE(none.find("no-such-pattern: in the baseline but no such pattern"), std::string::npos) << none;
    // With a parser for every type the first entry can run, and the two with unknown names remain.
    const auto registered = recbench::BaselineCategoriesNotRun(baseline, all, [](EScanType) { return true; }, {});
    EXPECT_EQ(registered.size(), 2u) << Joined(registered);
    // Categories left out with --only are not looked at.
    EXPECT_TRUE(recbench::BaselineCategoriesNotRun(baseline, all, [](EScanType) { return false; }, {"other"}).empty());
}

// A deleted record that shows a deleted row as it was before an UPDATE is right for its time:
// counted apart from the wrong ones, and right in the precision; any other value stays wrong.
TEST(RecoveryGate, AnEarlierVersionOfADeletedRowIsNotWrong)
{
    // The database is made here rather than by Measure, because the earlier version has to be
    // added to "kept" before the records are matched.
    CToyDb db;
    db.Items()[1].Earlier.push_back(
        {CToyDb::Text("Text", "beta before"), CToyDb::Int("Date", 200), CToyDb::Text("Name", "Beth")});
    std::vector<SDumpRecord> delivery = RightDelivery();
    delivery.push_back(Record(true, "kept", "beta before", 200, "Beth"));
    // This text begins with the current "beta" but goes on differently, so it is neither the row
    // now, nor a cut of it, nor its earlier version.
    delivery.push_back(Record(true, "kept", "beta after all", 200, "Beth"));
    recbench::SRunResult r;
    recbench::MatchRecords(db, delivery, r);
    recbench::CountItems(db, r);
    EXPECT_EQ(r.Earlier, 1);
    EXPECT_EQ(r.Wrong, 1);
    EXPECT_EQ(r.Recovered, 2);
    // Of the five records four are deleted ones: "kept", "note", the earlier version and the wrong
    // one. Three of them are right, which gives 3 / 4; the live record does not enter.
    EXPECT_DOUBLE_EQ(r.Precision(), 3.0 / 4.0);
}

// The churn workload: each setup takes effect on the file (the run makes it or fails), a seed
// gives the same run again, and with secure_delete nothing deleted is left to deliver.
TEST(RecoveryChurn, SetupsTakeEffectRunsRepeatAndSecureDeleteLeavesNothing)
{
    const recbench::SCategoryBenchSetup* categorySetup = nullptr;
    for (const recbench::SCategoryBenchSetup& c : recbench::RecoveryCategories())
        if (std::string(c.Name) == "calls-old") categorySetup = &c;
    ASSERT_NE(categorySetup, nullptr);
    // Looks a setup up by name and runs it with a fixed size and seed, so two calls with the same
    // name differ in nothing that is passed in. An unknown name is reported and gives an empty
    // result instead of following a null pointer.
    auto run = [&](const char* setupName) {
        const recbench::SChurnSetup* setup = nullptr;
        for (const recbench::SChurnSetup& s : recbench::ChurnSetups())
            if (std::string(s.Name) == setupName) setup = &s;
        EXPECT_NE(setup, nullptr) << setupName;
        recbench::SRunOptions options;
        options.Groups = 300;
        options.Seed = 7;
        options.WorkFolder =
            (std::filesystem::path(testing::TempDir()) / ("iosr_churn_" + std::to_string(::getpid()))).string();
        return setup ? recbench::RunChurn(*categorySetup, *setup, options) : recbench::SRunResult();
    };
    for (const char* name : {"8k-wal", "2k-incr"}) {
        SCOPED_TRACE(name);
        // The two runs use the same work folder; that works because the first initialiser is
        // finished before the second begins.
        const recbench::SRunResult a = run(name), b = run(name);
        EXPECT_EQ(a.Error, "");
        // Without deleted and present rows the comparisons below would hold for a run that did
        // nothing.
        EXPECT_GT(a.Deleted, 0);
        EXPECT_GT(a.Present, 0);
        EXPECT_EQ(a.LiveMissing + a.LiveWrong + a.DeletedAsLive, 0);
        EXPECT_EQ(std::tie(a.Items, a.Deleted, a.Present, a.Recovered, a.False),
                  std::tie(b.Items, b.Deleted, b.Present, b.Recovered, b.False));
    }
    // With secure_delete SQLite overwrites deleted content with zeros. Rows must have been
    // deleted, yet none may be present, and no deleted record may be made up from what is left.
    const recbench::SRunResult secure = run("4k-secure");
    EXPECT_EQ(secure.Error, "");
    EXPECT_GT(secure.Deleted, 0);
    EXPECT_EQ(secure.Present, 0);
    EXPECT_EQ(secure.False + secure.Wrong, 0);
}

}  // namespace
