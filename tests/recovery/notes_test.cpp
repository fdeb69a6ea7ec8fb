// The notes parser end to end: test backups of both Notes generations, live and deleted notes,
// bodies of every size, joins of notes to bodies, order and de-duplication of the list.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "AppScan.h"
#include "CMemo.h"
#include "CarveTestUtil.h"
#include "NoteBodies.h"
#include "NoteBody.h"
#include "NoteStoreRows.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include <filesystem>
#include "WorkTime.h"

using namespace appscan;
using carvetest::TempDir;
using notestore::Note;

namespace {

const char* const kNoteStorePath = "/var/mobile/Applications/group.com.apple.notes/NoteStore.sqlite";
const char* const kOldNotesPath = "/var/mobile/Library/Notes/notes.sqlite";
constexpr int64_t kEpoch = 978307200;

std::string Repeat(const std::string& unit, size_t length)
{
    std::string s;
    while (s.size() < length) s += unit;
    s.resize(length);
    return s;
}

// A note whose text has exactly n bytes and begins with its title line (when n allows one).
Note SizedNote(size_t n, double modified)
{
    Note note;
    note.Text = n < 12 ? std::string(n, 'x') : Repeat("Size " + std::to_string(n) + "\nlorem ipsum ", n);
    note.Title = note.Text.substr(0, note.Text.find('\n'));
    note.Modified = modified;
    note.Snippet = "lorem";
    return note;
}

// What a note must come back as.
Memo Expect(const Note& note, bool deleted, const std::string& content)
{
    const double m = note.Modified.kind() == DbValue::Kind::Real ? note.Modified.asReal()
                                                                 : static_cast<double>(note.Modified.asInt());
    return {deleted, note.TitleNull ? "" : note.Title, content, static_cast<int64_t>(m) + kEpoch};
}

// The list order: deleted notes first, each group by time, latest first.
void SortLikeTheList(std::vector<Memo>& v)
{
    std::stable_sort(v.begin(), v.end(), [](const Memo& a, const Memo& b) {
        if (a.Deleted != b.Deleted) return a.Deleted;
        return a.Time > b.Time;
    });
}

// Scans a backup of the given iOS version that holds one notes database.
std::vector<Memo> ScanNotes(const std::string& dbPath, const char* devicePath, int version)
{
    BackupBuilder backup(version);
    backup.AddDeviceFileFrom(devicePath, dbPath);
    Scan scan;
    scan.Run(backup, SCANTYPE_NOTE, version);
    return scan.Memos;
}

class NoteStoreTest : public ::testing::TestWithParam<const char*> {};

TEST_P(NoteStoreTest, LiveAndDeletedNotesWithTheirBodies)
{
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("NoteStore.sqlite"), GetParam());
    notestore::AddFolder(db, "Notes");

    // Live notes: dates with fractions and on whole seconds (which the database keeps as integers).
    Note groceries{.Title = "Groceries", .Snippet = "milk", .Text = "Groceries\nmilk\neggs", .Modified = 600000000.5};
    Note list{.Title = "Shopping list", .Snippet = "bread", .Text = "Shopping list\nbread", .Modified = 600000100};
    Note untitled{.Title = "", .Text = "", .Modified = 600000300.75, .TitleNull = true};
    Note trip{.Title = "Trip", .Snippet = "pack", .Text = "Trip\npack bags", .Modified = 600000200.25, .Marked = true};
    Note packing{.Title = "Packing", .Text = "Packing\n" + Repeat("socks, shirts, ", 200000), .Modified = 600000400.0};
    std::vector<Note> live = {groceries, list, untitled, packing};
    double t = 600001000;
    for (size_t n : {1u, 127u, 128u, 16383u, 16384u}) live.push_back(SizedNote(n, t += 10.5));

    // Deleted notes: note row and body row gone from the tables.
    Note shopping{.Title = "Shopping", .Snippet = "butter", .Text = "Shopping\nbutter", .Modified = 599000000.5};
    Note whole{.Title = "Whole", .Snippet = "second", .Text = "Whole\nsecond", .Modified = 599000100};
    // A deleted note dated after now is not believed.
    Note future{.Title = "Future", .Snippet = "later", .Text = "Future\nlater", .Modified = 2.0e9};
    std::vector<Note> deleted = {shopping, whole, future};
    for (size_t n : {1u, 127u, 128u, 16383u, 16384u}) deleted.push_back(SizedNote(n, t += 10.5));

    // Deleted rows lie between live ones, as notes deleted over time do; the pages stay full
    // enough that the database does not rebuild them (which would overwrite what was deleted).
    const size_t liveNotes = live.size();
    for (size_t i = 0; i < deleted.size(); ++i)
        live.push_back({.Title = "Filler " + std::to_string(i),
                        .Text = "Filler " + std::to_string(i) + "\nrow",
                        .Modified = 600002000.0 + static_cast<double>(i)});
    std::vector<int64_t> gone;
    for (size_t i = 0; i < std::max(liveNotes, deleted.size()); ++i) {
        if (i < deleted.size()) gone.push_back(notestore::AddNote(db, deleted[i]));
        if (i < liveNotes) notestore::AddNote(db, live[i]);
        if (i < deleted.size()) notestore::AddNote(db, live[liveNotes + i]);
    }
    // Marked for deletion on the phone: shown as deleted, with its own body found by its key.
    notestore::AddNote(db, trip);
    notestore::AddFolder(db, "Recently Deleted");
    for (int64_t pk : gone) notestore::DeleteNote(db, pk);
    db.Close();
    ASSERT_TRUE(dbfile::Contains(db.Path(), "later"));  // the future note's row is there to carve

    std::vector<Memo> want;
    for (const Note& n : live) want.push_back(Expect(n, false, n.Text));
    want.push_back(Expect(trip, true, trip.Text));
    for (const Note& n : deleted)
        if (&n != &deleted[2]) want.push_back(Expect(n, true, n.Text));

    BackupBuilder backup(14);
    backup.AddDeviceFileFrom(kNoteStorePath, db.Path());
    Scan scan;
    scan.Run(backup, SCANTYPE_NOTE, 14);

    SortLikeTheList(want);
    EXPECT_EQ(scan.Memos, want);
    auto* memo = dynamic_cast<CMemo*>(scan.Engine->GetParser(SCANTYPE_NOTE));
    ASSERT_NE(memo, nullptr);
    EXPECT_TRUE(memo->IsNoteStore());
}

INSTANTIATE_TEST_SUITE_P(Schemas, NoteStoreTest, ::testing::Values("NoteStore-ios13.sql", "NoteStore-ios17.sql"));

// A note locked with a password keeps its title in the clear but its body encrypted (no gzip
// member, no snippet): it comes back with its title, no text and its lock, live or deleted.
TEST_P(NoteStoreTest, LockedNotesComeBackMarkedAsLocked)
{
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("NoteStore.sqlite"), GetParam());
    notestore::AddFolder(db, "Notes");
    const DbRow locked = {{"ZISPASSWORDPROTECTED", 1}, {"ZPASSWORDHINT", "the usual"}};
    Note secret{.Title = "Bank codes", .Text = "Bank codes\n1234", .Modified = 600000000.5, .Other = locked};
    Note old{.Title = "Old secret", .Text = "Old secret\nhidden", .Modified = 599000000.5, .Other = locked};
    Note open{.Title = "Groceries", .Snippet = "milk", .Text = "Groceries\nmilk", .Modified = 600000100.0};
    const int64_t secretPk = notestore::AddNote(db, secret);
    const int64_t oldPk = notestore::AddNote(db, old);
    notestore::AddNote(db, open);
    for (int i = 0; i < 3; ++i)
        notestore::AddNote(
            db, {.Title = "Filler " + std::to_string(i), .Text = "Filler\nrow", .Modified = 600000200.0 + i});
    // Encrypted from the start: no plain body of theirs is left in the file.
    db.Exec("PRAGMA secure_delete=ON");
    for (int64_t pk : {secretPk, oldPk})
        db.Run("UPDATE ZICNOTEDATA SET ZDATA = randomblob(300), ZCRYPTOTAG = randomblob(16), "
               "ZCRYPTOINITIALIZATIONVECTOR = randomblob(16) WHERE ZNOTE = ?",
               {pk});
    db.Exec("PRAGMA secure_delete=OFF");
    notestore::DeleteNote(db, oldPk);
    db.Close();

    const std::vector<Memo> memos = ScanNotes(db.Path(), kNoteStorePath, 14);
    std::map<std::string, Memo> byTitle;
    for (const Memo& m : memos) byTitle[m.Title] = m;
    ASSERT_TRUE(byTitle.count("Bank codes"));
    ASSERT_TRUE(byTitle.count("Old secret"));
    Memo want = Expect(secret, false, "");
    want.Locked = true;
    EXPECT_EQ(byTitle["Bank codes"], want);
    want = Expect(old, true, "");
    want.Locked = true;
    EXPECT_EQ(byTitle["Old secret"], want);
    EXPECT_EQ(byTitle["Groceries"], Expect(open, false, open.Text));
    for (const Memo& m : memos) {
        EXPECT_EQ(m.Locked, m.Title == "Bank codes" || m.Title == "Old secret") << m.Title;
    }
}

TEST(Notes, DeletedNoteNeverTakesAnotherNotesBody)
{
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("NoteStore.sqlite"), "NoteStore-ios17.sql");
    // Live "Shopping list" and "Shopping" (whose body begins like the deleted note's title).
    Note list{.Title = "Shopping list", .Text = "Shopping list\nbread", .Modified = 600000100.0};
    Note shop{.Title = "Shop", .Text = "Shop\nopening hours", .Modified = 600000200.0};
    notestore::AddNote(db, list);
    notestore::AddNote(db, shop);
    // Deleted "Shopping" whose body is gone too: it keeps its summary.
    Note shopping{.Title = "Shopping", .Snippet = "butter", .Text = "Shopping\nbutter", .Modified = 599000000.0};
    const int64_t pk = notestore::AddNote(db, shopping);
    // Deleted "Sho" with its body: takes its own carved body, not a live one.
    Note sho{.Title = "Sho", .Text = "Sho\nshort", .Modified = 599000100.0};
    const int64_t pk2 = notestore::AddNote(db, sho);
    notestore::AddNote(db, {.Title = "Filler", .Text = "Filler\nrow", .Modified = 600000300.0});
    db.Run("UPDATE ZICNOTEDATA SET ZDATA = zeroblob(length(ZDATA)) WHERE ZNOTE = ?", {pk});
    notestore::DeleteNote(db, pk);
    notestore::DeleteNote(db, pk2);
    db.Close();

    Note filler{.Title = "Filler", .Text = "Filler\nrow", .Modified = 600000300.0};
    std::vector<Memo> want = {Expect(sho, true, sho.Text), Expect(shopping, true, "butter"),
                              Expect(filler, false, filler.Text), Expect(shop, false, shop.Text),
                              Expect(list, false, list.Text)};
    EXPECT_EQ(ScanNotes(db.Path(), kNoteStorePath, 12), want);
}

TEST(Notes, OldGenerationWithHtmlBodies)
{
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("notes.sqlite"), "notes-ios9.sql");
    Note recipe{.Title = "Recipe", .Snippet = "flour", .Text = "Recipe\nflour\n\nsugar", .Modified = 400000000.5};
    Note single{.Title = "Call Bob", .Snippet = "Call Bob", .Text = "Call Bob", .Modified = 400000100};
    Note nbsp{.Title = "Spaces", .Snippet = "a b", .Modified = 400000200.0, .Html = "Spaces<div>a&nbsp;b</div>"};
    Note gone{.Title = "Old list", .Snippet = "tea", .Text = "Old list\ntea\ncoffee", .Modified = 399000000.0};
    Note goneSingle{.Title = "Gone line", .Snippet = "Gone line", .Text = "Gone line", .Modified = 399000100.0};
    const int64_t pk1 = notestore::AddOldNote(db, gone);
    for (const Note* n : {&recipe, &single}) notestore::AddOldNote(db, *n);
    const int64_t pk2 = notestore::AddOldNote(db, goneSingle);
    notestore::AddOldNote(db, nbsp);
    notestore::DeleteOldNote(db, pk1);
    notestore::DeleteOldNote(db, pk2);
    db.Close();

    // A body without "<div>" keeps its text; a deleted one-line note keeps its summary (its body
    // is no HTML the carving believes).
    std::vector<Memo> want = {Expect(goneSingle, true, "Gone line"), Expect(gone, true, "Old list\ntea\ncoffee\n"),
                              Expect(nbsp, false, "Spaces\na b\n"), Expect(single, false, "Call Bob"),
                              Expect(recipe, false, "Recipe\nflour\n\n\nsugar\n")};
    EXPECT_EQ(ScanNotes(db.Path(), kOldNotesPath, 8), want);
}

// A deleted note whose carved body row was partly overwritten (by the page's free-space
// bookkeeping or a newer row) keeps its summary: the damaged text is not the note's.
TEST(Notes, DamagedCarvedOldBodiesGiveWayToTheSummary)
{
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("notes.sqlite"), "notes-ios9.sql");
    const struct {
        const char* Name;
        std::string Damage;  // written over "@@@@" in the body; "" leaves the body whole
    } cases[] = {
        {"Stray bytes", std::string("\xFF\x13\x80\x01", 4)},  // no UTF-8
        {"Cut short", std::string("\x00\x00\x0F\x62", 4)},    // a NUL inside the text
        {"Control", std::string("\x13\x09ok", 4)},            // a control character
        {"Whole", ""},
    };
    std::vector<Memo> want;
    std::vector<int64_t> gone;
    double t = 400000000;
    for (const auto& c : cases) {
        const std::string title = std::string(c.Name) + " note";
        Note n{.Title = title,
               .Snippet = "first line of " + title,
               .Text = title + "\nfirst line of " + title + "\nsecond line @@@@ of " + title + "\nlast line",
               .Modified = t += 100};
        gone.push_back(notestore::AddOldNote(db, n));
        want.insert(want.begin(), Expect(n, true, c.Damage.empty() ? n.Text + "\n" : n.Snippet.bytes()));
    }
    // Markup and entities in an intact body differ from its plain summary: still the body.
    Note marked{.Title = "Fish &amp; chips",
                .Snippet = "cod & peas, \"salt\"",
                .Modified = t += 100,
                .Html = "Fish &amp; chips<div><b>cod</b> &amp; peas, &quot;salt&quot;</div><div><br></div>"};
    gone.push_back(notestore::AddOldNote(db, marked));
    want.insert(want.begin(), Expect(marked, true, "Fish &amp; chips\n<b>cod</b> &amp; peas, &quot;salt&quot;\n\n\n"));
    Note live{.Title = "Live", .Snippet = "kept", .Text = "Live\nkept", .Modified = t += 100};
    notestore::AddOldNote(db, live);
    want.push_back(Expect(live, false, "Live\nkept\n"));
    for (int64_t pk : gone) notestore::DeleteOldNote(db, pk);
    db.Close();

    std::string damaged = db.Path();
    for (const auto& c : cases) {
        if (c.Damage.empty()) continue;
        const std::string marker = std::string("second line @@@@ of ") + c.Name;
        ASSERT_EQ(dbfile::CountOccurrences(damaged, marker), 1u) << c.Name;
        dbfile::WriteBytes(damaged, dbfile::FindOffset(damaged, marker) + 12, c.Damage);
    }
    EXPECT_EQ(ScanNotes(damaged, kOldNotesPath, 8), want);
}

// A deleted note row whose end a later cell or free block header took: its title (stored last,
// behind the summary) is then cut short or another note's words, with the note's own time and
// body key. Such a row gives no note; an intact one beside it is delivered whole.
TEST(Notes, ACarvedOldNoteWhoseTitleWasWrittenOverIsNoNote)
{
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("notes.sqlite"), "notes-ios9.sql");
    const struct {
        const char* Title;
        std::string_view Bytes;  // written so as to end where the title ends; empty: none
    } cases[] = {
        // A free block header written from the title's last byte on: the high byte of its next
        // offset reads as a line feed.
        {"Dentist at nine", std::string_view("\n", 1)},
        // Such a header over the title's last four bytes.
        {"Passport renewal", std::string_view("\x09\x45\x02\x6e", 4)},
        // A NUL in the title: only its beginning is left.
        {"Holiday packing", std::string_view("\x00\x00\x06\xa0", 4)},
        // A later cell from inside the summary on: the title's place holds words of its text.
        {"Birthday gifts", std::string_view("\x00\x00\x02\x43tea and cake now", 20)},
        {"Whole note", {}},
    };
    std::vector<Memo> want;
    std::vector<int64_t> gone;
    double t = 400000000;
    for (const auto& c : cases) {
        Note n{.Title = c.Title,
               .Snippet = std::string("summary of ") + c.Title,
               .Text = std::string(c.Title) + "\nsummary of " + c.Title + "\nlast line",
               .Modified = t += 100};
        gone.push_back(notestore::AddOldNote(db, n));
        if (c.Bytes.empty()) want.push_back(Expect(n, true, n.Text + "\n"));
    }
    Note live{.Title = "Live", .Snippet = "kept", .Text = "Live\nkept", .Modified = t += 100};
    notestore::AddOldNote(db, live);
    want.push_back(Expect(live, false, "Live\nkept\n"));
    for (int64_t pk : gone) notestore::DeleteOldNote(db, pk);
    db.Close();

    const std::string path = db.Path();
    for (const auto& c : cases) {
        if (c.Bytes.empty()) continue;
        // The summary and the title lie side by side in the note row only.
        const std::string summary = std::string("summary of ") + c.Title;
        const std::string row = summary + c.Title;
        ASSERT_EQ(dbfile::CountOccurrences(path, row), 1u) << c.Title;
        dbfile::WriteBytes(path, static_cast<uint64_t>(dbfile::FindOffset(path, row)) + row.size() - c.Bytes.size(),
                           c.Bytes);
    }
    EXPECT_EQ(ScanNotes(path, kOldNotesPath, 8), want);
}

// The version picks the generation; a backup that holds only the other one is read all the same.
TEST(Notes, GenerationFallsBackToTheDatabaseTheBackupHolds)
{
    TempDir dir;
    DbBuilder fresh = DbBuilder::FromSchema(dir.File("NoteStore.sqlite"), "NoteStore-ios13.sql");
    notestore::AddNote(fresh, {.Title = "New", .Text = "New\ngeneration", .Modified = 600000000.0});
    fresh.Close();
    DbBuilder old = DbBuilder::FromSchema(dir.File("notes.sqlite"), "notes-ios9.sql");
    notestore::AddOldNote(old, {.Title = "Old", .Text = "Old\ngeneration", .Modified = 400000000.0});
    old.Close();

    const struct {
        int version;
        bool hasNew, hasOld;
        const char* title;
        bool noteStore;
    } cases[] = {
        {9, true, true, "New", true},  {8, true, true, "Old", false},  {12, false, true, "Old", false},
        {8, true, false, "New", true}, {9, false, true, "Old", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + (c.hasNew ? " new" : "") + (c.hasOld ? " old" : ""));
        BackupBuilder backup(c.version);
        if (c.hasNew) backup.AddDeviceFileFrom(kNoteStorePath, fresh.Path());
        if (c.hasOld) backup.AddDeviceFileFrom(kOldNotesPath, old.Path());
        Scan scan;
        scan.Run(backup, SCANTYPE_NOTE, c.version);
        ASSERT_EQ(scan.Memos.size(), 1u);
        EXPECT_EQ(scan.Memos[0].Title, c.title);
        EXPECT_EQ(dynamic_cast<CMemo*>(scan.Engine->GetParser(SCANTYPE_NOTE))->IsNoteStore(), c.noteStore);
    }
}

TEST(Notes, BackupWithoutNotesDeliversNothing)
{
    BackupBuilder backup(14);
    Scan scan;
    scan.Run(backup, SCANTYPE_NOTE, 14);
    EXPECT_EQ(scan.Delivered, (std::vector<EScanType>{SCANTYPE_NOTE, SCANTYPE_NONE}));
    EXPECT_TRUE(scan.Memos.empty());
    EXPECT_FALSE(scan.Engine->GetParser(SCANTYPE_NOTE)->Parse());
}

// A live body whose row moved to a new key leaves its old cell behind: the carved copy is the live
// body again, not a body of its own, so a deleted note whose title begins its text does not take
// it and keeps its summary. A carved body with the text of another note's body stays its own.
TEST(Notes, ACarvedCopyOfALiveBodyIsNoBodyOfItsOwn)
{
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("NoteStore.sqlite"), "NoteStore-ios17.sql");
    Note list{.Title = "Shopping list", .Text = "Shopping list\nbread", .Modified = 600000100.0};
    const int64_t listPk = notestore::AddNote(db, list);
    Note shopping{.Title = "Shopping", .Snippet = "butter", .Text = "Shopping\nbutter", .Modified = 599000000.0};
    const int64_t shoppingPk = notestore::AddNote(db, shopping);
    // A deleted note whose carved body has the same text as a live note's body.
    Note twin{.Title = "Twin", .Snippet = "same", .Text = "Twin\nsame", .Modified = 599000100.0};
    Note twinLive{.Title = "Twin", .Snippet = "same", .Text = "Twin\nsame", .Modified = 600000200.0};
    notestore::AddNote(db, twinLive);
    const int64_t twinPk = notestore::AddNote(db, twin);
    Note filler{.Title = "Filler", .Text = "Filler\nrow", .Modified = 600000300.0};
    notestore::AddNote(db, filler);
    // The list's body row written again under a new key (the copy first, so that it does not take
    // the old cell's place), then the old row deleted: the note finds it by the note it names.
    const int64_t oldBody = notestore::BodyOf(db, listPk);
    const std::string stored = db.QueryText("SELECT ZDATA FROM ZICNOTEDATA WHERE Z_PK = ?", {oldBody});
    db.Run("CREATE TEMP TABLE moved AS SELECT * FROM ZICNOTEDATA WHERE Z_PK = ?", {oldBody});
    db.Run("UPDATE moved SET Z_PK = (SELECT max(Z_PK) + 1 FROM ZICNOTEDATA)");
    db.Run("INSERT INTO ZICNOTEDATA SELECT * FROM moved");
    db.Run("DELETE FROM ZICNOTEDATA WHERE Z_PK = ?", {oldBody});
    // The deleted "Shopping" has no body left to take by key.
    db.Run("UPDATE ZICNOTEDATA SET ZDATA = zeroblob(length(ZDATA)) WHERE ZNOTE = ?", {shoppingPk});
    notestore::DeleteNote(db, shoppingPk);
    notestore::DeleteNote(db, twinPk);
    db.Close();
    ASSERT_EQ(dbfile::CountOccurrences(db.Path(), stored), 2u);  // the old cell is there to carve

    std::vector<Memo> want = {Expect(twin, true, twin.Text), Expect(shopping, true, "butter"),
                              Expect(filler, false, filler.Text), Expect(twinLive, false, twinLive.Text),
                              Expect(list, false, list.Text)};
    EXPECT_EQ(ScanNotes(db.Path(), kNoteStorePath, 15), want);
}

// Carved bodies with the same stored value are one body only where they name the same note: the
// stale copies of a deleted note's body give it its text, and a live note whose body row is gone
// but holds the same value takes its own carved body (a live note takes no body by title).
TEST(Notes, CarvedBodiesWithTheSameValueStayWithTheirNotes)
{
    const struct {
        const char* Schema;
        const char* File;
        const char* Path;
        int Version;
        const char* Bodies;
        const char* Owner;
        const char* Value;
    } generations[] = {
        {"NoteStore-ios17.sql", "NoteStore.sqlite", kNoteStorePath, 15, "ZICNOTEDATA", "ZNOTE", "ZDATA"},
        {"notes-ios9.sql", "notes.sqlite", kOldNotesPath, 8, "ZNOTEBODY", "ZOWNER", "ZCONTENT"},
    };
    for (const auto& g : generations) {
        SCOPED_TRACE(g.Schema);
        const bool store = g.Version >= 9;
        TempDir dir;
        DbBuilder db = DbBuilder::FromSchema(dir.File(g.File), g.Schema);
        auto add = [&](const Note& n) { return store ? notestore::AddNote(db, n) : notestore::AddOldNote(db, n); };
        Note same{.Title = "Same", .Snippet = "text", .Text = "Same\ntext", .Modified = 599000000.0};
        Note other{.Title = "Other", .Snippet = "summary", .Text = "Same\ntext", .Modified = 600000100.0};
        Note filler{.Title = "Filler", .Text = "Filler\nrow", .Modified = 600000300.0};
        const int64_t samePk = add(same);
        const int64_t otherPk = add(other);
        add(filler);
        const std::string bodies = g.Bodies, owner = g.Owner;
        const std::string stored =
            db.QueryText("SELECT " + std::string(g.Value) + " FROM " + bodies + " WHERE " + owner + " = ?", {samePk});
        // The first note's body row written again under a new key, then the old row deleted.
        db.Run("CREATE TEMP TABLE moved AS SELECT * FROM " + bodies + " WHERE " + owner + " = ?", {samePk});
        db.Run("UPDATE moved SET Z_PK = (SELECT max(Z_PK) + 1 FROM " + bodies + ")");
        db.Run("INSERT INTO " + bodies + " SELECT * FROM moved");
        db.Run("DELETE FROM " + bodies + " WHERE Z_PK = (SELECT min(Z_PK) FROM " + bodies + " WHERE " + owner + " = ?)",
               {samePk});
        store ? notestore::DeleteNote(db, samePk) : notestore::DeleteOldNote(db, samePk);
        db.Delete(bodies, owner + " = ?", {otherPk});
        db.Close();
        ASSERT_EQ(dbfile::CountOccurrences(db.Path(), stored), 3u);

        const std::string text = store ? same.Text : same.Text + "\n";
        const std::vector<Memo> want = {Expect(same, true, text),
                                        Expect(filler, false, store ? filler.Text : filler.Text + "\n"),
                                        Expect(other, false, text)};
        EXPECT_EQ(ScanNotes(db.Path(), g.Path, g.Version), want);
    }
}

// Carved gzip values are held packed in blocks until their bodies are converted, and a block goes
// with the last value read from it: here the carved values (text that hardly compresses) fill
// several blocks, and every tenth deleted body was moved to a new row before it was deleted, so that
// a copy of it lies elsewhere in the file and is converted from what the first came to, after
// blocks around it went. Every note has its whole text or its summary, and the deleted notes whose
// bodies lie whole their text, on one thread as on eight.
TEST(Notes, CarvedBodiesHeldAcrossManyBlocksKeepTheirTexts)
{
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("NoteStore.sqlite"), "NoteStore-ios17.sql");
    notestore::AddFolder(db, "Notes");
    uint64_t state = 88172645463325252ULL;
    auto word = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::string w;
        for (int k = 0; k < 3 + static_cast<int>(state % 6); ++k)
            w += static_cast<char>('a' + (state >> (8 + 5 * k)) % 26);
        return w;
    };
    std::vector<Note> notes;
    std::vector<std::string> snippets;
    std::vector<int64_t> keys;
    db.Exec("BEGIN");
    for (int i = 0; i < 1000; ++i) {
        Note note;
        note.Title = "Long " + std::to_string(i);
        note.Text = note.Title + "\n";
        const size_t length = 3000 + static_cast<size_t>(i * 7919 % 9000);
        while (note.Text.size() < length) note.Text += word() + ' ';
        snippets.push_back(note.Text.substr(note.Title.size() + 1, 30));
        note.Snippet = snippets.back();
        note.Modified = 600000000.0 + i;
        keys.push_back(notestore::AddNote(db, note));
        notes.push_back(std::move(note));
    }
    db.Exec("COMMIT");
    db.Exec("BEGIN");
    for (size_t i = 0; i < keys.size(); i += 2) {
        if (i % 20 == 0) {
            db.Run("CREATE TEMP TABLE moved AS SELECT * FROM ZICNOTEDATA WHERE ZNOTE = ?", {keys[i]});
            db.Run("UPDATE moved SET Z_PK = (SELECT max(Z_PK) + 1 FROM ZICNOTEDATA)");
            db.Run("INSERT INTO ZICNOTEDATA SELECT * FROM moved");
            db.Run("DROP TABLE moved");
            db.Run("DELETE FROM ZICNOTEDATA WHERE Z_PK = (SELECT min(Z_PK) FROM ZICNOTEDATA WHERE ZNOTE = ?)",
                   {keys[i]});
        }
        notestore::DeleteNote(db, keys[i]);
    }
    db.Exec("COMMIT");
    const int64_t stored = db.QueryInt("SELECT sum(length(ZDATA)) FROM ZICNOTEDATA");
    db.Close();
    ASSERT_GT(stored, 2 << 20);  // the live values; the deleted ones are about as many bytes

    std::map<std::string, size_t> byTitle;
    for (size_t i = 0; i < notes.size(); ++i) byTitle[notes[i].Title] = i;
    for (const char* threads : {"1", "8"}) {
        SCOPED_TRACE(threads);
        setenv("IOSR_CARVE_THREADS", threads, 1);
        const std::vector<Memo> memos = ScanNotes(db.Path(), kNoteStorePath, 17);
        size_t deleted = 0, deletedWhole = 0;
        for (const Memo& m : memos) {
            const auto it = byTitle.find(m.Title);
            ASSERT_NE(it, byTitle.end()) << m.Title;
            const bool whole = m.Content == notes[it->second].Text;
            EXPECT_TRUE(whole || (m.Deleted && m.Content == snippets[it->second])) << m.Title;
            deleted += m.Deleted;
            deletedWhole += m.Deleted && whole;
        }
        EXPECT_EQ(memos.size(), keys.size());
        EXPECT_EQ(deleted, keys.size() / 2);
        EXPECT_GE(deletedWhole, 90u);  // the bodies that lie whole (96; the rest lost their gzip headers)
    }
    unsetenv("IOSR_CARVE_THREADS");
}

// A body row freed at the start of the cells' area leaves its bytes in the gap before them; the
// next body written takes the end of them, and its own free-block header lies among the older
// value's bytes once it is freed too. The older body keeps what lies before that header: its text,
// which its gzip member gives before the bytes the later one took. The later body is read too.
TEST(Notes, ABodyWrittenIntoAnOlderFreedBodysBytesIsReadAndTheOlderKeepsItsText)
{
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("NoteStore.sqlite"), "NoteStore-ios13.sql");
    notestore::AddFolder(db, "Notes");
    Note live{.Title = "Live", .Snippet = "kept", .Text = "Live\nkept", .Modified = 600000100.0};
    notestore::AddNote(db, live);
    Note older{.Title = "Older", .Snippet = "first", .Text = "Older\nfirst written", .Modified = 600000150.0};
    const int64_t olderPk = notestore::AddNote(db, older);
    // Behind the text the message holds data that does not compress (as attachments' records
    // do), so that the later body takes only bytes of the stream behind the text.
    Blob tail;
    for (uint32_t x = 12345; tail.size() < 900;) {
        x = x * 1103515245u + 12345u;
        tail.push_back(static_cast<uint8_t>(x >> 24));
    }
    const Blob stored =
        notebody::Gzip(notebody::Cat({notebody::NoteMessage(older.Text), notebody::BytesField(9, tail)}));
    db.Run("UPDATE ZICNOTEDATA SET ZDATA = ? WHERE ZNOTE = ?", {stored, olderPk});
    db.Delete("ZICNOTEDATA", "ZNOTE = ?", {olderPk});
    Note later{.Title = "Later",
               .Snippet = "written",
               .Text = "Later\nwritten into the older body's bytes",
               .Modified = 600000200.0};
    notestore::DeleteNote(db, notestore::AddNote(db, later));
    // The older note's row goes last, so that no later row is written over it.
    notestore::DeleteNote(db, olderPk);
    db.Close();
    const std::string value(stored.begin(), stored.end());
    ASSERT_EQ(dbfile::CountOccurrences(db.Path(), value), 0u);  // its end was written over
    ASSERT_EQ(dbfile::CountOccurrences(db.Path(), value.substr(0, value.size() / 2)), 1u);

    const std::vector<Memo> want = {Expect(later, true, later.Text), Expect(older, true, older.Text),
                                    Expect(live, false, live.Text)};
    EXPECT_EQ(ScanNotes(db.Path(), kNoteStorePath, 14), want);
}

// Carved bodies of no note that begin with a deleted note's title: the note takes the one whose
// first line is the whole title, wherever it lies among the others (those no note can take go
// before the join).
TEST(Notes, ADeletedNoteTakesTheCarvedBodyWhoseFirstLineIsItsTitle)
{
    const std::vector<std::string> texts = {"Plan ahead\nsoon", "Plan\nfirst", "Plan\nsecond", "Planet\nfar"};
    // Each order of the rows: whichever the carving meets first, the whole title's first body wins.
    std::vector<size_t> order = {0, 1, 2, 3};
    do {
        SCOPED_TRACE(testing::PrintToString(order));
        TempDir dir;
        DbBuilder db = DbBuilder::FromSchema(dir.File("NoteStore.sqlite"), "NoteStore-ios17.sql");
        Note plan{.Title = "Plan", .Snippet = "summary", .Text = "Plan\ngone", .Modified = 599000000.0};
        const int64_t planPk = notestore::AddNote(db, plan);
        db.Run("UPDATE ZICNOTEDATA SET ZDATA = zeroblob(length(ZDATA)) WHERE ZNOTE = ?", {planPk});
        notestore::DeleteNote(db, planPk);
        for (size_t k : order)
            db.Run(
                "INSERT INTO ZICNOTEDATA (Z_PK, Z_ENT, Z_OPT, ZNOTE, ZDATA) VALUES (?, 18, 1, ?, ?)",
                {static_cast<int64_t>(100 + k), static_cast<int64_t>(3000000 + k), notebody::NoteStoreBody(texts[k])});
        db.Delete("ZICNOTEDATA", "Z_PK >= 100");
        db.Close();

        const std::vector<Memo> memos = ScanNotes(db.Path(), kNoteStorePath, 15);
        ASSERT_EQ(memos.size(), 1u);
        // The carving meets the rows in an order of its own: the first of the two whole-title
        // bodies it meets wins.
        EXPECT_TRUE(memos[0].Content == texts[1] || memos[0].Content == texts[2]) << memos[0].Content;
    } while (std::next_permutation(order.begin(), order.end()));
}

// A note's title is its first line: a deleted note whose title only begins a carved body's first
// line keeps its summary, whether that line is another note's whole title (here an older version
// of a live note's text) or no known note's ("Plan" takes no body of "Plans for May", whose note
// row may be lost).
TEST(Notes, ADeletedNoteTakesOnlyABodyWhoseFirstLineIsItsWholeTitle)
{
    struct SCase {
        std::vector<std::string> Orphans;  // carved bodies naming no note
        std::string Want;                  // the deleted note's text
    };
    const SCase cases[] = {
        {{"Planet\nan older version"}, "summary"},
        {{"Plans for May\nbeach"}, "summary"},
        {{"Planet\nan older version", "Plans for May\nbeach"}, "summary"},
        {{"Plans for May\nbeach", "Plan"}, "Plan"},
        {{"Planet\nan older version", "Plans\nbeach", "Plan\nbeach"}, "Plan\nbeach"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Orphans));
        TempDir dir;
        DbBuilder db = DbBuilder::FromSchema(dir.File("NoteStore.sqlite"), "NoteStore-ios17.sql");
        Note planet{.Title = "Planet", .Text = "Planet\ntoday", .Modified = 600000000.0};
        notestore::AddNote(db, planet);
        Note plan{.Title = "Plan", .Snippet = "summary", .Text = "Plan\ngone", .Modified = 599000000.0};
        const int64_t planPk = notestore::AddNote(db, plan);
        db.Run("UPDATE ZICNOTEDATA SET ZDATA = zeroblob(length(ZDATA)) WHERE ZNOTE = ?", {planPk});
        notestore::DeleteNote(db, planPk);
        for (size_t k = 0; k < c.Orphans.size(); ++k)
            db.Run("INSERT INTO ZICNOTEDATA (Z_PK, Z_ENT, Z_OPT, ZNOTE, ZDATA) VALUES (?, 18, 1, ?, ?)",
                   {static_cast<int64_t>(100 + k), static_cast<int64_t>(3000000 + k),
                    notebody::NoteStoreBody(c.Orphans[k])});
        db.Delete("ZICNOTEDATA", "Z_PK >= 100");
        db.Close();

        const std::vector<Memo> memos = ScanNotes(db.Path(), kNoteStorePath, 15);
        ASSERT_EQ(memos.size(), 2u);
        for (const Memo& m : memos) {
            if (m.Title == "Planet") EXPECT_EQ(m.Content, planet.Text);
            else EXPECT_EQ(m.Content, c.Want) << m.Title;
        }
    }
}

// A Z_PK that a live note and a deleted note row both name: the note edited into a larger row
// (its older row left in a free block), or its key given again after it was deleted. The body a
// live note holds by that key is the live note's: the deleted row takes its own older body by its
// title where that is left, and otherwise keeps its summary.
TEST(Notes, ADeletedNoteRowTakesNoBodyALiveNoteHoldsByItsKey)
{
    const struct {
        bool NoteStore;
        bool OlderBodyLeft;
    } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "NoteStore " << c.NoteStore << ", older body left " << c.OlderBodyLeft);
        TempDir dir;
        DbBuilder db = c.NoteStore ? DbBuilder::FromSchema(dir.File("NoteStore.sqlite"), "NoteStore-ios17.sql")
                                   : DbBuilder::FromSchema(dir.File("notes.sqlite"), "notes-ios9.sql");
        if (c.NoteStore) notestore::AddFolder(db, "Notes");
        auto add = [&](const Note& n) {
            return c.NoteStore ? notestore::AddNote(db, n) : notestore::AddOldNote(db, n);
        };
        Note trip{
            .Title = "Trip", .Snippet = "pack bags", .Text = "Trip\npack bags\nbook rooms", .Modified = 599000000.0};
        Note lunch{.Title = "Lunch with Ann on Friday",
                   .Snippet = "noon at the cafe by the station",
                   .Text = "Lunch with Ann on Friday\nnoon at the cafe by the station\n" +
                           Repeat("bring the photos, ", 300),
                   .Modified = 600000000.0};
        Note filler{.Title = "Filler", .Text = "Filler\nrow", .Modified = 600000100.0};
        const int64_t pk = add(trip);
        add(filler);  // below the trip's rows, so that these are not where the next rows go
        const char* const bodies = c.NoteStore ? "ZICNOTEDATA" : "ZNOTEBODY";
        const char* const content = c.NoteStore ? "ZDATA" : "ZCONTENT";
        const int64_t body = c.NoteStore
                                 ? notestore::BodyOf(db, pk)
                                 : db.QueryInt("SELECT ZBODY FROM ZNOTE WHERE Z_PK = ?", {static_cast<long long>(pk)});
        if (!c.OlderBodyLeft)
            db.Run(std::string("UPDATE ") + bodies + " SET " + content + " = zeroblob(length(" + content +
                       ")) WHERE Z_PK = ?",
                   {body});
        // The trip becomes the lunch: both rows grow, and go where the page has room.
        db.Run(std::string("UPDATE ") + bodies + " SET " + content + " = ? WHERE Z_PK = ?",
               {c.NoteStore ? DbValue(notebody::NoteStoreBody(lunch.Text)) : DbValue(notestore::OldHtml(lunch.Text)),
                body});
        if (c.NoteStore)
            db.Run("UPDATE ZICCLOUDSYNCINGOBJECT SET ZTITLE1 = ?, ZSNIPPET = ?, ZMODIFICATIONDATE1 = ? WHERE Z_PK = ?",
                   {lunch.Title, lunch.Snippet, lunch.Modified, pk});
        else
            db.Run("UPDATE ZNOTE SET ZTITLE = ?, ZSUMMARY = ?, ZCREATIONDATE = ?, ZMODIFICATIONDATE = ? WHERE Z_PK = ?",
                   {lunch.Title, lunch.Snippet, lunch.Modified, lunch.Modified, pk});
        db.Close();

        // The old generation's text is what its HTML reads as.
        const std::string tail = c.NoteStore ? "" : "\n";
        const std::vector<Memo> want = {Expect(trip, true, c.OlderBodyLeft ? trip.Text + tail : trip.Snippet.bytes()),
                                        Expect(filler, false, filler.Text + tail),
                                        Expect(lunch, false, lunch.Text + tail)};
        EXPECT_EQ(ScanNotes(db.Path(), c.NoteStore ? kNoteStorePath : kOldNotesPath, c.NoteStore ? 15 : 8), want);
    }
}

TEST(Notes, StopDuringCarvingStillDeliversTheLiveNotes)
{
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("NoteStore.sqlite"), "NoteStore-ios17.sql");
    Note live{.Title = "Kept", .Text = "Kept\ntext", .Modified = 600000000.0};
    notestore::AddNote(db, live);
    notestore::DeleteNote(db, notestore::AddNote(db, {.Title = "Lost", .Text = "Lost\ntext", .Modified = 500000000.0}));
    db.Close();

    BackupBuilder backup(15);
    backup.AddDeviceFileFrom(kNoteStorePath, db.Path());
    Scan scan;
    scan.OnStep = [&](EScanType, int step, int current, int) {
        if (step == 3 && current == 1) scan.Engine->Stop();
    };
    scan.Run(backup, SCANTYPE_NOTE, 15);
    EXPECT_EQ(scan.Memos, (std::vector<Memo>{Expect(live, false, live.Text)}));
}

}  // namespace

namespace {

TEST(Notes, DamagedBodiesAndFiles)
{
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("NoteStore.sqlite"), "NoteStore-ios13.sql");
    std::vector<Memo> want;
    const Blob sample = notebody::NoteStoreBody("x");
    const Blob header(sample.begin(), sample.begin() + 10);
    Blob cutText = notebody::NoteMessage("A text that is cut");
    cutText.resize(std::string(cutText.begin(), cutText.end()).find("is cut"));
    const Blob bodies[] = {
        Blob{'n', 'o', 't', ' ', 'g', 'z', 'i', 'p'},  // too short, no gzip
        notebody::Cat({header, Blob(200, 0xFF)}),      // corrupt stream
        notebody::Gzip(cutText),                       // text runs past the end
        notebody::Gzip(Blob{'j', 'u', 'n', 'k', ' ', 'd', 'a', 't', 'a', ' ', 'h', 'e', 'r', 'e'}),  // no note
    };
    double t = 600000000;
    for (const Blob& b : bodies) {
        Note n{.Title = "Damaged " + std::to_string(want.size()), .Snippet = "summary", .Modified = t += 100};
        const int64_t pk = notestore::AddNote(db, n);
        db.Run("UPDATE ZICNOTEDATA SET ZDATA = ? WHERE ZNOTE = ?", {b, pk});
        want.insert(want.begin(), Expect(n, false, "summary"));  // each later one first
    }
    db.Close();

    BackupBuilder backup(13);
    const std::string stored = backup.AddDeviceFileFrom(kNoteStorePath, db.Path());
    {
        Scan scan;
        scan.Run(backup, SCANTYPE_NOTE, 13);
        EXPECT_EQ(scan.Memos, want);
    }
    // The same file cut in the middle of its pages, then with its pages overwritten by noise:
    // fewer notes, never a crash.
    std::filesystem::resize_file(stored, std::filesystem::file_size(stored) / 2 + 1000);
    {
        Scan scan;
        scan.Run(backup, SCANTYPE_NOTE, 13);
        EXPECT_LE(scan.Memos.size(), want.size());
    }
    Blob noise(std::filesystem::file_size(stored) - 100);
    uint32_t x = 12345;
    for (uint8_t& b : noise) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
    dbfile::WriteBytes(stored, 100, noise);
    {
        Scan scan;
        scan.Run(backup, SCANTYPE_NOTE, 13);
        EXPECT_TRUE(scan.Memos.empty());
    }
}

}  // namespace

namespace {

// A note store holding one body of a few kilobytes that inflates to 8 MB of text, titled "Big", its
// note's row gone.
struct SBigBody {
    std::string Text;
    int64_t Note = 0, Body = 0;
};
SBigBody AddBigBodyOfNoNote(DbBuilder& db)
{
    notestore::AddFolder(db, "Notes");
    SBigBody big{"Big\n" + std::string(8 << 20, 'a')};
    big.Note = notestore::AddNote(db, {.Title = "Big", .Text = big.Text});
    big.Body = notestore::BodyOf(db, big.Note);
    db.Delete("ZICCLOUDSYNCINGOBJECT", "Z_PK = ?", {big.Note});
    return big;
}

// A note row titled "Big" naming body (as ZNOTEDATA).
void AddBigNoteRow(DbBuilder& db, int64_t pk, bool markedDeleted, int64_t body, double modified,
                   const std::string& summary)
{
    db.Run("INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, Z_OPT, ZMARKEDFORDELETION, ZNOTEDATA, "
           "ZMODIFICATIONDATE1, ZIDENTIFIER, ZSNIPPET, ZTITLE1) VALUES (?, 11, 1, ?, ?, ?, ?, ?, 'Big')",
           {pk, int64_t(markedDeleted), body, modified, notestore::Identifier(pk > 0 ? pk : 1000 - pk), summary});
}

}  // namespace

TEST(Notes, ForgedBodiesStayWithinTheTextBudget)
{
    // One body of a few kilobytes that inflates to 8 MB of text, its note gone, and a hundred notes
    // marked for deletion whose title it begins with: each could take a copy of the text. What the
    // parse keeps of body text stays within its budget; the notes past it keep their summaries.
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("NoteStore.sqlite"), "NoteStore-ios13.sql");
    const SBigBody big = AddBigBodyOfNoNote(db);
    const std::string& text = big.Text;
    // Their own bodies were never there: each note names a body that does not exist.
    for (int i = 0; i < 100; ++i)
        AddBigNoteRow(db, big.Note + 1 + i, true, big.Body + 1000 + i, 600000000.0 + i, "summary");
    db.Close();
    ASSERT_LT(std::filesystem::file_size(db.Path()), 1u << 20);

    const std::vector<Memo> memos = ScanNotes(db.Path(), kNoteStorePath, 14);
    ASSERT_GE(memos.size(), 100u);
    size_t kept = 0, whole = 0;
    for (const Memo& m : memos) {
        kept += m.Content.size();
        if (m.Content == text) ++whole;
    }
    EXPECT_LE(kept, kNoteTextBytesFloor);
    EXPECT_GT(whole, 10u);
}

TEST(Notes, LiveNotesSharingABodyPastTheBudgetKeepTheirSummaries)
{
    // Live notes without a key of their own (Z_PK not above 0) all name one body of 8 MB of text:
    // the first takes its text, each other a copy while the budget lasts, and the rest keep their
    // own summaries. A note that is the only one to name its body takes the body's text.
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("NoteStore.sqlite"), "NoteStore-ios13.sql");
    const SBigBody big = AddBigBodyOfNoNote(db);
    const std::string& text = big.Text;
    constexpr int kNotes = 60;
    for (int i = 0; i < kNotes; ++i)
        AddBigNoteRow(db, -i, false, big.Body, 600000000.0 - i, "summary " + std::to_string(i));
    const Note own{.Title = "Own", .Snippet = "own summary", .Text = "Own\nits text", .Modified = 500000000.0};
    notestore::AddNote(db, own);
    db.Close();

    const std::vector<Memo> memos = ScanNotes(db.Path(), kNoteStorePath, 14);
    ASSERT_EQ(memos.size(), size_t(kNotes) + 1);
    size_t whole = 0, summaries = 0;
    for (const Memo& m : memos) {
        if (m.Title == "Own") {
            EXPECT_EQ(m.Content, own.Text);
        } else if (m.Content == text) {
            ++whole;
        } else {
            EXPECT_EQ(m.Content.rfind("summary ", 0), 0u) << m.Content.substr(0, 40);
            ++summaries;
        }
    }
    EXPECT_EQ(whole, kNoteTextBytesFloor / text.size());
    EXPECT_EQ(whole + summaries, size_t(kNotes));
}

namespace {

// Body rows of no note (their notes' rows are gone), each holding the same value, before any
// other body row of the store.
void AddBodiesOfNoNote(DbBuilder& db, int count, const Blob& value)
{
    db.Run("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n LIMIT " + std::to_string(count) +
               ") INSERT INTO ZICNOTEDATA (Z_PK, Z_ENT, Z_OPT, ZNOTE, ZDATA) SELECT 100000 + x, 18, 1, 200000 + x, ?1 "
               "FROM n",
           {value});
}

// What this process holds in memory now, in KiB.
long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// AddressSanitizer keeps freed blocks in its quarantine (256 MiB by default) before their memory
// is used again: there what a scan let go still counts in its peak.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kQuarantineKiB = 256 << 10;
#else
constexpr long kQuarantineKiB = 0;
#endif

// The notes scan of the store at path in a process of its own, whose peak no earlier test's can
// hide: how much more than this process holds now it held at its peak, in KiB; -1 when the notes
// it delivers are not what `as` wants.
long PeakKiBOfScan(const std::string& path, const std::function<bool(const std::vector<Memo>&)>& as)
{
    const long before = ResidentKiB();
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) _exit(as(ScanNotes(path, kNoteStorePath, 14)) ? 0 : 1);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss - before;
}

}  // namespace

TEST(Notes, ABodyTakenByItsNoteCountsOnceInTheTextBudget)
{
    // Live notes whose texts together are more than half the budget and less than all of it: a
    // note that takes its body's text holds no more text than the body did, so every note keeps
    // its text.
    constexpr int kNotes = 9;
    constexpr size_t kText = size_t(16) << 20;
    static_assert(kNotes * kText > kNoteTextBytesFloor / 2 && kNotes * kText < kNoteTextBytesFloor);
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("NoteStore.sqlite"), "NoteStore-ios13.sql");
    notestore::AddFolder(db, "Notes");
    std::vector<Memo> want;
    for (int i = 0; i < kNotes; ++i) {
        const std::string title = "Large " + std::to_string(i);
        const Note note{.Title = title,
                        .Snippet = "summary",
                        .Text = title + "\n" + std::string(kText, 'a'),
                        .Modified = 600000000.0 - i};
        notestore::AddNote(db, note);
        want.push_back(Expect(note, false, note.Text));
    }
    db.Close();
    EXPECT_EQ(ScanNotes(db.Path(), kNoteStorePath, 14), want);
}

TEST(Notes, TheTextBudgetGrowsWithTheDatabase)
{
    // More text than the floor of the budget, read before the one note's body: a small store that
    // inflates to that much is forged, and its note keeps its summary; a store of many megabytes
    // may hold that much text, and its note gets its body.
    constexpr int kBodies = 17;
    constexpr size_t kText = size_t(16) << 20;
    static_assert(kBodies * kText > kNoteTextBytesFloor);
    const Blob value = notebody::NoteStoreBody("Old\n" + std::string(kText, 'b'));
    const Note note{.Title = "Mine", .Snippet = "summary", .Text = "Mine\n" + std::string(kText, 'c')};
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "a store of many megabytes" : "a small store");
        TempDir dir;
        DbBuilder db = DbBuilder::FromSchema(dir.File("NoteStore.sqlite"), "NoteStore-ios13.sql");
        notestore::AddFolder(db, "Notes");
        AddBodiesOfNoNote(db, kBodies, value);
        notestore::AddNote(db, note);
        // Room the rest of the app's data takes beside the notes.
        if (large) db.Exec("CREATE TABLE Other (Data BLOB); INSERT INTO Other VALUES (randomblob(24000000))");
        db.Close();
        const uintmax_t size = std::filesystem::file_size(db.Path());
        ASSERT_EQ(NoteTextBudget(size) > (kBodies + 1) * (kText + 8), large) << size;
        const std::vector<Memo> memos = ScanNotes(db.Path(), kNoteStorePath, 14);
        EXPECT_EQ(memos, std::vector<Memo>{Expect(note, false, large ? note.Text : "summary")});
    }
}

TEST(Notes, BodiesInflatedTogetherStayWithinTheTextBudget)
{
    // A small store of many bodies that each inflate to megabytes: a batch of them inflated
    // together holds no more text than the budget allows one parse.
    constexpr int kBodies = 128;
    constexpr size_t kText = size_t(8) << 20;
    static_assert(kBodies * kText >= 4 * kNoteTextBytesFloor);
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("NoteStore.sqlite"), "NoteStore-ios13.sql");
    notestore::AddFolder(db, "Notes");
    AddBodiesOfNoNote(db, kBodies, notebody::NoteStoreBody("Big\n" + std::string(kText, 'a')));
    db.Close();
    ASSERT_LT(std::filesystem::file_size(db.Path()), 2u << 20);
    // Under AddressSanitizer the texts let go past the budget count in the peak (the child held
    // 510-530 MiB more than its parent; a plain build held 1 GiB more before the batch kept the
    // budget, under 400 MiB after).
    const long peak = PeakKiBOfScan(db.Path(), [](const std::vector<Memo>& memos) { return memos.empty(); });
    EXPECT_GE(peak, 0);
    EXPECT_LT(peak, static_cast<long>(2 * kNoteTextBytesFloor / 1024) + kQuarantineKiB);
}

TEST(Notes, BodiesThatInflatePastTheCapGiveTheirTextsWithinOneCapOnAnyNumberOfThreads)
{
    // Live notes whose bodies each inflate to more than the cap: their texts lie whole at the start
    // and zeros fill the rest. Each note gets its text, on one thread as on eight, and the scan on
    // eight holds about one body's cap of inflated bytes, not one per thread (eight such bodies
    // inflated on eight threads at once held 390-570 MiB more than their parent, one at a time
    // 110-120 MiB).
    constexpr size_t kInflated = kMaxNoteBodyBytes + (size_t(1) << 20);
    constexpr int kNotes = 8;
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("NoteStore.sqlite"), "NoteStore-ios13.sql");
    notestore::AddFolder(db, "Notes");
    const std::string text = "Bombs\nthe text before the zeros";
    // document (2) -> note (3) -> text (2), the outer two running on past the text.
    Blob inflated = notebody::Cat({Blob{0x12}, notebody::Varint(kInflated), Blob{0x1A}, notebody::Varint(kInflated),
                                   notebody::BytesField(2, text)});
    inflated.resize(kInflated);
    const Blob value = notebody::Gzip(inflated);
    std::vector<Memo> want;
    for (int i = 0; i < kNotes; ++i) {
        const Note note{.Title = "Bomb " + std::to_string(i), .Snippet = "summary", .Modified = 600000000.0 - i};
        const int64_t pk = notestore::AddNote(db, note);
        db.Run("UPDATE ZICNOTEDATA SET ZDATA = ? WHERE ZNOTE = ?", {value, pk});
        want.push_back(Expect(note, false, text));
    }
    db.Close();
    ASSERT_LT(std::filesystem::file_size(db.Path()), 2u << 20);
    setenv("IOSR_CARVE_THREADS", "1", 1);
    EXPECT_EQ(ScanNotes(db.Path(), kNoteStorePath, 14), want);
    setenv("IOSR_CARVE_THREADS", "8", 1);
    const long peak = PeakKiBOfScan(db.Path(), [&](const std::vector<Memo>& memos) { return memos == want; });
    unsetenv("IOSR_CARVE_THREADS");
    EXPECT_GE(peak, 0);
    EXPECT_LT(peak, static_cast<long>(3 * kMaxNoteBodyBytes / 1024) + kQuarantineKiB);
}

TEST(Notes, ManyTitlesAgainstManyBodiesJoinInTime)
{
    // Deleted notes without a body of their own take a body beginning with their title: many such
    // notes against many such bodies must not take a walk over the bodies each.
    constexpr int kNotes = 40000;
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("NoteStore.sqlite"), "NoteStore-ios13.sql");
    notestore::AddFolder(db, "Notes");
    // Notes marked for deletion whose bodies are not there, and bodies of no note.
    const std::string rows =
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n LIMIT " + std::to_string(kNotes) + ") ";
    db.Run(rows + "INSERT INTO ZICNOTEDATA (Z_PK, Z_ENT, Z_OPT, ZNOTE, ZDATA) SELECT x, 18, 1, 1000000 + x, ?1 FROM n",
           {notebody::NoteStoreBody("Title\nbody")});
    db.Exec(rows + "INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, Z_OPT, ZMARKEDFORDELETION, ZNOTEDATA, "
                   "ZMODIFICATIONDATE1, ZIDENTIFIER, ZSNIPPET, ZTITLE1) "
                   "SELECT 10 + x, 11, 1, 1, 2000000 + x, 600000000 + x, 'ID' || x, 's', 'Title' FROM n");
    db.Close();
    const work_time::Meter work;
    const std::vector<Memo> memos = ScanNotes(db.Path(), kNoteStorePath, 14);
    EXPECT_LT(work.Seconds(), work_time::Meter::Bound(10));
    ASSERT_EQ(memos.size(), static_cast<size_t>(kNotes));
    EXPECT_EQ(memos.front().Content, "Title\nbody");
}

TEST(Notes, BodiesDecodedOnAnyNumberOfThreadsGiveTheSameList)
{
    // More live and more deleted bodies than one batch decodes together, of many sizes, in both
    // generations (gzip and HTML bodies): the list is the same whether one thread or eight decode
    // them, and every note has its own text.
    for (const bool noteStore : {true, false}) {
        SCOPED_TRACE(noteStore ? "NoteStore" : "old notes");
        TempDir dir;
        DbBuilder db = noteStore ? DbBuilder::FromSchema(dir.File("NoteStore.sqlite"), "NoteStore-ios13.sql")
                                 : DbBuilder::FromSchema(dir.File("notes.sqlite"), "notes-ios9.sql");
        if (noteStore) notestore::AddFolder(db, "Notes");
        db.Exec("BEGIN");
        std::vector<int64_t> keys;
        for (int i = 0; i < 900; ++i) {
            const Note note = SizedNote(40 + static_cast<size_t>(i * 7919 % 6000), 500000000.0 + i);
            keys.push_back(noteStore ? notestore::AddNote(db, note) : notestore::AddOldNote(db, note));
        }
        db.Exec("COMMIT");
        db.Exec("BEGIN");
        for (size_t i = 0; i < keys.size(); i += 3) {
            if (noteStore) notestore::DeleteNote(db, keys[i]);
            else notestore::DeleteOldNote(db, keys[i]);
        }
        db.Exec("COMMIT");
        db.Close();

        std::vector<Memo> byThreads[2];
        const char* counts[2] = {"1", "8"};
        for (int k = 0; k < 2; ++k) {
            setenv("IOSR_CARVE_THREADS", counts[k], 1);
            byThreads[k] =
                noteStore ? ScanNotes(db.Path(), kNoteStorePath, 14) : ScanNotes(db.Path(), kOldNotesPath, 8);
        }
        unsetenv("IOSR_CARVE_THREADS");
        EXPECT_EQ(byThreads[0], byThreads[1]);
        size_t live = 0, deletedWhole = 0;
        for (const Memo& m : byThreads[1]) {
            const bool whole = m.Content.rfind(m.Title + "\nlorem", 0) == 0;
            if (!m.Deleted) live += whole;
            else deletedWhole += whole;
        }
        EXPECT_EQ(live, 600u);
        // How many deleted bodies come back whole differs between the generations' layouts.
        EXPECT_GT(deletedWhole, noteStore ? 290u : 120u);
    }
}

TEST(Notes, AStopAtAnyStepOfAScanOnEightThreadsLeavesOnlySoundNotes)
{
    // Bodies are inflated on eight threads a batch at a time while the pages are carved: a stop at
    // any step (in the middle of its reports) ends the scan, and every note it still delivers is
    // one the whole scan delivers, text and all, or a deleted one with its summary.
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("NoteStore.sqlite"), "NoteStore-ios13.sql");
    notestore::AddFolder(db, "Notes");
    db.Exec("BEGIN");
    std::vector<int64_t> keys;
    for (int i = 0; i < 900; ++i)
        keys.push_back(notestore::AddNote(db, SizedNote(40 + static_cast<size_t>(i * 7919 % 6000), 500000000.0 + i)));
    for (size_t i = 0; i < keys.size(); i += 3) notestore::DeleteNote(db, keys[i]);
    db.Exec("COMMIT");
    db.Close();

    setenv("IOSR_CARVE_THREADS", "8", 1);
    std::map<int, int> lastReport;  // step -> its last position
    BackupBuilder backup(14);
    backup.AddDeviceFileFrom(kNoteStorePath, db.Path());
    Scan whole;
    whole.OnStep = [&](EScanType, int step, int current, int) {
        lastReport[step] = std::max(lastReport[step], current);
    };
    whole.Run(backup, SCANTYPE_NOTE, 14);
    ASSERT_GT(whole.Memos.size(), 600u);
    ASSERT_GE(lastReport.size(), 2u);

    for (const auto& [step, last] : lastReport) {
        SCOPED_TRACE(step);
        Scan stopped;
        bool stopSent = false;
        stopped.OnStep = [&](EScanType, int s, int current, int) {
            if (s == step && current >= last / 2 && !stopSent) {
                stopSent = true;
                stopped.Engine->Stop();
            }
        };
        const auto began = std::chrono::steady_clock::now();
        stopped.Run(backup, SCANTYPE_NOTE, 14);
        EXPECT_TRUE(stopSent);
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(60));
        for (const Memo& m : stopped.Memos) {
            // A deleted note whose body the stop left uncarved keeps its summary instead.
            Memo asWhole = m;
            if (m.Deleted && m.Content == "lorem") {
                const auto same = std::find_if(whole.Memos.begin(), whole.Memos.end(), [&](const Memo& w) {
                    return w.Deleted && w.Title == m.Title && w.Time == m.Time;
                });
                if (same != whole.Memos.end()) asWhole.Content = same->Content;
            }
            EXPECT_NE(std::find(whole.Memos.begin(), whole.Memos.end(), asWhole), whole.Memos.end()) << m.Title;
        }
    }
    unsetenv("IOSR_CARVE_THREADS");
}

// Carved HTML bodies are turned into text on the carving threads where there are several: the
// deleted notes whose carved bodies were partly overwritten keep their summaries, the others take
// their bodies, on one thread as on eight.
TEST(Notes, DamagedCarvedOldBodiesGiveWayToTheSummaryOnAnyNumberOfThreads)
{
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("notes.sqlite"), "notes-ios9.sql");
    std::vector<Note> notes;
    std::vector<int64_t> keys;
    db.Exec("BEGIN");
    for (int i = 0; i < 600; ++i) {
        const std::string title = "Note " + std::to_string(i) + ".";
        Note n{.Title = title,
               .Snippet = "summary of " + title,
               .Text = title + "\n" + Repeat("lorem ipsum ", 40 + static_cast<size_t>(i * 7919 % 900)) + "\nmark @" +
                       std::to_string(i) + "@ end",
               .Modified = 400000000.0 + i};
        notes.push_back(n);
        keys.push_back(notestore::AddOldNote(db, n));
    }
    db.Exec("COMMIT");
    for (size_t i = 0; i < keys.size(); i += 3) notestore::DeleteOldNote(db, keys[i]);
    db.Close();
    // Every second deleted body gets a control character in its text (in every copy the file
    // holds).
    const Blob file = dbfile::ReadFile(db.Path());
    const std::string_view bytes(reinterpret_cast<const char*>(file.data()), file.size());
    for (size_t i = 0; i < keys.size(); i += 6) {
        const std::string marker = "mark @" + std::to_string(i) + "@";
        size_t copies = 0;
        for (size_t at = bytes.find(marker); at != std::string_view::npos; at = bytes.find(marker, at + 1), ++copies)
            dbfile::WriteBytes(db.Path(), at + 4, std::string("\x13", 1));
        ASSERT_GE(copies, 1u) << i;
    }

    std::vector<Memo> byThreads[2];
    const char* counts[2] = {"1", "8"};
    for (int k = 0; k < 2; ++k) {
        setenv("IOSR_CARVE_THREADS", counts[k], 1);
        byThreads[k] = ScanNotes(db.Path(), kOldNotesPath, 8);
    }
    unsetenv("IOSR_CARVE_THREADS");
    EXPECT_EQ(byThreads[0], byThreads[1]);
    size_t summaries = 0, bodies = 0;
    for (const Memo& m : byThreads[1]) {
        if (!m.Deleted) continue;
        const size_t i = static_cast<size_t>(std::stoi(m.Title.substr(5)));
        if (i % 6 == 0) {
            EXPECT_EQ(m.Content, notes[i].Snippet.bytes()) << m.Title;
            ++summaries;
        } else if (m.Content == notes[i].Text + "\n") {
            ++bodies;
        }
    }
    EXPECT_EQ(summaries, 100u);
    EXPECT_GT(bodies, 60u);
}

TEST(Notes, ANoteWhoseSummaryIsAnotherNotesWholeTextIsOneNote)
{
    // Two live notes of one title and time: one takes its text from its body, the other names no
    // body and keeps a summary that is that same text. The list holds the note once, whichever
    // way its text came.
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("NoteStore.sqlite"), "NoteStore-ios13.sql");
    notestore::AddFolder(db, "Notes");
    const std::string text = "Twice\nthe same text, once from a body and once as a summary";
    const int64_t pk = notestore::AddNote(db, {.Title = "Twice", .Snippet = "the same", .Text = text});
    db.Run("INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, Z_OPT, ZMARKEDFORDELETION, ZNOTEDATA, "
           "ZMODIFICATIONDATE1, ZIDENTIFIER, ZSNIPPET, ZTITLE1) VALUES (?, 11, 1, 0, 9999, 600000000.5, ?, ?, 'Twice')",
           {pk + 100, notestore::Identifier(pk + 100), text});
    db.Close();
    const std::vector<Memo> memos = ScanNotes(db.Path(), kNoteStorePath, 14);
    ASSERT_EQ(memos.size(), 1u);
    EXPECT_EQ(memos[0], Expect({.Title = "Twice", .Text = text}, false, text));
}

// The tables are read live while their pages are carved. A table whose read ends in an error
// (a cut-off subtree) is carved again as after that read: its rows come back live, once, each note
// with its own body, as from the sound file, on one thread or eight.
TEST(Notes, AReadEndingInAnErrorGivesTheSoundFilesList)
{
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("notes.sqlite"), "notes-ios9.sql");
    db.Exec("BEGIN");
    std::vector<int64_t> keys;
    for (int i = 0; i < 400; ++i)
        keys.push_back(notestore::AddOldNote(db, SizedNote(30 + static_cast<size_t>(i * 7919 % 900), 500000000.0 + i)));
    db.Exec("COMMIT");
    for (size_t i = 0; i < keys.size(); i += 5) notestore::DeleteOldNote(db, keys[i]);
    const uint32_t roots[] = {db.RootPage("ZNOTE"), db.RootPage("ZNOTEBODY")};
    db.Close();
    const std::vector<Memo> sound = ScanNotes(db.Path(), kOldNotesPath, 8);
    ASSERT_GT(sound.size(), 380u);

    for (const uint32_t root : roots) {
        // The right-most child of the table's root points past the file.
        const std::string damaged = dir.File("damaged-" + std::to_string(root) + ".sqlite");
        std::filesystem::copy_file(db.Path(), damaged);
        const dbfile::BtreePage page = dbfile::ParsePage(dbfile::ReadPage(damaged, root), root);
        ASSERT_EQ(page.type, 5);
        dbfile::WriteBytes(damaged, dbfile::PageOffset(damaged, root) + page.headerOffset + 8,
                           std::string("\x7F\xFF\xFF\xF0", 4));
        for (const char* threads : {"1", "8"}) {
            SCOPED_TRACE(std::to_string(root) + " on " + threads);
            setenv("IOSR_CARVE_THREADS", threads, 1);
            EXPECT_EQ(ScanNotes(damaged, kOldNotesPath, 8), sound);
        }
        unsetenv("IOSR_CARVE_THREADS");
    }
}
