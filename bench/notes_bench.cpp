// notes_bench [NOTES=20000] [DELETED_PERCENT=33] [--keep]
//
// Writes a test backup (iOS 17 layout) whose "NoteStore.sqlite" (the iOS 17 schema) holds NOTES
// notes in two folders, each with its gzip body, then deletes DELETED_PERCENT of them (note row and
// body row, scattered) with secure_delete off. Then it scans the backup for notes as the
// application does and times it against the sqlite3 shell reading every row of the database:
//     sqlite3 NoteStore.sqlite "select * from ZICCLOUDSYNCINGOBJECT; select * from ZICNOTEDATA"
// Prints tab-separated lines: the counts (deleted_with_text: deleted notes joined to their body),
// both times and their ratio. With --keep the backup
// folder stays (its path is printed) for scan_bench.

#include <cstdio>
#include <string>
#include <vector>

#include "BenchRun.h"
#include "CScanManager.h"
#include "DbBuilder.h"
#include "NoteStoreRows.h"

namespace {

constexpr double kFirstDate = 567993600;  // 2019-01-01, seconds from 2001

// A note of a title line and 50 to about 900 bytes of text.
std::string TextOf(long n)
{
    static const char* words[] = {"buy",     "milk",    "call",   "the",      "plumber", "meeting",
                                  "notes",   "project", "ideas",  "remember", "to",      "book",
                                  "flights", "for",     "summer", "recipe",   "with",    "garlic"};
    std::string text = "Note " + std::to_string(n) + "\n";
    const int count = 10 + static_cast<int>((n * 2654435761u) % 150);
    for (int i = 0; i < count; ++i) {
        text += words[(n + i * 7) % (sizeof words / sizeof *words)];
        text += i % 12 == 11 ? '\n' : ' ';
    }
    return text;
}

struct SDatabase {
    long Notes = 0;
    long Deleted = 0;
};

SDatabase MakeDatabase(const std::string& path, long notes, int deletedPercent)
{
    DbBuilder db = DbBuilder::FromSchema(path, "NoteStore-ios17.sql", {.pageSize = 4096});
    db.Exec("BEGIN");
    notestore::AddFolder(db, "Notes");
    notestore::AddFolder(db, "Work");
    std::vector<int64_t> gone;
    for (long n = 1; n <= notes; ++n) {
        const std::string text = TextOf(n);
        notestore::Note note;
        note.Title = text.substr(0, text.find('\n'));
        note.Snippet = text.substr(note.Title.size() + 1, 40);
        note.Text = text;
        note.Modified = kFirstDate + static_cast<double>(n) * 3600.25;
        const int64_t pk = notestore::AddNote(db, note);
        if ((n * 7919) % 100 < deletedPercent) gone.push_back(pk);
    }
    db.Exec("COMMIT");
    db.Exec("BEGIN");
    for (int64_t pk : gone) notestore::DeleteNote(db, pk);
    db.Exec("COMMIT");
    SDatabase result;
    result.Notes = notes;
    result.Deleted = static_cast<long>(gone.size());
    db.Close();
    return result;
}

class Receiver : public IScanProgress {
public:
    long Live = 0, Deleted = 0, DeletedWithText = 0;
    void OnScanData(const ScanDelivery& delivery) override
    {
        if (CodeOf(delivery) != SCANTYPE_NOTE) return;
        for (auto* m = FirstOf<SCANTYPE_NOTE>(delivery); m; m = m->Next) {
            ++(m->Deleted ? Deleted : Live);
            // A deleted note that found its body holds its whole text, title line first.
            if (m->Deleted && m->Content.view().starts_with(m->Title + "\n")) ++DeletedWithText;
        }
    }
    void OnProgress(EScanType, int, int, int, int) override {}
};

}  // namespace

int main(int argc, char** argv)
{
    Receiver receiver;
    bench::SCategoryBench run;
    run.Count = 20000;
    run.Percent = 33;
    run.Usage = "[NOTES=20000] [DELETED_PERCENT=33] [--keep]";
    run.Version = 17;
    run.Mask = SCANTYPE_NOTE;
    run.Make = [](BackupBuilder& backup, long notes, int deletedPercent) {
        const std::string built = backup.Parent() + "/notes-source.db";
        const SDatabase made = MakeDatabase(built, notes, deletedPercent);
        bench::SGenerated out;
        out.Database =
            backup.AddDeviceFileFrom("/var/mobile/Applications/group.com.apple.notes/NoteStore.sqlite", built);
        std::remove(built.c_str());
        out.ReferenceSql = "select * from ZICCLOUDSYNCINGOBJECT; select * from ZICNOTEDATA";
        out.Counts = {{"notes_written", made.Notes}, {"notes_deleted", made.Deleted}};
        return out;
    };
    run.Receiver = &receiver;
    run.PrintReceived = [&receiver] {
        std::printf("SCANTYPE_NOTE\t%ld\t%ld\n", receiver.Live, receiver.Deleted);
        std::printf("deleted_with_text\t%ld\n", receiver.DeletedWithText);
    };
    return bench::RunCategoryBench(argc, argv, run);
}
