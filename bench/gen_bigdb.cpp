// Makes a large Safari bookmarks database (real schema) with deleted rows, for the carving
// benchmark:   gen_bigdb OUT.db [MEGABYTES=64] [--backup IOS_MAJOR]
// With --backup it also writes a test backup holding the database as the phone's Bookmarks.db
// and prints its folder, for scan_bench BACKUP_DIR IOS_MAJOR 8 (the folder is kept).
// Rows are bookmarks of about 300 bytes with three title words each; then every 7th bookmark and
// a run of 5% of them are deleted (secure_delete off), leaving free blocks and free pages.

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BackupBuilder.h"
#include "DbBuilder.h"

namespace {

// Ends the program on any code but the three success codes; a finished INSERT reports SQLITE_DONE,
// not SQLITE_OK.
void Check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "gen_bigdb: %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: gen_bigdb OUT.db [MEGABYTES=64]\n");
        return 2;
    }
    const std::string out = argv[1];
    double megabytes = 64.0;
    int backupIos = 0;
    for (int i = 2; i < argc; ++i) {
        // The extra ++i consumes the version, so it is not taken for the size on the next pass.
        if (std::string(argv[i]) == "--backup" && i + 1 < argc) backupIos = std::atoi(argv[++i]);
        else megabytes = std::atof(argv[i]);
    }
    // Fractions work, as the product is cut to whole bytes only here: 0.5 gives 524288.
    const uint64_t target = static_cast<uint64_t>(megabytes * 1024 * 1024);

    // The page size must agree with the 4096 in the size test that ends the fill loop.
    DbBuilder builder = DbBuilder::FromSchema(out, "Bookmarks-ios9.sql", {.pageSize = 4096});
    sqlite3* db = builder.Handle();
    sqlite3_stmt* bm = nullptr;
    sqlite3_stmt* word = nullptr;
    // Both statements are prepared once and reused for every row through bind, step and reset.
    Check(sqlite3_prepare_v2(db,
                             "INSERT INTO bookmarks (special_id, parent, type, title, url, num_children, editable, "
                             "deletable, hidden, order_index, external_uuid, read, last_modified, added, deleted, "
                             "sync_data) VALUES (0, ?1, 0, ?2, ?3, 0, 1, 1, 0, ?4, ?5, NULL, ?6, 1, 0, ?7)",
                             -1, &bm, nullptr),
          db, "prepare");
    Check(sqlite3_prepare_v2(db, "INSERT INTO bookmark_title_words (bookmark_id, word, word_index) VALUES (?1, ?2, ?3)",
                             -1, &word, nullptr),
          db, "prepare");
    static const char* words[] = {"news", "recipes", "travel", "weather", "music",  "sports", "maps",   "bank",
                                  "shop", "school",  "photos", "books",   "movies", "health", "garden", "code"};
    // The fixed seed makes repeated runs of one build draw the same sequence; the unsigned
    // arithmetic wraps at 32 bits by definition.
    uint32_t seed = 12345;
    auto rnd = [&seed] { return seed = seed * 1103515245u + 12345u; };
    int64_t n = 0;
    // One transaction around all inserts spares a commit for each row.
    builder.Exec("BEGIN");
    for (;;) {
        // The size is tested only between batches, so even a target of 0 writes 5000 bookmarks,
        // and the file may pass the target by part of a batch.
        for (int batch = 0; batch < 5000; ++batch, ++n) {
            char title[128], url[160], uuid[48];
            const char* w1 = words[rnd() % 16];
            const char* w2 = words[rnd() % 16];
            const char* w3 = words[rnd() % 16];
            std::snprintf(title, sizeof title, "%s %s %s page %lld", w1, w2, w3, static_cast<long long>(n));
            std::snprintf(url, sizeof url, "https://www.%s-%s.example.com/%s/article/%lld?ref=bookmark&id=%u", w1, w2,
                          w3, static_cast<long long>(n), rnd());
            // The last group is n itself, which keeps the identifiers distinct whatever rnd gives:
            // n = 255 ends in 0000000000FF. The text has 36 characters, so it fits the buffer.
            std::snprintf(uuid, sizeof uuid, "%08X-%04X-4%03X-8%03X-%012llX", rnd(), rnd() & 0xFFFF, rnd() & 0xFFF,
                          rnd() & 0xFFF, static_cast<unsigned long long>(n));
            unsigned char blob[64];
            // Takes bits 16 to 23, since the low bits of this kind of generator repeat after few
            // draws.
            for (unsigned char& b : blob) b = static_cast<unsigned char>(rnd() >> 16);
            // Parents run through 1 to 50 in turn.
            sqlite3_bind_int64(bm, 1, 1 + n % 50);
            // SQLITE_TRANSIENT makes SQLite copy the text, as these buffers are local to one pass
            // of the loop.
            sqlite3_bind_text(bm, 2, title, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(bm, 3, url, -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(bm, 4, n);
            sqlite3_bind_text(bm, 5, uuid, -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(bm, 6, 500000000.0 + static_cast<double>(n) * 37.5);
            sqlite3_bind_blob(bm, 7, blob, sizeof blob, SQLITE_TRANSIENT);
            Check(sqlite3_step(bm), db, "insert bookmark");
            // A statement must be reset before new values can be bound to it.
            sqlite3_reset(bm);
            // Read before the word inserts, which move the connection's last rowid on.
            const int64_t id = sqlite3_last_insert_rowid(db);
            const char* tw[] = {w1, w2, w3};
            for (int i = 0; i < 3; ++i) {
                sqlite3_bind_int64(word, 1, id);
                // The words are string literals that outlive the statement, so no copy is needed.
                sqlite3_bind_text(word, 2, tw[i], -1, SQLITE_STATIC);
                sqlite3_bind_int(word, 3, i);
                Check(sqlite3_step(word), db, "insert word");
                sqlite3_reset(word);
            }
        }
        // Inside the transaction this counts the uncommitted pages too, which the size of the file
        // on disk might not show yet.
        const int64_t pages = builder.QueryInt("PRAGMA page_count");
        if (static_cast<uint64_t>(pages) * 4096 >= target) break;
    }
    builder.Exec("COMMIT");
    // Finalized ahead of builder.Close(), because SQLite does not fully close a connection that
    // still has statements.
    sqlite3_finalize(bm);
    sqlite3_finalize(word);
    builder.Exec("BEGIN");
    // Scattered deletions: ids 3, 10, 17 and so on go while their neighbours stay, which leaves
    // gaps inside pages still in use.
    builder.Run("DELETE FROM bookmarks WHERE id % 7 = 3");
    // A run of neighbouring ids empties whole leaf pages. With n = 100000 it covers 50001 to
    // 55000.
    builder.Run("DELETE FROM bookmarks WHERE id > ?1 AND id <= ?2", {n / 2, n / 2 + n / 20});
    builder.Run("DELETE FROM bookmark_title_words WHERE bookmark_id % 7 = 3");
    builder.Exec("COMMIT");
    const int64_t live = builder.QueryInt("SELECT count(*) FROM bookmarks");
    // Closed before the file is measured and put into the backup, so that both work on the
    // finished database; the live count needs the connection and comes earlier.
    builder.Close();
    std::printf("file\t%s\nbytes\t%llu\nbookmarks_written\t%lld\nbookmarks_live\t%lld\n", out.c_str(),
                static_cast<unsigned long long>(std::filesystem::file_size(out)), static_cast<long long>(n),
                static_cast<long long>(live));
    // atoi gives 0 for text that is no number, so such a version makes no backup.
    if (backupIos > 0) {
        BackupBuilder backup(backupIos);
        backup.KeepFolder(true);
        backup.AddDeviceFileFrom("/var/mobile/Library/Safari/Bookmarks.db", out);
        if (!backup.Write()) {
            std::fprintf(stderr, "gen_bigdb: %s\n", backup.LastError().c_str());
            return 1;
        }
        std::printf("backup\t%s\n", backup.Folder().c_str());
    }
    return 0;
}
