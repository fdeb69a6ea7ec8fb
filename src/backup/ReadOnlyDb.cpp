#include "ReadOnlyDb.h"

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

CReadOnlyDb::CReadOnlyDb(const std::string& path)
{
    if (path.empty() || path.find('\0') != std::string::npos) return;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(ReadOnlyDatabaseUri(path).c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close(db);
        return;
    }
    Db = db;
}

CReadOnlyDb::~CReadOnlyDb()
{
    if (Db) sqlite3_close(Db);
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
