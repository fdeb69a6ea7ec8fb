#include "RawSchema.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "ByteDecoding.h"
#include "PageDecoding.h"
#include "RegularFile.h"
#include "PageColumn.h"
#include "TreeCheck.h"

namespace {

using rawbytes::BigEndian32;

// A descriptor closed on every way out.
class CFd {
public:
    explicit CFd(int fd) : Fd(fd) {}
    ~CFd()
    {
        if (Fd >= 0) ::close(Fd);
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return Fd; }

private:
    int Fd;
};

// A text value as UTF-8: the database's encoding is 1 (UTF-8), 2 (UTF-16 little-endian) or 3
// (UTF-16 big-endian); an odd last byte and lone surrogates become U+FFFD.
std::string TextOf(const uint8_t* p, size_t n, uint32_t encoding)
{
    if (encoding != 2 && encoding != 3) return std::string(reinterpret_cast<const char*>(p), n);
    std::string out;
    out.reserve(n);
    auto unit = [&](size_t i) -> uint32_t {
        return encoding == 2 ? uint32_t(p[i]) | (uint32_t(p[i + 1]) << 8) : (uint32_t(p[i]) << 8) | p[i + 1];
    };
    size_t i = 0;
    for (; i + 1 < n; i += 2) {
        uint32_t c = unit(i);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < n) {
            const uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        rawbytes::AppendUtf8(out, c);
    }
    if (i < n) rawbytes::AppendUtf8(out, 0xFFFD);
    return out;
}

// The file and its pages as the walk reads them.
struct SFile {
    int Fd = -1;
    uint32_t PageSize = 0;
    uint32_t Usable = 0;  // the page size less the reserved bytes at the end of each page
    uint64_t Pages = 0;
    uint32_t Encoding = 1;
    CPageSet Seen;  // by page number: read once already (tree and overflow pages)

    bool Take(uint64_t page) { return page != 0 && page <= Pages && !Seen.Insert(page); }
};

// The payload of a leaf cell: its local bytes, then its overflow chain as far as it holds. False
// when the chain broke off before the payload's end (payload holds what was read).
bool ReadPayload(SFile& file, const uint8_t* page, const btreepage::SCell& cell, std::vector<uint8_t>& payload)
{
    const uint64_t usable = file.Usable, at = cell.PayloadAt, local = cell.Local, total = cell.Payload;
    payload.clear();
    if (cell.End > usable) {  // the cell runs past the page: take what lies on it
        payload.assign(page + at, page + std::min<uint64_t>(usable, at + local));
        return false;
    }
    payload.assign(page + at, page + at + local);
    if (!cell.Spills) return true;
    uint64_t next = BigEndian32(page + at + local);
    std::vector<uint8_t> buf(file.PageSize);
    while (payload.size() < total) {
        if (!file.Take(next)) return false;
        if (!ReadZeroFilled(file.Fd, (next - 1) * file.PageSize, buf.data(), buf.size())) return false;
        const uint64_t here = std::min<uint64_t>(total - payload.size(), usable - 4);
        payload.insert(payload.end(), buf.begin() + 4, buf.begin() + 4 + static_cast<ptrdiff_t>(here));
        next = BigEndian32(buf.data());
    }
    return true;
}

// One schema row from a record; false when its type, name, table name or root page are not whole.
bool DecodeRow(const std::vector<uint8_t>& payload, bool whole, uint32_t encoding, SRawSchemaRow& row)
{
    const uint8_t* p = payload.data();
    const int size = static_cast<int>(std::min<size_t>(payload.size(), INT32_MAX));
    uint64_t headerSize = 0;
    int used = rawbytes::SqliteVarint(p, size, headerSize);
    if (used < 0 || headerSize > static_cast<uint64_t>(size) || headerSize < static_cast<uint64_t>(used)) return false;
    uint64_t types[5];
    int columns = 0;
    for (uint64_t pos = static_cast<uint64_t>(used); pos < headerSize && columns < 5; ++columns) {
        const int n = rawbytes::SqliteVarint(p + pos, static_cast<int>(headerSize - pos), types[columns]);
        if (n < 0 || types[columns] == 10 || types[columns] == 11) return false;
        pos += static_cast<uint64_t>(n);
    }
    if (columns < 4) return false;
    uint64_t at = headerSize;
    for (int c = 0; c < columns; ++c) {
        EValueKind kind = KIND_NONE;
        const uint64_t length = rawbytes::SerialTypeSize(types[c], kind);
        const uint64_t left = payload.size() - std::min<uint64_t>(at, payload.size());
        if (length > left && !(c == 4 && !whole)) return false;  // a cut record: only its text may be cut
        const uint8_t* v = p + std::min<uint64_t>(at, payload.size());
        const size_t have = static_cast<size_t>(std::min(length, left));
        if (c == 3) {
            row.RootPage = btreepage::IntegerValue(kind, v, have);
        } else if (kind == KIND_TEXT || kind == KIND_BLOB) {
            std::string text = TextOf(v, have, encoding);
            switch (c) {
            case 0: row.Type = std::move(text); break;
            case 1: row.Name = std::move(text); break;
            case 2: row.TableName = std::move(text); break;
            default: row.Sql = std::move(text); row.SqlCut = have < length;
            }
        }
        at += length;
    }
    return true;
}

bool EqualNames(std::string_view a, std::string_view b, bool ignoreCase)
{
    if (a.size() != b.size()) return false;
    if (!ignoreCase) return a == b;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

constexpr char kHeaderText[] = "SQLite format 3";  // with its NUL: 16 bytes

int HeaderTextDamage(const uint8_t* header)
{
    int differ = 0;
    for (size_t i = 0; i < sizeof kHeaderText; ++i) differ += header[i] != static_cast<uint8_t>(kHeaderText[i]);
    return differ;
}

// The fields SQLite fixes: the payload fractions (64, 32, 32) and the file format versions (1 for a
// rollback journal, 2 for a write-ahead log).
bool FixedFieldsHold(const uint8_t* header)
{
    return header[21] == 64 && header[22] == 32 && header[23] == 32 && (header[18] == 1 || header[18] == 2) &&
           (header[19] == 1 || header[19] == 2);
}

}  // namespace

bool HeaderTextAloneDamaged(const uint8_t* header)
{
    if (HeaderTextDamage(header) == 0 || !FixedFieldsHold(header)) return false;
    const uint32_t pageSize = btreepage::HeaderPageSize(header);
    if (pageSize == 0) return false;
    if (pageSize - header[20] < 480) return false;
    const uint32_t schemaFormat = BigEndian32(header + 44), encoding = BigEndian32(header + 56);
    if (schemaFormat < 1 || schemaFormat > 4 || encoding < 1 || encoding > 3) return false;
    for (int i = 72; i < 92; ++i)
        if (header[i] != 0) return false;
    return true;
}

bool IsSqliteHeader(const uint8_t* header)
{
    const int differ = HeaderTextDamage(header);
    if (differ == 0) return true;
    return HeaderTextAloneDamaged(header) || (FixedFieldsHold(header) && differ <= kMaxHeaderTextDamage);
}

bool CRawSchema::Read(const std::string& path)
{
    Entries.clear();
    CFd fd(OpenRegularFileFd(path));
    if (fd.Get() < 0) return false;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return false;
    uint8_t header[100];
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    if (fileSize < sizeof header || !ReadZeroFilled(fd.Get(), 0, header, sizeof header)) return false;
    if (!IsSqliteHeader(header)) return false;
    const uint32_t pageSize = btreepage::HeaderPageSize(header);
    if (pageSize == 0) return false;
    if (pageSize - header[20] < 480) return false;  // SQLite's least usable page

    SFile file;
    file.Fd = fd.Get();
    file.PageSize = pageSize;
    file.Usable = pageSize - header[20];
    file.Pages = (fileSize + pageSize - 1) / pageSize;
    file.Encoding = BigEndian32(header + 56);

    std::vector<uint8_t> page(pageSize);
    std::vector<uint8_t> payload;
    const btreepage::SPayloadSplit split(file.Usable, true);
    // Depth first, children in order, so that rows come in the tree's order; a repeated child or
    // one outside the file is passed over.
    btreepage::WalkTree(
        1, file.Pages, file.Seen,
        [&](uint64_t number, int depth, std::vector<uint64_t>& children) {
            if (!ReadZeroFilled(file.Fd, (number - 1) * pageSize, page.data(), pageSize)) return false;
            btreepage::SPageHeader h;
            if (!btreepage::ReadHeader(page.data(), pageSize, btreepage::HeaderOffset(number), h) || !h.PointersFit)
                return true;
            if (h.Type == btreepage::INTERIOR_TABLE) {
                if (depth < CTreeCheck::kMaxDepth) btreepage::AppendChildren(page.data(), pageSize, h, children);
            } else if (h.Type == btreepage::LEAF_TABLE) {
                for (uint32_t i = 0; i < h.Cells; ++i) {
                    btreepage::SCell cell;
                    const uint32_t at = btreepage::CellPointer(page.data(), h, i);
                    if (!btreepage::ReadCell<btreepage::LEAF_TABLE>(page.data(), file.Usable, split, at, cell) ||
                        cell.Payload > kMaxPayload)
                        continue;
                    const bool whole = ReadPayload(file, page.data(), cell, payload);
                    SRawSchemaRow row;
                    if (DecodeRow(payload, whole, file.Encoding, row)) Entries.push_back(std::move(row));
                }
            }
            return true;
        },
        [](uint64_t) { return true; });
    return true;
}

const SRawSchemaRow* CRawSchema::Find(std::string_view type, std::string_view name, bool ignoreCase) const
{
    for (const SRawSchemaRow& row : Entries)
        if (row.Type == type && EqualNames(row.Name, name, ignoreCase)) return &row;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// CREATE TABLE texts
// ---------------------------------------------------------------------------------------------

namespace {

struct SToken {
    enum EKind { WORD, QUOTED, NUMBER, PUNCT, END, BAD } Kind = END;
    std::string_view Text;  // as written (quotes included)
    size_t Begin = 0, End = 0;
};

bool IsWordByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c >= 0x80;
}

class CSqlTokens {
public:
    explicit CSqlTokens(std::string_view sql) : Sql(sql) {}

    SToken Next()
    {
        SkipSpace();
        SToken t;
        t.Begin = Pos;
        if (Pos >= Sql.size()) return Finish(t, SToken::END);
        const unsigned char c = static_cast<unsigned char>(Sql[Pos]);
        if (c == '"' || c == '`' || c == '\'' || c == '[') {
            const char close = c == '[' ? ']' : static_cast<char>(c);
            for (size_t i = Pos + 1; i < Sql.size(); ++i) {
                if (Sql[i] != close) continue;
                if (close != ']' && i + 1 < Sql.size() && Sql[i + 1] == close) {
                    ++i;  // a doubled quote stands for itself
                    continue;
                }
                Pos = i + 1;
                return Finish(t, SToken::QUOTED);
            }
            Pos = Sql.size();
            return Finish(t, SToken::BAD);  // an unclosed quote: the text was cut
        }
        if (c >= '0' && c <= '9') {
            while (Pos < Sql.size() && (IsWordByte(static_cast<unsigned char>(Sql[Pos])) || Sql[Pos] == '.')) ++Pos;
            return Finish(t, SToken::NUMBER);
        }
        if (IsWordByte(c)) {
            while (Pos < Sql.size() && IsWordByte(static_cast<unsigned char>(Sql[Pos]))) ++Pos;
            return Finish(t, SToken::WORD);
        }
        ++Pos;
        return Finish(t, SToken::PUNCT);
    }

private:
    SToken Finish(SToken& t, SToken::EKind kind)
    {
        t.Kind = kind;
        t.End = Pos;
        t.Text = Sql.substr(t.Begin, t.End - t.Begin);
        return t;
    }
    void SkipSpace()
    {
        while (Pos < Sql.size()) {
            const char c = Sql[Pos];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++Pos;
            } else if (c == '-' && Pos + 1 < Sql.size() && Sql[Pos + 1] == '-') {
                const size_t end = Sql.find('\n', Pos);
                Pos = end == std::string_view::npos ? Sql.size() : end + 1;
            } else if (c == '/' && Pos + 1 < Sql.size() && Sql[Pos + 1] == '*') {
                const size_t end = Sql.find("*/", Pos + 2);
                // A comment left open runs to the end of the text, as SQLite reads it.
                Pos = end == std::string_view::npos ? Sql.size() : end + 2;
            } else {
                return;
            }
        }
    }

    std::string_view Sql;
    size_t Pos = 0;
};

bool Is(const SToken& t, std::string_view word) { return t.Kind == SToken::WORD && EqualNames(t.Text, word, true); }
bool IsPunct(const SToken& t, char c) { return t.Kind == SToken::PUNCT && t.Text.size() == 1 && t.Text[0] == c; }
bool IsName(const SToken& t) { return t.Kind == SToken::WORD || t.Kind == SToken::QUOTED; }

// The name a token stands for: a quoted one without its quotes, doubled quotes made single.
std::string NameOf(const SToken& t)
{
    if (t.Kind != SToken::QUOTED) return std::string(t.Text);
    const char close = t.Text[0] == '[' ? ']' : t.Text[0];
    std::string out;
    for (size_t i = 1; i + 1 < t.Text.size(); ++i) {
        out += t.Text[i];
        if (close != ']' && t.Text[i] == close) ++i;
    }
    return out;
}

// Words that begin a column's constraints (and so end its type), and words that begin the table's
// constraints in place of a column.
bool EndsType(const SToken& t)
{
    for (const char* w : {"CONSTRAINT", "PRIMARY", "NOT", "NULL", "UNIQUE", "CHECK", "DEFAULT", "COLLATE", "REFERENCES",
                          "GENERATED", "AS"})
        if (Is(t, w)) return true;
    return false;
}
bool BeginsTableConstraint(const SToken& t)
{
    for (const char* w : {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"})
        if (Is(t, w)) return true;
    return false;
}

}  // namespace

bool ParseCreateTable(std::string_view sql, std::vector<SDeclaredColumn>& columns, bool* withoutRowid)
{
    columns.clear();
    if (withoutRowid) *withoutRowid = false;
    auto fail = [&] {
        columns.clear();
        return false;
    };
    CSqlTokens tokens(sql);
    SToken t = tokens.Next();
    if (!Is(t, "CREATE")) return fail();
    t = tokens.Next();
    if (Is(t, "TEMP") || Is(t, "TEMPORARY")) t = tokens.Next();
    if (!Is(t, "TABLE")) return fail();
    t = tokens.Next();
    if (Is(t, "IF")) {
        if (!Is(tokens.Next(), "NOT") || !Is(tokens.Next(), "EXISTS")) return fail();
        t = tokens.Next();
    }
    if (!IsName(t)) return fail();
    t = tokens.Next();
    if (IsPunct(t, '.')) {  // schema.table
        if (!IsName(tokens.Next())) return fail();
        t = tokens.Next();
    }
    if (!IsPunct(t, '(')) return fail();  // CREATE TABLE ... AS SELECT has no columns to read

    bool tableConstraints = false;
    for (;;) {
        t = tokens.Next();
        if (!tableConstraints && BeginsTableConstraint(t)) tableConstraints = true;
        SDeclaredColumn column;
        if (!tableConstraints) {
            if (!IsName(t)) return fail();
            column.Name = NameOf(t);
            t = tokens.Next();
            // The type: names up to a constraint, with a size in parentheses after them.
            size_t typeBegin = 0, typeEnd = 0;
            while (IsName(t) && !EndsType(t)) {
                if (typeEnd == 0) typeBegin = t.Begin;
                typeEnd = t.End;
                t = tokens.Next();
            }
            if (typeEnd != 0 && IsPunct(t, '(')) {
                for (t = tokens.Next(); !IsPunct(t, ')'); t = tokens.Next())
                    if (t.Kind == SToken::END || t.Kind == SToken::BAD || IsPunct(t, '(')) return fail();
                typeEnd = t.End;
                t = tokens.Next();
            }
            if (typeEnd != 0) column.Type = std::string(sql.substr(typeBegin, typeEnd - typeBegin));
        }
        // The rest of the item (constraints, their expressions in parentheses) up to its comma or
        // the closing parenthesis.
        int depth = 0;
        for (;; t = tokens.Next()) {
            if (t.Kind == SToken::END || t.Kind == SToken::BAD) return fail();
            if (depth == 0 && (IsPunct(t, ',') || IsPunct(t, ')'))) break;
            if (depth == 0 && !tableConstraints && (Is(t, "GENERATED") || Is(t, "AS"))) return fail();
            if (IsPunct(t, '(')) ++depth;
            if (IsPunct(t, ')')) --depth;
        }
        if (!tableConstraints) {
            for (const SDeclaredColumn& c : columns)
                if (EqualNames(c.Name, column.Name, true)) return fail();
            columns.push_back(std::move(column));
        }
        if (IsPunct(t, ')')) break;
    }
    if (columns.empty()) return fail();
    // The table's options, then the end of the text.
    for (t = tokens.Next(); t.Kind != SToken::END; t = tokens.Next()) {
        if (Is(t, "WITHOUT")) {
            if (!Is(tokens.Next(), "ROWID")) return fail();
            if (withoutRowid) *withoutRowid = true;
        } else if (!Is(t, "STRICT") && !IsPunct(t, ',') && !IsPunct(t, ';')) {
            return fail();
        }
    }
    return true;
}
