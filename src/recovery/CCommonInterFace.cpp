#include "CCommonInterFace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "CHelpers.h"
#include "ReadOnlyDb.h"

namespace {

// SQLite never has more pages than this.
constexpr uint64_t kMaxPageCount = 0xFFFFFFFEull;

uint32_t Be16(const uint8_t* p) { return (static_cast<uint32_t>(p[0]) << 8) | p[1]; }

uint32_t Be32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

bool IsValidPageSize(uint64_t size) { return size >= 512 && size <= 65536 && (size & (size - 1)) == 0; }

bool IsLeafType(int t) { return t == 13 || t == 10; }
bool IsInteriorType(int t) { return t == 5 || t == 2; }

}  // namespace

CCommonInterFace::~CCommonInterFace() { Reset(); }

// ---------------------------------------------------------------------------------------------
// Raw reading
// ---------------------------------------------------------------------------------------------

void CCommonInterFace::Reset()
{
    CloseFile();
    PageBuffer.clear();
    PageBuffer.shrink_to_fit();
    Rows.RemoveAll();
    Columns.RemoveAll();
    ColumnByIndex.clear();
    RuleByIndex.clear();
    TableHasRules = false;
    ColumnKinds.clear();
    ColumnSizes.clear();
    ColumnCount = 0;
    PageSize = 0;
    PageCount = 0;
    TextEncoding = 0;
}

void CCommonInterFace::CloseFile() { File.reset(); }

bool CCommonInterFace::ReadAt(uint64_t offset, void* buffer, size_t length)
{
    if (!File) return false;
    int fd = fileno(File.get());
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool CCommonInterFace::OpenFile(const std::string& path)
{
    if (File || path.empty()) return false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    File.reset(f);
    struct stat st {};
    uint8_t header[100] = {0};
    if (::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || !ReadAt(0, header, sizeof header)) {
        CloseFile();
        return false;
    }
    uint64_t pageSize = Be16(header + 16);
    if (pageSize == 1) pageSize = 65536;
    if (!IsValidPageSize(pageSize)) {
        CloseFile();
        return false;
    }
    PageSize = pageSize;
    PageBuffer.clear();
    TextEncoding = Be32(header + 56);
    uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    PageCount = fileSize / PageSize;
    if (PageCount > kMaxPageCount) PageCount = kMaxPageCount;
    return true;
}

bool CCommonInterFace::ReadPage(uint64_t page)
{
    if (!File || PageSize == 0) return false;
    PageBuffer.assign(PageSize, 0);
    if (page == 0 || page > kMaxPageCount) return false;
    uint64_t start = (page - 1) * PageSize;
    int fd = fileno(File.get());
    size_t done = 0;
    while (done < PageSize) {
        ssize_t n = ::pread(fd, PageBuffer.data() + done, PageSize - done, static_cast<off_t>(start + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (done == PageSize) return true;
    std::memset(PageBuffer.data() + done, 0, PageSize - done);
    return false;
}

int CCommonInterFace::GetPageType(uint64_t page)
{
    if (!File || page == 0 || page > PageCount) return 0;
    uint8_t header[12];
    if (!ReadAt((page - 1) * PageSize, header, sizeof header)) return 0;
    return header[0];
}

bool CCommonInterFace::GetLeafPages(uint64_t page, std::vector<uint64_t>& leaves, std::vector<uint64_t>* lost)
{
    if (!File || PageSize == 0) return false;
    if (IsLeafType(GetPageType(page))) {
        leaves.push_back(page);
        return true;
    }
    if (page == 0 || page > PageCount) return false;

    std::unordered_set<uint64_t> visited;
    std::vector<uint8_t> buf(PageSize);
    // The children of one interior page, in order (cells, then the right-most child).
    auto childrenOf = [&](uint64_t p, std::vector<uint64_t>& out) -> bool {
        if (!ReadAt((p - 1) * PageSize, buf.data(), PageSize)) return false;
        uint32_t cells = Be16(buf.data() + 3);
        uint64_t rightMost = Be32(buf.data() + 8);
        if (12 + 2 * static_cast<uint64_t>(cells) <= PageSize) {
            for (uint32_t i = 0; i < cells; ++i) {
                uint32_t ptr = Be16(buf.data() + 12 + 2 * i);
                if (static_cast<uint64_t>(ptr) + 4 > PageSize) continue;  // past the page
                out.push_back(Be32(buf.data() + ptr));
            }
        }
        if (rightMost != 0) out.push_back(rightMost);
        return true;
    };

    struct Frame {
        std::vector<uint64_t> Children;
        size_t Next = 0;
    };
    std::vector<Frame> stack(1);
    visited.insert(page);
    if (!childrenOf(page, stack.back().Children)) return false;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.Next >= top.Children.size()) {
            stack.pop_back();
            continue;
        }
        uint64_t child = top.Children[top.Next++];
        if (child == 0 || child > PageCount || !visited.insert(child).second) continue;
        int t = GetPageType(child);
        if (IsLeafType(t)) {
            leaves.push_back(child);
        } else if (IsInteriorType(t)) {
            Frame f;
            if (stack.size() < kMaxTreeDepth && childrenOf(child, f.Children)) stack.push_back(std::move(f));
        } else if (lost) {
            lost->push_back(child);
        }
    }
    return true;
}

bool CCommonInterFace::GetCellPointers(uint64_t page, std::vector<uint64_t>& offsets)
{
    if (!File || page == 0 || page > PageCount) return false;
    uint8_t header[8];
    uint64_t start = (page - 1) * PageSize;
    if (!ReadAt(start, header, sizeof header)) return false;
    uint32_t cells = Be16(header + 3);
    uint64_t arrayBytes = 2 * static_cast<uint64_t>(cells);
    std::vector<uint8_t> array(arrayBytes);
    if (8 + arrayBytes > PageSize || (cells > 0 && !ReadAt(start + 8, array.data(), arrayBytes))) {
        offsets.clear();
        return false;
    }
    for (uint32_t i = 0; i < cells; ++i) {
        uint64_t ptr = Be16(array.data() + 2 * i);
        if (ptr < PageSize) offsets.push_back(ptr);
    }
    return true;
}

int CCommonInterFace::GetFileVarint(uint64_t& value)
{
    if (!File) return -1;
    value = 0;
    for (int i = 0; i < 9; ++i) {
        int c = std::fgetc(File.get());
        if (c == EOF) return -1;
        if (i == 8) {
            value = (value << 8) | static_cast<uint64_t>(c);
            return 9;
        }
        value = (value << 7) | static_cast<uint64_t>(c & 0x7F);
        if (!(c & 0x80)) return i + 1;
    }
    return -1;
}

int CCommonInterFace::GetProtobufVarint(const uint8_t* data, int size, uint64_t& value)
{
    if (size <= 0) return -1;
    uint64_t v = 0;
    int n = size < 9 ? size : 9;
    for (int i = 0; i < n; ++i) {
        uint8_t b = data[i];
        v |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) {
            value = v;
            int used = i + 1;
            if (v > static_cast<uint64_t>(size - used)) return -1;
            return used;
        }
    }
    value = v;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// SQL
// ---------------------------------------------------------------------------------------------

int64_t CCommonInterFace::GetTableRootPage(const std::string& path, const std::string& table)
{
    CReadOnlyDb db(path);
    if (!db.IsOpen()) return -1;
    CStatement stmt(db, "SELECT rootpage FROM sqlite_master WHERE type='table' AND name=?1");
    if (!stmt.IsReady()) return -1;
    sqlite3_bind_text(stmt.Handle(), 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    int64_t root = 0;
    while (stmt.Step()) {
        if (sqlite3_column_type(stmt.Handle(), 0) == SQLITE_INTEGER) root = sqlite3_column_int64(stmt.Handle(), 0);
    }
    return root;
}

int CCommonInterFace::GetTableList(const std::string& path, CRecordList<STableInfo>& list)
{
    list.RemoveAll();
    CReadOnlyDb db(path);
    if (!db.IsOpen()) return -1;
    CStatement stmt(db, "SELECT name,rootpage FROM sqlite_master WHERE type='table' ORDER BY rootpage");
    if (!stmt.IsReady()) return -1;
    int nameCol = stmt.ColumnIndex("name");
    int rootCol = stmt.ColumnIndex("rootpage");
    while (stmt.Step()) {
        auto* info = new STableInfo();
        const unsigned char* name = sqlite3_column_text(stmt.Handle(), nameCol);
        if (name) info->Name = reinterpret_cast<const char*>(name);
        if (sqlite3_column_type(stmt.Handle(), rootCol) == SQLITE_INTEGER)
            info->RootPage = sqlite3_column_int64(stmt.Handle(), rootCol);
        if (info->Name.empty()) delete info;
        else list.AddTail(info);
    }
    return list.Count;
}

int CCommonInterFace::GetTableColumns(const std::string& path, const std::string& table)
{
    Columns.RemoveAll();
    ColumnByIndex.clear();
    CReadOnlyDb db(path);
    if (!db.IsOpen()) return -1;
    CStatement stmt(db, "PRAGMA table_info(" + QuoteIdentifier(table) + ")");
    if (!stmt.IsReady()) return -1;
    int nameCol = stmt.ColumnIndex("name");
    int typeCol = stmt.ColumnIndex("type");
    while (stmt.Step()) {
        auto* def = Columns.AddTail(new SColumnDef());
        const unsigned char* name = nameCol >= 0 ? sqlite3_column_text(stmt.Handle(), nameCol) : nullptr;
        const unsigned char* type = typeCol >= 0 ? sqlite3_column_text(stmt.Handle(), typeCol) : nullptr;
        if (name) def->Name = reinterpret_cast<const char*>(name);
        if (type) def->Type = reinterpret_cast<const char*>(type);
        ColumnByIndex.push_back(def);
    }
    return Columns.Count;
}

int64_t CCommonInterFace::GetRecordCount(const std::string& path, const std::string& table, const std::string& clause)
{
    CReadOnlyDb db(path);
    if (!db.IsOpen()) return 0;
    CStatement stmt(db, "select count(*) from " + QuoteIdentifier(table) + " " + clause);
    if (!stmt.IsReady() || !stmt.Step()) return 0;
    if (sqlite3_column_type(stmt.Handle(), 0) != SQLITE_INTEGER) return 0;
    return sqlite3_column_int64(stmt.Handle(), 0);
}

int CCommonInterFace::GetColumnIndex(const std::string& name) const
{
    int i = 0;
    for (const SColumnDef* c = Columns.GetHead(); c; c = c->Next, ++i)
        if (c->Name == name) return i;
    return -1;
}

int CCommonInterFace::GetColumnData(sqlite3_stmt* stmt, int column, std::string& out, bool asText)
{
    out.clear();
    int type = sqlite3_column_type(stmt, column);
    if (type != SQLITE_TEXT && type != SQLITE_BLOB) return -1;
    const void* data = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(stmt, column))
                                           : sqlite3_column_blob(stmt, column);
    int n = sqlite3_column_bytes(stmt, column);
    if (!data) return !asText && n == 0 ? 0 : -1;  // the library gives no pointer for an empty value
    const char* bytes = static_cast<const char*>(data);
    if (asText) {
        if (n <= 0) return -1;
        out.assign(bytes, strnlen(bytes, static_cast<size_t>(n)));
        return n;
    }
    out.assign(bytes, static_cast<size_t>(n > 0 ? n : 0));
    return n;
}
