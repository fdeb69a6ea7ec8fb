/*
 * Builds SQLite databases for tests through a DbBuilder that owns one connection, and reads or
 * patches the finished files byte by byte in namespace dbfile. Open() starts from an empty file
 * and fixes the page settings, FromSchema() and FromSql() run a schema on top, and rows then go in
 * through Insert() and Run(). Close() commits and checks that the database file stands alone; the
 * dbfile functions go past SQLite, so they belong after it. Record(), Varint() and TableLeafCell()
 * encode pieces of the file format by hand, while RepeatChildren() damages a tree held in memory.
 * Errors mostly surface as exceptions from Fail().
 */
#include "DbBuilder.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// The SQLite message is copied into the string before the throw, because unwinding may finalize
// the statement or close the connection it came from.
[[noreturn]] void Fail(const std::string& what, sqlite3* db = nullptr)
{
    std::string msg = "DbBuilder: " + what;
    if (db) msg += ": " + std::string(sqlite3_errmsg(db));
    throw std::runtime_error(msg);
}

// Finalizes a statement when it goes out of scope.
struct Stmt {
    // Stays null when preparing fails, which sqlite3_finalize accepts as a no-op.
    sqlite3_stmt* s = nullptr;
    ~Stmt() { sqlite3_finalize(s); }
};

// Fills the caller's Stmt rather than returning a handle, so the statement is finalized even when
// a bind below throws. SQL that holds nothing but blanks prepares to a null statement and is
// refused too.
void Prepare(sqlite3* db, const std::string& sql, const DbParams& params, Stmt& st)
{
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st.s, nullptr) != SQLITE_OK || !st.s)
        Fail("cannot prepare \"" + sql + "\"", db);
    // SQLite reads an unbound parameter as NULL, so without this check a forgotten value would go
    // unnoticed.
    if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(st.s))
        Fail("\"" + sql + "\" takes " + std::to_string(sqlite3_bind_parameter_count(st.s)) + " parameters, got " +
             std::to_string(params.size()));
    for (size_t i = 0; i < params.size(); ++i) {
        const DbValue& v = params[i];
        // SQLite numbers parameters from 1: params[0] is bound to parameter 1.
        int n = static_cast<int>(i) + 1, rc = SQLITE_OK;
        switch (v.kind()) {
        case DbValue::Kind::Null: rc = sqlite3_bind_null(st.s, n); break;
        case DbValue::Kind::Int: rc = sqlite3_bind_int64(st.s, n, v.asInt()); break;
        case DbValue::Kind::Real: rc = sqlite3_bind_double(st.s, n, v.asReal()); break;
        case DbValue::Kind::Text:
            // SQLITE_TRANSIENT makes SQLite copy the bytes, as the params may be a temporary that
            // is gone before the first step (see Pages()). The explicit length keeps NUL bytes
            // inside the text.
            rc = sqlite3_bind_text64(st.s, n, v.bytes().data(), v.bytes().size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        case DbValue::Kind::Blob:
            rc = sqlite3_bind_blob64(st.s, n, v.bytes().data(), v.bytes().size(), SQLITE_TRANSIENT);
            break;
        }
        if (rc != SQLITE_OK) Fail("cannot bind parameter " + std::to_string(n) + " of \"" + sql + "\"", db);
    }
}

// The statement text in upper case without leading blanks and comments.
std::string Head(const char* sql, size_t n)
{
    size_t i = 0;
    while (i < n) {
        if (std::isspace(static_cast<unsigned char>(sql[i]))) {
            ++i;
        } else if (i + 1 < n && sql[i] == '-' && sql[i + 1] == '-') {
            while (i < n && sql[i] != '\n') ++i;
        } else if (i + 1 < n && sql[i] == '/' && sql[i + 1] == '*') {
            // An unclosed comment swallows the rest, so the head becomes empty and ExecSchema()
            // skips the text.
            const char* end = std::strstr(sql + i + 2, "*/");
            i = end ? static_cast<size_t>(end - sql) + 2 : n;
        } else {
            break;
        }
    }
    // The first 64 characters are enough for the prefixes ExecSchema() compares. "create  table\n
    // t" ends up as "CREATE TABLE T".
    std::string head(sql + i, std::min<size_t>(n - i, 64));
    for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // "CREATE  TEMP TRIGGER" and the like: collapse blanks.
    std::string out;
    for (char c : head) {
        bool blank = std::isspace(static_cast<unsigned char>(c));
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    return out;
}

// compare() clips to the length of s, so a string shorter than the prefix is unequal and does not
// throw.
bool StartsWith(const std::string& s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }

// The tokenizer named by "tokenize=NAME" in an FTS3/4 declaration, "" when none.
std::string TokenizerOf(const std::string& sql)
{
    // Lowering keeps the length, so a position found in one string holds in the other.
    // "tokenize=Foo bar" gives "foo".
    std::string lower = sql;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t p = lower.find("tokenize");
    if (p == std::string::npos) return "";
    p += 8;
    while (p < sql.size() && std::isspace(static_cast<unsigned char>(sql[p]))) ++p;
    // The word without "=" behind it is not taken for a declaration. A quoted name also ends as
    // "", since the scan below stops at the quote.
    if (p >= sql.size() || sql[p] != '=') return "";
    ++p;
    while (p < sql.size() && std::isspace(static_cast<unsigned char>(sql[p]))) ++p;
    size_t b = p;
    while (p < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[p])) || sql[p] == '_')) ++p;
    return lower.substr(b, p - b);
}

// The start of SQLite's full-text tokenizer module (sqlite3_tokenizer_module): its version and
// constructor, then the other five entry points, taken over as they are.
struct TokenizerModule {
    // The members must keep the order and types of SQLite's struct, because a pointer to SQLite's
    // own module is read through this type.
    int Version;
    int (*Create)(int argc, const char* const* argv, void** tokenizer);
    void* Rest[5];
};

// Makes a tokenizer this SQLite lacks an alias of "simple", so the declaration stays unchanged.
// The alias drops the declaration's arguments (a language and a collator where the device's
// tokenizer takes them), which "simple" would take for the characters to split at: it splits
// words at spaces and signs, as the device's does.
void AliasTokenizer(sqlite3* db, const std::string& name)
{
    static const char* const builtIn[] = {"simple", "porter", "unicode61", "icu"};
    // The comparison relies on TokenizerOf() returning lower case. Built-in tokenizers are left
    // alone and so keep their arguments.
    if (name.empty() || std::find(std::begin(builtIn), std::end(builtIn), name) != std::end(builtIn)) return;
    // SQLite has fts3_tokenizer() switched off by default; this enables it for this connection,
    // ahead of the two calls below.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 1, nullptr);
    Stmt get;
    Prepare(db, "SELECT fts3_tokenizer('simple')", {}, get);
    if (sqlite3_step(get.s) != SQLITE_ROW || sqlite3_column_bytes(get.s, 0) != sizeof(void*))
        Fail("no simple tokenizer", db);
    const TokenizerModule* found = nullptr;
    // The blob's bytes are themselves the module's address. They are copied out because the blob
    // lives only as long as the statement's current row, and may not be aligned for a pointer.
    std::memcpy(&found, sqlite3_column_blob(get.s, 0), sizeof found);
    // "simple" is one module of the process: its argument-free stand-in is made once (a function's
    // static, so databases may be built on several threads at once).
    static const TokenizerModule* const simple = found;
    static const TokenizerModule argless = [] {
        TokenizerModule m = *simple;
        // The lambda captures nothing, so it converts to a plain C function pointer; it can still
        // use "simple" because that is a static.
        m.Create = [](int, const char* const*, void** tokenizer) { return simple->Create(0, nullptr, tokenizer); };
        return m;
    }();
    const TokenizerModule* module = &argless;
    // Takes the address of the pointer variable: what gets bound is the pointer's own bytes, not
    // the struct it points to.
    const auto* ptr = reinterpret_cast<const uint8_t*>(&module);
    Stmt set;  // the blob is a module pointer, as the first call returned one
    Prepare(db, "SELECT fts3_tokenizer(?1, ?2)", {name, Blob(ptr, ptr + sizeof module)}, set);
    if (sqlite3_step(set.s) != SQLITE_ROW) Fail("cannot register tokenizer " + name, db);
}

// The body StubFunction() registers: it ignores its arguments and yields NULL.
void NullFunction(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_null(ctx); }

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Big-endian, as SQLite's file format stores its numbers: 10 00 gives 4096.
uint32_t Be16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
uint32_t Be32(const uint8_t* p)
{
    // The casts come before the shifts, since a first byte of 0x80 or more would overflow a signed
    // int when shifted by 24.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

DbBuilder::DbBuilder(DbBuilder&& other) noexcept : path_(std::move(other.path_)), db_(other.db_)
{
    // Leaves one owner for the connection; the moved-from builder then fails in Db() and closes
    // nothing.
    other.db_ = nullptr;
}

DbBuilder& DbBuilder::operator=(DbBuilder&& other) noexcept
{
    // Without this test a self-assignment would close the connection and then lose it.
    if (this != &other) {
        if (db_) sqlite3_close_v2(db_);
        path_ = std::move(other.path_);
        db_ = other.db_;
        other.db_ = nullptr;
    }
    return *this;
}

DbBuilder::~DbBuilder()
{
    // An open transaction is rolled back here, not committed, and no error is reported. Call
    // Close() to keep the data and hear of failures.
    if (db_) sqlite3_close_v2(db_);
}

DbBuilder DbBuilder::Open(const std::string& path, const DbOptions& options)
{
    int ps = options.pageSize;
    // A power of two shares no bit with its predecessor: 4096 & 4095 is 0, while 5000 & 4999 is
    // 4992.
    if (ps < 512 || ps > 65536 || (ps & (ps - 1)) != 0)
        Fail("page size " + std::to_string(ps) + " is not a power of two from 512 to 65536");
    fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    // The side files must go as well: SQLite could replay a leftover journal or WAL into the new
    // database. Removing a file that does not exist is no error.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(path + suffix);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // A failed open usually still returns a handle that carries the message, so the text is
        // copied first and the handle closed afterwards.
        std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        Fail("cannot create " + path + ": " + msg);
    }
    DbBuilder b(path, db);
    // Page size and auto_vacuum must be set before the first table is created. With secure_delete
    // off, SQLite does not overwrite deleted content with zeros, so the bytes of deleted rows can
    // still be found in the file.
    b.Exec("PRAGMA page_size=" + std::to_string(ps) +
           ";PRAGMA auto_vacuum=NONE;PRAGMA secure_delete=OFF;"
           "PRAGMA journal_mode=DELETE;");
    // Some SQLite builds turn secure_delete on by default, so the setting is read back and not
    // assumed.
    if (b.QueryInt("PRAGMA secure_delete") != 0) Fail("secure_delete stays on");
    return b;
}

DbBuilder DbBuilder::FromSchema(const std::string& path, const std::string& schemaFile, DbOptions options)
{
    // A relative name is looked up under IOSR_SCHEMA_DIR, not in the working directory.
    std::string file =
        fs::path(schemaFile).is_absolute() ? schemaFile : std::string(IOSR_SCHEMA_DIR) + "/" + schemaFile;
    std::string sql = ReadText(file);
    DbBuilder b = Open(path, options);
    b.ExecSchema(sql, options.keepTriggers);
    // Asked after the schema has run, when the file has its pages and both settings are settled.
    if (b.QueryInt("PRAGMA page_size") != options.pageSize || b.QueryInt("PRAGMA auto_vacuum") != 0)
        Fail("page size or auto_vacuum not applied to " + path);
    return b;
}

DbBuilder DbBuilder::FromSql(const std::string& path, const std::string& sql, DbOptions options)
{
    DbBuilder b = Open(path, options);
    // Triggers are kept here whatever options.keepTriggers says.
    b.ExecSchema(sql, true);
    if (b.QueryInt("PRAGMA page_size") != options.pageSize || b.QueryInt("PRAGMA auto_vacuum") != 0)
        Fail("page size or auto_vacuum not applied to " + path);
    return b;
}

void DbBuilder::ExecSchema(const std::string& sql, bool keepTriggers)
{
    sqlite3* db = Db();
    // One transaction spans the schema, so a failing statement leaves nothing committed once the
    // builder is destroyed. The text must not bring its own BEGIN or COMMIT, which would clash
    // with this pair.
    Exec("BEGIN");
    // Split into statements first: SQLite refuses to even prepare some lines of a device's schema.
    std::vector<std::string> statements;
    std::string current;
    for (char c : sql) {
        current += c;
        // sqlite3_complete tells whether this semicolon really ends a statement. In "CREATE
        // TRIGGER t ... BEGIN DELETE FROM a; END;" the first one does not, so the trigger stays in
        // one piece; semicolons inside strings and comments are passed over likewise.
        if (c == ';' && sqlite3_complete(current.c_str())) {
            statements.push_back(current);
            current.clear();
        }
    }
    // What follows the last semicolon: a final statement without one, or blanks that the empty
    // head filters out below.
    statements.push_back(current);
    for (const std::string& text : statements) {
        std::string head = Head(text.c_str(), text.size());
        // Names beginning with "sqlite_" are reserved: SQLite makes such tables itself and refuses
        // a CREATE TABLE for them.
        if (head.empty() || StartsWith(head, "CREATE TABLE SQLITE_") || StartsWith(head, "CREATE TABLE \"SQLITE_"))
            continue;
        if (!keepTriggers && (StartsWith(head, "CREATE TRIGGER") || StartsWith(head, "CREATE TEMP TRIGGER") ||
                              StartsWith(head, "CREATE TEMPORARY TRIGGER")))
            continue;
        // Must come before the statement runs, because creating the full-text table looks its
        // tokenizer up by name.
        if (StartsWith(head, "CREATE VIRTUAL TABLE")) AliasTokenizer(db, TokenizerOf(text));
        Stmt st;
        if (sqlite3_prepare_v2(db, text.c_str(), -1, &st.s, nullptr) != SQLITE_OK)
            Fail("schema statement fails: " + text.substr(0, 200), db);
        if (!st.s) continue;  // blanks or comments only
        int rc;
        while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) Fail("schema statement fails: " + text.substr(0, 200), db);
    }
    Exec("COMMIT");
}

sqlite3* DbBuilder::Db() const
{
    // Turns use after Close() or after a move into a clear exception instead of handing SQLite a
    // null handle.
    if (!db_) Fail("database " + path_ + " is closed");
    return db_;
}

void DbBuilder::Exec(const std::string& sql)
{
    char* err = nullptr;
    // Unlike Run(), this accepts several statements separated by semicolons, but no parameters.
    if (sqlite3_exec(Db(), sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "error";
        sqlite3_free(err);
        Fail("\"" + sql.substr(0, 200) + "\" fails: " + msg);
    }
}

int DbBuilder::Run(const std::string& sql, const DbParams& params)
{
    Stmt st;
    Prepare(Db(), sql, params, st);
    int rc;
    // Stepping to the end matters: a statement that returns rows is not finished at its first one.
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) Fail("\"" + sql + "\" fails", db_);
    // Counts the rows of the latest INSERT, UPDATE or DELETE, without those changed by triggers.
    // After another kind of statement, such as CREATE TABLE, it is still the earlier count.
    return sqlite3_changes(db_);
}

int64_t DbBuilder::Insert(const std::string& table, const DbRow& row)
{
    std::string cols, marks;
    DbParams params;
    for (const auto& [name, value] : row) {
        if (!cols.empty()) {
            cols += ", ";
            marks += ", ";
        }
        // Quoting lets a column be named like an SQL keyword. Columns a and b give ("a", "b")
        // VALUES (?, ?), with the values bound in the same order.
        cols += "\"" + name + "\"";
        marks += "?";
        params.push_back(value);
    }
    // An empty column list is a syntax error in SQLite, hence the separate form for a row of
    // defaults.
    std::string sql = row.empty() ? "INSERT INTO \"" + table + "\" DEFAULT VALUES"
                                  : "INSERT INTO \"" + table + "\" (" + cols + ") VALUES (" + marks + ")";
    Run(sql, params);
    // SQLite does not update this for WITHOUT ROWID tables, so the result means nothing for them.
    return sqlite3_last_insert_rowid(db_);
}

int DbBuilder::Delete(const std::string& table, const std::string& where, const DbParams& params)
{
    // The condition cannot be left empty, which would be a syntax error; pass "1" to delete all
    // rows.
    return Run("DELETE FROM \"" + table + "\" WHERE " + where, params);
}

int64_t DbBuilder::QueryInt(const std::string& sql, const DbParams& params)
{
    Stmt st;
    Prepare(Db(), sql, params, st);
    int rc = sqlite3_step(st.s);
    // Reads the first column of the first row. No row, a NULL and a stored 0 all give 0, so
    // callers cannot tell them apart.
    if (rc == SQLITE_ROW) return sqlite3_column_int64(st.s, 0);
    if (rc != SQLITE_DONE) Fail("\"" + sql + "\" fails", db_);
    return 0;
}

std::string DbBuilder::QueryText(const std::string& sql, const DbParams& params)
{
    Stmt st;
    Prepare(Db(), sql, params, st);
    int rc = sqlite3_step(st.s);
    if (rc == SQLITE_ROW) {
        // Read as a blob with its length, so NUL bytes survive. The pointer is null for NULL and
        // for empty values, and both become "".
        const void* p = sqlite3_column_blob(st.s, 0);
        int n = sqlite3_column_bytes(st.s, 0);
        return p ? std::string(static_cast<const char*>(p), n) : std::string();
    }
    if (rc != SQLITE_DONE) Fail("\"" + sql + "\" fails", db_);
    return "";
}

void DbBuilder::StubFunction(const std::string& name)
{
    // The -1 accepts any number of arguments. The function is not declared deterministic, so
    // SQLite refuses it in index expressions.
    if (sqlite3_create_function_v2(Db(), name.c_str(), -1, SQLITE_UTF8, nullptr, NullFunction, nullptr, nullptr,
                                   nullptr) != SQLITE_OK)
        Fail("cannot register function " + name, db_);
}

uint32_t DbBuilder::RootPage(const std::string& name)
{
    int64_t root = QueryInt("SELECT rootpage FROM sqlite_schema WHERE name = ?", {name});
    // An unknown name gives 0 through QueryInt(), and views, triggers and virtual tables have no
    // root page of their own either.
    if (root <= 0) Fail("no table or index named " + name);
    return static_cast<uint32_t>(root);
}

std::vector<uint32_t> DbBuilder::PagesOf(const std::string& name) { return Pages(name, false); }

std::vector<uint32_t> DbBuilder::LeafPagesOf(const std::string& name) { return Pages(name, true); }

std::vector<uint32_t> DbBuilder::Pages(const std::string& name, bool leavesOnly)
{
    RootPage(name);  // fails on unknown names
    Stmt st;
    // The dbstat table exists only in an SQLite built with it. Its path sorts the root before its
    // children and the children from left to right, so leaves come in key order. Without the leaf
    // filter, overflow pages are listed too.
    Prepare(Db(),
            std::string("SELECT pageno FROM dbstat WHERE name = ?") + (leavesOnly ? " AND pagetype = 'leaf'" : "") +
                " ORDER BY path",
            {name}, st);
    std::vector<uint32_t> pages;
    while (sqlite3_step(st.s) == SQLITE_ROW) pages.push_back(static_cast<uint32_t>(sqlite3_column_int64(st.s, 0)));
    return pages;
}

void DbBuilder::Close()
{
    if (!db_) return;
    // Autocommit is off while a transaction is open, so pending changes are committed rather than
    // lost.
    if (!sqlite3_get_autocommit(db_)) Exec("COMMIT");
    // sqlite3_close, unlike the _v2 call in the destructor, refuses while statements are open. db_
    // is cleared only on success, so after a failure the destructor still closes the handle.
    if (sqlite3_close(db_) != SQLITE_OK) Fail("cannot close " + path_ + " (statements left open)", db_);
    db_ = nullptr;
    // A remaining journal or WAL would mean that the database file alone may not hold the whole
    // state, while the dbfile functions read just that file.
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        if (fs::exists(path_ + suffix)) Fail(path_ + suffix + " left beside the database");
}

namespace dbfile {

Blob ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path);
    return Blob(std::istreambuf_iterator<char>(in), {});
}

// A file byte against a byte of the text searched for (char is signed: bytes from 0x80 up would
// never match as they are).
static bool SameByte(uint8_t fileByte, char wanted) { return fileByte == static_cast<uint8_t>(wanted); }

size_t CountOccurrences(const std::string& path, std::string_view bytes)
{
    // std::search finds an empty text at every position, which would count the file's bytes.
    if (bytes.empty()) return 0;
    Blob data = ReadFile(path);
    size_t count = 0;
    auto it = data.begin();
    while ((it = std::search(it, data.end(), bytes.begin(), bytes.end(), SameByte)) != data.end()) {
        ++count;
        // Moves on by one byte and not by the match's length, so overlapping matches count: "aa"
        // occurs twice in "aaa".
        ++it;
    }
    return count;
}

int64_t FindOffset(const std::string& path, std::string_view bytes)
{
    Blob data = ReadFile(path);
    auto it = std::search(data.begin(), data.end(), bytes.begin(), bytes.end(), SameByte);
    // An empty text would match at offset 0; it is reported as not found instead.
    return it == data.end() || bytes.empty() ? -1 : static_cast<int64_t>(it - data.begin());
}

bool Contains(const std::string& path, std::string_view bytes) { return CountOccurrences(path, bytes) > 0; }

bool Contains(const std::string& path, const Blob& bytes)
{
    return Contains(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::array<uint8_t, 100> Header(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::array<uint8_t, 100> h{};
    // Fails on files shorter than 100 bytes; the header's content is not checked here.
    if (!in.read(reinterpret_cast<char*>(h.data()), h.size())) Fail(path + " has no database header");
    return h;
}

uint32_t PageSize(const std::string& path)
{
    uint32_t ps = Be16(Header(path).data() + 16);
    // 65536 does not fit into the two bytes, so the format stores it as 1.
    return ps == 1 ? 65536 : ps;
}

uint32_t PageCount(const std::string& path)
{
    uint32_t count = Be32(Header(path).data() + 28);
    // A count of 0 means the header does not carry it, so it is worked out from the file size. The
    // test of ps below avoids a division by zero on a blank header.
    if (count) return count;
    uint32_t ps = PageSize(path);
    return ps ? static_cast<uint32_t>(fs::file_size(path) / ps) : 0;
}

uint64_t PageOffset(const std::string& path, uint32_t pageNo)
{
    if (pageNo == 0) Fail("pages are numbered from 1");
    // Widened before multiplying, so offsets past 4 GiB do not wrap. Page 3 of a 4096-byte-page
    // file starts at 8192.
    return static_cast<uint64_t>(pageNo - 1) * PageSize(path);
}

Blob ReadPage(const std::string& path, uint32_t pageNo)
{
    uint32_t ps = PageSize(path);
    uint64_t off = PageOffset(path, pageNo);
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(off));
    Blob page(ps);
    if (!in.read(reinterpret_cast<char*>(page.data()), ps))
        Fail("page " + std::to_string(pageNo) + " lies past the end of " + path);
    return page;
}

void WriteBytes(const std::string& path, uint64_t offset, std::string_view bytes)
{
    if (!fs::exists(path)) Fail("no file " + path);
    // Opening for both reading and writing keeps the existing content; output alone would empty
    // the file. Writing at the end makes the file longer, which AppendFreeListTrunk() relies on.
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    // The flush brings out errors that buffering would otherwise hide until the stream is
    // destroyed.
    if (!f.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !f.flush())
        Fail("cannot write to " + path);
}

void WriteBytes(const std::string& path, uint64_t offset, const Blob& bytes)
{
    WriteBytes(path, offset, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

uint32_t AppendFreeListTrunk(const std::string& path, const Blob& page)
{
    // Both are read before anything is written, since the new page changes the count: a file of 5
    // pages gets its trunk as page 6.
    const uint32_t size = PageSize(path), trunk = PageCount(path) + 1;
    if (page.size() != size)
        Fail("a trunk page of " + std::to_string(page.size()) + " bytes in a file of " + std::to_string(size) +
             "-byte pages");
    WriteBytes(path, uint64_t(trunk - 1) * size, page);
    auto be32 = [](uint32_t v) { return Blob{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; };
    // These values replace the old ones, so the file should have no free pages beforehand. The
    // free count of 1 covers the trunk itself and no leaf pages.
    WriteBytes(path, 28, be32(trunk));  // the page count, the first trunk, the free pages
    WriteBytes(path, 32, be32(trunk));
    WriteBytes(path, 36, be32(1));
    return trunk;
}

BtreePage ParsePage(const Blob& page, uint32_t pageNo)
{
    BtreePage bp;
    // Only the tree header moves behind the file header on page 1; cell offsets still count from
    // the start of the page.
    bp.headerOffset = pageNo == 1 ? 100 : 0;
    const uint32_t h = bp.headerOffset;
    if (page.size() < h + 8) Fail("page too small");
    bp.type = page[h];
    // 2 and 5 are interior pages of an index and a table, 10 and 13 their leaves.
    if (bp.type != 2 && bp.type != 5 && bp.type != 10 && bp.type != 13)
        Fail("page " + std::to_string(pageNo) + " is no b-tree page (type " + std::to_string(bp.type) + ")");
    bp.firstFreeblock = static_cast<uint16_t>(Be16(&page[h + 1]));
    bp.cellCount = static_cast<uint16_t>(Be16(&page[h + 3]));
    bp.cellContentStart = Be16(&page[h + 5]);
    // The two bytes cannot hold 65536, so the format writes 0 for it. On smaller pages the range
    // check below then rejects the header.
    if (bp.cellContentStart == 0) bp.cellContentStart = 65536;
    bp.fragmentedBytes = page[h + 7];
    // Interior pages have four more header bytes, for the right-most child. A leaf with 3 cells on
    // page 2 has its pointers at 8 and its unallocated space from 14.
    bp.cellPointersOffset = h + ((bp.type == 2 || bp.type == 5) ? 12 : 8);
    bp.unallocatedBegin = bp.cellPointersOffset + 2u * bp.cellCount;
    bp.unallocatedEnd = bp.cellContentStart;
    // Must precede the loop: it proves that the pointer array lies within the page. The cell
    // offsets read from it are not checked.
    if (bp.unallocatedBegin > page.size() || bp.unallocatedEnd > page.size() || bp.unallocatedBegin > bp.unallocatedEnd)
        Fail("page " + std::to_string(pageNo) + " has an inconsistent header");
    for (uint32_t i = 0; i < bp.cellCount; ++i)
        bp.cellOffsets.push_back(static_cast<uint16_t>(Be16(&page[bp.cellPointersOffset + 2 * i])));
    return bp;
}

Blob Varint(uint64_t v)
{
    // Eight bytes of 7 bits hold 56 bits, so larger values need the nine-byte form, whose last
    // byte carries 8 bits: 8 * 7 + 8 = 64.
    if (v > 0x00ffffffffffffffULL) {  // nine bytes: eight of 7 bits, the last of 8
        Blob out(9);
        out[8] = static_cast<uint8_t>(v);
        v >>= 8;
        for (int i = 7; i >= 0; --i) {
            out[i] = static_cast<uint8_t>((v & 0x7f) | 0x80);
            v >>= 7;
        }
        return out;
    }
    Blob rev;
    // Runs at least once, so 0 becomes the single byte 00. The groups come out lowest first and
    // are reversed below: 300 gives 2C 02, then 02 2C, and with the continuation bit 82 2C.
    do {
        rev.push_back(static_cast<uint8_t>(v & 0x7f));
        v >>= 7;
    } while (v);
    Blob out(rev.rbegin(), rev.rend());
    for (size_t i = 0; i + 1 < out.size(); ++i) out[i] |= 0x80;
    return out;
}

Blob Record(const DbParams& values)
{
    // Collected apart because the record puts all serial types in its header, ahead of the values.
    Blob types, body;
    for (const DbValue& v : values) {
        switch (v.kind()) {
        case DbValue::Kind::Null: types.push_back(0); break;
        case DbValue::Kind::Int: {
            int64_t x = v.asInt();
            // The types 8 and 9 stand for the values 0 and 1 themselves, so nothing goes into the
            // body.
            if (x == 0 || x == 1) {
                types.push_back(x == 0 ? 8 : 9);
                break;
            }
            static const struct {
                int type;
                int bytes;
                int64_t lo, hi;
            } sizes[] = {{1, 1, -128, 127},
                         {2, 2, -32768, 32767},
                         {3, 3, -8388608, 8388607},
                         {4, 4, INT32_MIN, INT32_MAX},
                         {5, 6, -140737488355328LL, 140737488355327LL},
                         {6, 8, INT64_MIN, INT64_MAX}};
            // The smallest fitting size wins, and the last row takes whatever is left. 300 misses
            // the one-byte range and becomes type 2 with the bytes 01 2C.
            for (const auto& s : sizes) {
                if (x >= s.lo && x <= s.hi) {
                    types.push_back(static_cast<uint8_t>(s.type));
                    for (int i = s.bytes - 1; i >= 0; --i)
                        body.push_back(static_cast<uint8_t>(static_cast<uint64_t>(x) >> (8 * i)));
                    break;
                }
            }
            break;
        }
        case DbValue::Kind::Real: {
            uint64_t bits;
            double d = v.asReal();
            std::memcpy(&bits, &d, 8);
            // Whole numbers such as 2.0 are stored as eight-byte floats as well, with the highest
            // byte first.
            types.push_back(7);
            for (int i = 7; i >= 0; --i) body.push_back(static_cast<uint8_t>(bits >> (8 * i)));
            break;
        }
        case DbValue::Kind::Text:
        case DbValue::Kind::Blob: {
            // The type also carries the length, odd for text and even for blobs: "abc" is 19, a
            // blob of three bytes 18.
            uint64_t t = 2 * v.bytes().size() + (v.kind() == DbValue::Kind::Text ? 13 : 12);
            Blob vt = Varint(t);
            types.insert(types.end(), vt.begin(), vt.end());
            body.insert(body.end(), v.bytes().begin(), v.bytes().end());
            break;
        }
        }
    }
    // The header size counts its own varint.
    uint64_t hs = types.size() + 1;
    while (Varint(hs).size() + types.size() != hs) hs = Varint(hs).size() + types.size();
    // The loop above settles the size: 127 type bytes start at 128, whose varint takes two bytes,
    // so the size becomes 129 and stays there.
    Blob out = Varint(hs);
    out.insert(out.end(), types.begin(), types.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Blob TableLeafCell(int64_t rowid, const DbParams& values)
{
    Blob rec = Record(values);
    // The whole record stays in the cell, with no overflow page, so it suits records that fit into
    // a leaf.
    Blob out = Varint(rec.size());
    // A negative rowid is encoded as its unsigned 64-bit pattern and takes nine bytes: -1 gives
    // nine times FF.
    Blob id = Varint(static_cast<uint64_t>(rowid));
    out.insert(out.end(), id.begin(), id.end());
    out.insert(out.end(), rec.begin(), rec.end());
    return out;
}

std::vector<uint32_t> TableRoots(const std::string& path)
{
    std::vector<uint32_t> roots;
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    // A file that cannot be opened or queried yields an empty list, not an exception. Virtual
    // tables drop out because their root page is 0, and WITHOUT ROWID tables because they are
    // stored as index trees.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db,
                           "SELECT rootpage FROM sqlite_master WHERE type = 'table' AND rootpage > 1 "
                           "AND sql NOT LIKE '%WITHOUT ROWID%'",
                           -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) roots.push_back(static_cast<uint32_t>(sqlite3_column_int64(st, 0)));
    }
    // Finalizing comes first, as sqlite3_close refuses while a statement is open.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return roots;
}

void RepeatChildren(Blob& file, uint32_t root, int levels, bool cycle)
{
    if (file.size() < 100 || root < 1) Fail("RepeatChildren: no tree to damage");
    uint32_t pageSize = (uint32_t(file[16]) << 8) | file[17];
    if (pageSize == 1) pageSize = 65536;
    // Byte 20 of the file header is the space reserved at the end of each page, which cells must
    // not use.
    const uint32_t usable = pageSize - file[20];
    // Rounded up to whole pages, so that appended pages start on a page boundary: 5000 bytes
    // become 8192 with 4096-byte pages.
    file.resize((file.size() + pageSize - 1) / pageSize * pageSize);
    // Computed afresh on each call because append() may move the buffer; a pointer from here must
    // not be kept across it.
    auto pageAt = [&](uint32_t page) { return file.data() + uint64_t(page - 1) * pageSize; };
    auto append = [&]() {
        file.resize(file.size() + pageSize, 0);
        return static_cast<uint32_t>(file.size() / pageSize);
    };
    auto be16 = [](uint8_t* p, uint32_t v) {
        p[0] = static_cast<uint8_t>(v >> 8);
        p[1] = static_cast<uint8_t>(v);
    };
    auto be32 = [](uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    // An interior table page whose every child is `child`: cells of a 4-byte child and a one-byte
    // key (1, 2, ...) from the end of the usable area down, the pointer array behind the header
    // (behind the file header on page 1).
    auto interior = [&](uint32_t page, uint32_t child) {
        uint8_t* p = pageAt(page);
        const uint32_t at = page == 1 ? 100 : 0;
        // Spares the file header on page 1 and the reserved tail.
        std::fill(p + at, p + usable, 0);
        // A cell takes 7 bytes, 5 for itself and 2 for its pointer, so 512 usable bytes hold (512
        // - 12) / 7 = 71 cells. The limit of 120 keeps the keys below 128, where a varint still
        // fits in one byte.
        const uint32_t cells = std::min<uint32_t>((usable - 12 - at) / 7, 120);
        uint32_t content = usable;
        for (uint32_t i = 0; i < cells; ++i) {
            content -= 5;
            be32(p + content, child);
            p[content + 4] = static_cast<uint8_t>(i + 1);
            be16(p + at + 12 + 2 * i, content);
        }
        p[at] = 5;
        be16(p + at + 3, cells);
        be16(p + at + 5, content);
        // The right-most pointer adds one more child, so 120 cells lead to the same page 121
        // times.
        be32(p + at + 8, child);
    };
    if (cycle) {
        // The root becomes its own child, so a descent that does not remember its pages has no
        // end. The levels argument plays no part here.
        interior(root, root);
    } else {
        // The old root moves to a new page and stays reachable through the repeated levels, while
        // the root's page number, which the schema names, remains valid.
        const uint32_t moved = append();
        std::copy(pageAt(root), pageAt(root) + pageSize, pageAt(moved));
        if (root == 1) {
            // Page 1's tree page lies behind the file header: the copy keeps its cells where they
            // are and takes its page header and pointer array to the start of the page.
            uint8_t* copy = pageAt(moved);
            const uint32_t header = (copy[100] == 2 || copy[100] == 5) ? 12 : 8;
            const uint32_t cells = (uint32_t(copy[103]) << 8) | copy[104];
            const uint32_t front = header + 2 * cells;
            // The target lies before the source, so this forward copy is correct although the two
            // ranges may overlap.
            std::copy(copy + 100, copy + 100 + front, copy);
            std::fill(copy + front, copy + 100 + front, 0);
        }
        uint32_t page = root;
        // Adds levels - 1 pages, each the sole child of the one before. With 120 cells and 3
        // levels the file grows by three pages, but a full walk reaches the moved page 121 * 121 *
        // 121 = 1771561 times.
        for (int level = 1; level < levels; ++level) {
            const uint32_t next = append();
            interior(page, next);
            page = next;
        }
        interior(page, moved);
    }
    // The header's page count follows the file.
    be32(file.data() + 28, static_cast<uint32_t>(file.size() / pageSize));
}

}  // namespace dbfile
