#include "ReadOnlyDb.h"

#include <algorithm>
#include <cstring>

std::string ReadOnlyDatabaseUri(const std::string& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(path.size() + 16);
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    // An absolute path gets an empty authority ("file:///..."), so a path starting with "//" is
    // never read as a host name.
    std::string uri = !path.empty() && path[0] == '/' ? "file://" : "file:";
    return uri + encoded + "?immutable=1";
}

std::string QuoteIdentifier(std::string_view name)
{
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

bool HasColumn(const CReadOnlyDb& db, const char* table, const char* column)
{
    CStatement stmt(db, std::string("PRAGMA table_info(") + QuoteIdentifier(table) + ")");
    int nameCol = stmt.ColumnIndex("name");
    while (stmt.Step()) {
        const unsigned char* name = sqlite3_column_text(stmt.Handle(), nameCol);
        if (name && std::string_view(reinterpret_cast<const char*>(name)) == column) return true;
    }
    return false;
}

namespace {

// A file whose header text alone is damaged is read by SQL through this VFS: the default one, but
// for the main database file, whose first 16 bytes read as the header text. Nothing is written and
// no copy is made (a copy of a file of gigabytes would cost a write of as much); the file's other
// bytes, and every other file SQLite opens (a -wal or journal beside it), read as they are.
constexpr char kRestoringVfs[] = "iosr-header-text";
constexpr char kHeaderText[] = "SQLite format 3";  // with its NUL: 16 bytes

struct SRestoringFile {
    sqlite3_file Base;
    sqlite3_file* Real;  // the default VFS's file, in the bytes after this one
    bool MainDb;
};

sqlite3_file* RealOf(sqlite3_file* f) { return reinterpret_cast<SRestoringFile*>(f)->Real; }

int RestoringRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset)
{
    sqlite3_file* real = RealOf(f);
    const int rc = real->pMethods->xRead(real, buffer, amount, offset);
    if (rc == SQLITE_OK && reinterpret_cast<SRestoringFile*>(f)->MainDb && offset < sqlite3_int64(sizeof kHeaderText)) {
        const sqlite3_int64 end = std::min<sqlite3_int64>(sizeof kHeaderText, offset + amount);
        std::memcpy(buffer, kHeaderText + offset, static_cast<size_t>(end - offset));
    }
    return rc;
}

// A page SQLite would map from memory is read instead (through RestoringRead) where it holds the
// header text.
int RestoringFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out)
{
    *out = nullptr;
    sqlite3_file* real = RealOf(f);
    if ((reinterpret_cast<SRestoringFile*>(f)->MainDb && offset < sqlite3_int64(sizeof kHeaderText)) ||
        real->pMethods->iVersion < 3)
        return SQLITE_OK;
    return real->pMethods->xFetch(real, offset, amount, out);
}

const sqlite3_io_methods kRestoringMethods = {
    3,
    [](sqlite3_file* f) { return RealOf(f)->pMethods->xClose(RealOf(f)); },
    RestoringRead,
    [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
        return RealOf(f)->pMethods->xWrite(RealOf(f), b, n, o);
    },
    [](sqlite3_file* f, sqlite3_int64 size) { return RealOf(f)->pMethods->xTruncate(RealOf(f), size); },
    [](sqlite3_file* f, int flags) { return RealOf(f)->pMethods->xSync(RealOf(f), flags); },
    [](sqlite3_file* f, sqlite3_int64* size) { return RealOf(f)->pMethods->xFileSize(RealOf(f), size); },
    [](sqlite3_file* f, int lock) { return RealOf(f)->pMethods->xLock(RealOf(f), lock); },
    [](sqlite3_file* f, int lock) { return RealOf(f)->pMethods->xUnlock(RealOf(f), lock); },
    [](sqlite3_file* f, int* out) { return RealOf(f)->pMethods->xCheckReservedLock(RealOf(f), out); },
    [](sqlite3_file* f, int op, void* arg) { return RealOf(f)->pMethods->xFileControl(RealOf(f), op, arg); },
    [](sqlite3_file* f) { return RealOf(f)->pMethods->xSectorSize(RealOf(f)); },
    [](sqlite3_file* f) { return RealOf(f)->pMethods->xDeviceCharacteristics(RealOf(f)); },
    [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
        sqlite3_file* real = RealOf(f);
        return real->pMethods->iVersion < 2 ? SQLITE_IOERR : real->pMethods->xShmMap(real, region, size, extend, out);
    },
    [](sqlite3_file* f, int offset, int n, int flags) {
        sqlite3_file* real = RealOf(f);
        return real->pMethods->iVersion < 2 ? SQLITE_IOERR : real->pMethods->xShmLock(real, offset, n, flags);
    },
    [](sqlite3_file* f) {
        sqlite3_file* real = RealOf(f);
        if (real->pMethods->iVersion >= 2) real->pMethods->xShmBarrier(real);
    },
    [](sqlite3_file* f, int deleteFlag) {
        sqlite3_file* real = RealOf(f);
        return real->pMethods->iVersion < 2 ? SQLITE_OK : real->pMethods->xShmUnmap(real, deleteFlag);
    },
    RestoringFetch,
    [](sqlite3_file* f, sqlite3_int64 offset, void* p) {
        sqlite3_file* real = RealOf(f);
        return real->pMethods->iVersion < 3 ? SQLITE_OK : real->pMethods->xUnfetch(real, offset, p);
    },
};

sqlite3_vfs* DefaultVfs(sqlite3_vfs* restoring) { return static_cast<sqlite3_vfs*>(restoring->pAppData); }

// The restoring VFS, registered on first use (not as the default); null when that fails.
const char* RestoringVfsName()
{
    static const bool registered = [] {
        sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
        if (!real) return false;
        static sqlite3_vfs vfs{};
        vfs.iVersion = 2;
        vfs.szOsFile = static_cast<int>(sizeof(SRestoringFile)) + real->szOsFile;
        vfs.mxPathname = real->mxPathname;
        vfs.zName = kRestoringVfs;
        vfs.pAppData = real;
        vfs.xOpen = [](sqlite3_vfs* v, const char* name, sqlite3_file* file, int flags, int* outFlags) {
            auto* restoring = reinterpret_cast<SRestoringFile*>(file);
            restoring->Base.pMethods = nullptr;
            restoring->Real = reinterpret_cast<sqlite3_file*>(restoring + 1);
            restoring->Real->pMethods = nullptr;
            restoring->MainDb = (flags & SQLITE_OPEN_MAIN_DB) != 0;
            const int rc = DefaultVfs(v)->xOpen(DefaultVfs(v), name, restoring->Real, flags, outFlags);
            // SQLite closes a file whose methods are set, also after a failed open.
            if (restoring->Real->pMethods) restoring->Base.pMethods = &kRestoringMethods;
            return rc;
        };
        vfs.xDelete = [](sqlite3_vfs* v, const char* name, int sync) {
            return DefaultVfs(v)->xDelete(DefaultVfs(v), name, sync);
        };
        vfs.xAccess = [](sqlite3_vfs* v, const char* name, int flags, int* out) {
            return DefaultVfs(v)->xAccess(DefaultVfs(v), name, flags, out);
        };
        vfs.xFullPathname = [](sqlite3_vfs* v, const char* name, int n, char* out) {
            return DefaultVfs(v)->xFullPathname(DefaultVfs(v), name, n, out);
        };
        vfs.xDlOpen = [](sqlite3_vfs* v, const char* name) { return DefaultVfs(v)->xDlOpen(DefaultVfs(v), name); };
        vfs.xDlError = [](sqlite3_vfs* v, int n, char* out) { DefaultVfs(v)->xDlError(DefaultVfs(v), n, out); };
        vfs.xDlSym = [](sqlite3_vfs* v, void* handle, const char* symbol) {
            return DefaultVfs(v)->xDlSym(DefaultVfs(v), handle, symbol);
        };
        vfs.xDlClose = [](sqlite3_vfs* v, void* handle) { DefaultVfs(v)->xDlClose(DefaultVfs(v), handle); };
        vfs.xRandomness = [](sqlite3_vfs* v, int n, char* out) {
            return DefaultVfs(v)->xRandomness(DefaultVfs(v), n, out);
        };
        vfs.xSleep = [](sqlite3_vfs* v, int micro) { return DefaultVfs(v)->xSleep(DefaultVfs(v), micro); };
        vfs.xCurrentTime = [](sqlite3_vfs* v, double* out) { return DefaultVfs(v)->xCurrentTime(DefaultVfs(v), out); };
        vfs.xGetLastError = [](sqlite3_vfs* v, int n, char* out) {
            return DefaultVfs(v)->xGetLastError(DefaultVfs(v), n, out);
        };
        vfs.xCurrentTimeInt64 = [](sqlite3_vfs* v, sqlite3_int64* out) {
            sqlite3_vfs* real = DefaultVfs(v);
            if (real->iVersion >= 2 && real->xCurrentTimeInt64) return real->xCurrentTimeInt64(real, out);
            double days = 0;
            const int rc = real->xCurrentTime(real, &days);
            *out = static_cast<sqlite3_int64>(days * 86400000.0);
            return rc;
        };
        return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
    }();
    return registered ? kRestoringVfs : nullptr;
}

std::string Lower(const char* s)
{
    std::string out = s ? s : "";
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

}  // namespace

bool CSchemaGuard::Install(sqlite3* db, CTreeCheck* trees)
{
    Generated.clear();
    Tables.clear();
    Refused.clear();
    Trees = trees;
    sqlite3_stmt* stmt = nullptr;
    // Hidden values 2 and 3 mark the generated columns (virtual tables have none, and their modules
    // may not be there to ask). A generated column is declared with the keyword AS, which no quoting
    // or comment can split: a table whose statement holds no "as" in any letter case (LIKE ignores
    // the case of ASCII letters) has none, and is not asked (each question prepares a statement:
    // most of the cost of opening a file of some hundred tables).
    if (sqlite3_prepare_v2(db,
                           "SELECT m.name, x.name FROM sqlite_master AS m, pragma_table_xinfo(m.name) AS x "
                           "WHERE m.type = 'table' AND m.sql NOT LIKE 'CREATE VIRTUAL%' AND m.sql LIKE '%as%' "
                           "AND x.hidden IN (2, 3)",
                           -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        Generated.emplace(Lower(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))),
                          Lower(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))));
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) return false;

    // Every table with the root pages of its tree and of its indexes.
    if (sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, rootpage FROM sqlite_master", -1, &stmt, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(stmt);
        return false;
    }
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const std::string type = Lower(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        const bool index = type == "index";
        if (type != "table" && type != "view" && !index) continue;
        STable& table = Tables[Lower(reinterpret_cast<const char*>(sqlite3_column_text(stmt, index ? 2 : 1)))];
        const int64_t root = sqlite3_column_type(stmt, 3) == SQLITE_INTEGER ? sqlite3_column_int64(stmt, 3) : 0;
        if (root > 0) table.Roots.push_back(static_cast<uint64_t>(root));
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) return false;
    // The schema's own tree was checked before the schema was read.
    for (const char* schema : {"sqlite_master", "sqlite_schema"}) Tables[schema] = STable{{1}, 1};
    return sqlite3_set_authorizer(db, &CSchemaGuard::Authorize, this) == SQLITE_OK;
}

bool CSchemaGuard::HasTable(std::string_view name) const { return Tables.count(Lower(std::string(name).c_str())) != 0; }

bool CSchemaGuard::TableIsSound(const std::string& name)
{
    if (!Trees) return true;
    auto it = Tables.find(name);
    if (it == Tables.end()) return true;  // no tree of the file: a table-valued function or the like
    STable& table = it->second;
    if (table.Verdict < 0) {
        table.Verdict = 1;
        for (uint64_t root : table.Roots)
            if (!Trees->TreeIsSound(root)) table.Verdict = 0;
        if (table.Verdict == 0) Refused.insert(name);
    }
    return table.Verdict == 1;
}

int CSchemaGuard::Authorize(void* self, int action, const char* a, const char* b, const char*, const char* accessor)
{
    if (accessor) return SQLITE_DENY;  // code of a view, trigger or common table expression
    if (action == SQLITE_READ && a) {
        auto* guard = static_cast<CSchemaGuard*>(self);
        const std::string table = Lower(a);
        if (b && !guard->Generated.empty() && guard->Generated.count({table, Lower(b)})) return SQLITE_DENY;
        if (!guard->TableIsSound(table)) return SQLITE_DENY;
    }
    return SQLITE_OK;
}

CReadOnlyDb::CReadOnlyDb(const std::string& path)
{
    if (path.empty() || path.find('\0') != std::string::npos) return;
    // A regular file whose schema tree is sound, before SQLite opens or reads anything.
    if (!Trees.Open(path) || !Trees.TreeIsSound(1)) return;
    // A header whose text alone is damaged: the file is read with its text restored.
    const char* vfs = nullptr;
    if (Trees.HeaderTextRestored() && !(vfs = RestoringVfsName())) return;
    sqlite3* db = nullptr;
    // One thread at a time uses a connection: SQLite's lock around every call (two per column
    // read) is left out.
    int rc = sqlite3_open_v2(ReadOnlyDatabaseUri(path).c_str(), &db,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, vfs);
    if (rc != SQLITE_OK || !Guard.Install(db, &Trees)) {
        sqlite3_close(db);
        return;
    }
    Db = db;
}

CReadOnlyDb::~CReadOnlyDb()
{
    if (Db) sqlite3_close(Db);
}

void CReadOnlyDb::LimitPageCache(int kib) const
{
    if (Db && kib > 0)
        sqlite3_exec(Db, ("PRAGMA cache_size=-" + std::to_string(kib)).c_str(), nullptr, nullptr, nullptr);
}

CStatement::CStatement(const CReadOnlyDb& db, const std::string& sql)
{
    if (!db.IsOpen()) return;
    if (sqlite3_prepare_v2(db.Handle(), sql.c_str(), -1, &Stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(Stmt);
        Stmt = nullptr;
    }
}

CStatement::~CStatement()
{
    if (Stmt) sqlite3_finalize(Stmt);
}

int CStatement::ColumnIndex(const char* name) const
{
    if (!Stmt) return -1;
    int n = sqlite3_column_count(Stmt);
    for (int i = 0; i < n; ++i) {
        const char* c = sqlite3_column_name(Stmt, i);
        if (c && std::strcmp(c, name) == 0) return i;
    }
    return -1;
}
