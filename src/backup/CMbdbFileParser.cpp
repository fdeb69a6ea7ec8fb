#include "CMbdbFileParser.h"

#include <sqlite3.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "ByteDecoding.h"
#include "KeyedArchive.h"
#include "ReadOnlyDb.h"
#include "RegularFile.h"
#include "StringExtensions.h"

namespace {

constexpr size_t kFixedBlock = 40;
// The most bytes one record takes: five strings, the fixed block, 255 pairs of property strings,
// each string a length of two bytes and up to 65,535 bytes.
constexpr size_t kMaxMbdbRecord = (5 + 2 * 255) * (2 + size_t(0xFFFF)) + kFixedBlock;
// The bytes "Manifest.mbdb" is read in at most: the largest record and 32 MB more.
constexpr size_t kMbdbWindow = kMaxMbdbRecord + (size_t(32) << 20);
// A record of five empty strings and a fixed block of zeros: what a run of zero bytes reads as.
constexpr size_t kZeroRecord = 5 * 2 + kFixedBlock;
// The bytes of a "Manifest.mbdb" whose entries tell whether it can be loaded at all, and the rows
// of a "Manifest.db" that tell it.
constexpr size_t kProbeBytes = size_t(256) << 10;
constexpr int kProbeRows = 64;

// Whether the length-prefixed string at offset lies wholly inside the buffer.
bool MbdbStringFits(const unsigned char* buffer, size_t offset, size_t size)
{
    if (offset > size || size - offset < 2) return false;
    if (buffer[offset] == 0xFF && buffer[offset + 1] == 0xFF) return true;
    return size - offset - 2 >= rawbytes::BigEndian16(buffer + offset);
}

}  // namespace

CMbdbFileParser::~CMbdbFileParser() { Clear(); }

void CMbdbFileParser::Clear()
{
    for (auto& list : Lists) list.clear();
    WxAccounts.RemoveAll();
    for (CMBDBItem* item : AllItems) delete item;
    AllItems.clear();
    EntriesRead = 0;
    Damaged = false;
}

bool CMbdbFileParser::LoadManifest(const char* manifestPath, const char* backupFolder, int iosMajor)
{
    BackUpPath = backupFolder ? backupFolder : "";
    Version = iosMajor;
    EntriesRead = 0;
    Damaged = false;
    if (!manifestPath) return false;

    // Only a regular file is opened (a FIFO would make the open wait for ever).
    FilePtr file = OpenRegularFile(manifestPath);
    if (!file) return false;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return false;
    const long end = std::ftell(file.get());
    if (end <= 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return false;
    const size_t size = static_cast<size_t>(end);

    unsigned char head[16] = {0};
    const size_t headLength = std::fread(head, 1, sizeof head, file.get());
    if (headLength >= 6 && std::memcmp(head, "mbdb\x05\x00", 6) == 0) {
        if (std::fseek(file.get(), 0, SEEK_SET) != 0) return false;
        return ReadMbdbStream(file.get(), size) && !(Damaged && EntriesRead == 0);
    }
    if (headLength >= 15 && std::memcmp(head, "SQLite format 3", 15) == 0) {
        file.reset();
        return ParseManifestDb(manifestPath) && !(Damaged && EntriesRead == 0);
    }
    return false;
}

bool ManifestLooksReadable(const char* manifestPath)
{
    if (!manifestPath) return false;
    FilePtr file = OpenRegularFile(manifestPath);
    if (!file) return false;
    std::vector<unsigned char> head(kProbeBytes);
    const size_t length = std::fread(head.data(), 1, head.size(), file.get());
    if (length >= 6 && std::memcmp(head.data(), "mbdb\x05\x00", 6) == 0) {
        CMbdbFileParser parser;
        parser.TraceItems = false;
        parser.ParseMbdbFile(head.data(), length);
        // Bytes cut off by the end of what was read here are not yet damage.
        const bool wholeFile = std::fgetc(file.get()) == EOF;
        return parser.EntriesRead > 0 || !parser.Damaged || !wholeFile;
    }
    if (length >= 15 && std::memcmp(head.data(), "SQLite format 3", 15) == 0) {
        file.reset();
        CReadOnlyDb db(manifestPath);
        if (!db.IsOpen()) return false;
        CStatement query(db, "select fileID,domain,relativePath,file from 'Files' limit " + std::to_string(kProbeRows));
        if (!query.IsReady()) return false;
        while (query.Step()) {
        }
        return query.Done();
    }
    return false;
}

namespace {

// The category (1..9) whose folder holds the device path, 0 for none; 6 stands for the calendar
// folder, which belongs to categories 6 and 7.
int CategoryOf(const std::string& path)
{
    static const struct {
        const char* Prefix;
        size_t Length;
        int Category;
    } kPrefixes[] = {
#define P(s, c) {s, sizeof(s) - 1, c}
        P("/var/mobile/Library/SMS/", 1),
        P("/var/mobile/Library/AddressBook/", 2),
        P("/var/mobile/Library/CallHistoryDB/", 3),
        P("/var/wireless/Library/CallHistory/", 3),
        P("/var/mobile/Library/Notes/", 4),
        P("/var/mobile/Applications/group.com.apple.notes/", 4),
        P("/var/mobile/Library/Safari/", 5),
        P("/var/mobile/Library/Calendar/", 6),
        P("/var/mobile/Media/", 8),
        P("/var/mobile/Applications/com.tencent.xin/", 9),
#undef P
    };
    if (path.size() < 14 || path.compare(0, 5, "/var/") != 0) return 0;  // every prefix begins so
    for (const auto& row : kPrefixes)
        if (path.compare(0, row.Length, row.Prefix) == 0) return row.Category;
    return 0;
}

}  // namespace

void CMbdbFileParser::AddToCategory(CMBDBItem* item)
{
    if (item) AddToCategory(item, CategoryOf(item->DevicePath));
}

void CMbdbFileParser::AddToCategory(CMBDBItem* item, int category)
{
    if (category < 1 || category > 9) return;
    Lists[category - 1].push_back(item);
    if (category == 6) Lists[6].push_back(item);  // the reminders read the calendar folder too
}

bool CMbdbFileParser::GetBackUpFileName(int category, const char* devicePath, char* out)
{
    if (!out || !devicePath || category < 1 || category > 9) return false;
    for (const CMBDBItem* item : Lists[category - 1]) {
        if (!item || item->DevicePath.empty() || item->DevicePath != devicePath) continue;
        std::snprintf(out, 260, "%s", StoredNameOf(*item).c_str());
        return true;
    }
    return false;
}

std::string CMbdbFileParser::StoredNameOf(const CMBDBItem& item) const
{
    const std::string& id = item.FileID;
    return Version < 10 ? id : id.substr(0, 2) + "/" + id;
}

std::list<CMBDBItem*>* CMbdbFileParser::GetFileList(int category)
{
    if (category < 1 || category > 9) return nullptr;
    return &Lists[category - 1];
}

std::string CMbdbFileParser::ReadMbdbString(const unsigned char* buffer, size_t& offset, size_t size)
{
    if (offset > size || size - offset < 2) return {};
    if (buffer[offset] == 0xFF && buffer[offset + 1] == 0xFF) {
        offset += 2;
        return {};
    }
    const size_t length = rawbytes::BigEndian16(buffer + offset);
    offset += 2;
    if (length == 0 || size - offset < length) return {};
    std::string s(reinterpret_cast<const char*>(buffer + offset), length);
    offset += length;
    return s;
}

namespace {

// The bytes of the records at bytes (of length bytes) that are wholly zero: each one five empty
// strings and a fixed block of zeros (a file size of 0), which give no item. Runs of them are what
// a hole in the file reads as; they are passed over here rather than read one by one.
size_t ZeroRecordsAt(const unsigned char* bytes, size_t length)
{
    size_t zeros = 0;
    uint64_t word = 0;
    while (length - zeros >= sizeof word && (std::memcpy(&word, bytes + zeros, sizeof word), word == 0))
        zeros += sizeof word;
    while (zeros < length && bytes[zeros] == 0) ++zeros;
    return zeros / kZeroRecord * kZeroRecord;
}

}  // namespace

bool CMbdbFileParser::ParseMbdbFile(const unsigned char* buffer, size_t size)
{
    size_t offset = 6;
    while (offset < size) {
        offset += ZeroRecordsAt(buffer + offset, size - offset);
        if (offset >= size || !ParseMbdbRecord(buffer, offset, size, 0, size)) break;
    }
    return true;
}

bool CMbdbFileParser::ReadMbdbStream(FILE* file, uint64_t size)
{
    // The window holds the record being read whole (or the rest of the file), so every record is
    // read exactly as from the whole file in memory; it is refilled once less than the largest
    // record is left in it, every kMbdbWindow - kMaxMbdbRecord bytes or so.
    std::vector<unsigned char> window;
    try {
        window.resize(static_cast<size_t>(std::min<uint64_t>(size, kMbdbWindow)));
    } catch (const std::bad_alloc&) {
        return false;
    }
    size_t filled = std::fread(window.data(), 1, window.size(), file);
    bool ended = filled < window.size();
    uint64_t base = 0;  // the file offset of window[0]
    size_t offset = 6;
    while (true) {
        offset += ZeroRecordsAt(window.data() + offset, filled - offset);
        if (!ended && filled - offset < kMaxMbdbRecord) {
            size_t kept = filled - offset;
            std::memmove(window.data(), window.data() + offset, kept);
            base += offset;
            offset = 0;
            // A hole of the file ahead, behind kept bytes that are all zero (less than a record of
            // zeros), is passed over a whole record of zeros at a time without reading it.
            const uint64_t at = base + kept;  // where the file is read on
            const bool zero = std::all_of(window.data(), window.data() + kept, [](unsigned char c) { return c == 0; });
            const uint64_t data = zero ? DataFrom(fileno(file), at, std::max<uint64_t>(size, at)) : at;
            if (data > at) {
                const uint64_t zeros = kept + (data - at);
                base += zeros / kZeroRecord * kZeroRecord;
                kept = static_cast<size_t>(zeros % kZeroRecord);
                std::memset(window.data(), 0, kept);
                if (fseeko(file, static_cast<off_t>(data), SEEK_SET) != 0) return true;
            }
            const size_t more = std::fread(window.data() + kept, 1, window.size() - kept, file);
            filled = kept + more;
            ended = more < window.size() - kept;
            continue;
        }
        if (offset >= filled || !ParseMbdbRecord(window.data(), offset, filled, base, size)) break;
    }
    return true;
}

bool CMbdbFileParser::ParseMbdbRecord(const unsigned char* buffer, size_t& offset, size_t size, uint64_t base,
                                      uint64_t total)
{
    // A record the buffer ends inside ends the manifest as damaged, without an item.
    auto cut = [this] {
        Damaged = true;
        return false;
    };
    std::string domain, relativePath;
    if (!MbdbStringFits(buffer, offset, size)) return cut();
    domain = ReadMbdbString(buffer, offset, size);
    if (!MbdbStringFits(buffer, offset, size)) return cut();
    relativePath = ReadMbdbString(buffer, offset, size);
    for (int i = 0; i < 3; ++i) {  // link target, data hash, key
        if (!MbdbStringFits(buffer, offset, size)) return cut();
        ReadMbdbString(buffer, offset, size);
    }
    if (size - offset < kFixedBlock) return cut();
    const unsigned char* block = buffer + offset;
    const int32_t first = static_cast<int32_t>(rawbytes::BigEndian(block + 18, 4));
    const int32_t second = static_cast<int32_t>(rawbytes::BigEndian(block + 22, 4));
    const int32_t third = static_cast<int32_t>(rawbytes::BigEndian(block + 26, 4));
    const int64_t fileSize = static_cast<int64_t>(rawbytes::BigEndian(block + 30, 8));
    const unsigned properties = block[39];
    offset += kFixedBlock;
    for (unsigned i = 0; i < 2 * properties; ++i) {
        if (!MbdbStringFits(buffer, offset, size)) return cut();
        ReadMbdbString(buffer, offset, size);
    }
    ++EntriesRead;

    if ((domain.empty() && relativePath.empty()) || fileSize == 0) return true;
    auto* item = new CMBDBItem(std::move(domain), std::move(relativePath), fileSize, first, second, third);
    AllItems.push_back(item);
    AddToCategory(item);
    if (TraceItems)
        std::printf("offset=%d(%d) path:%s-%s  SHA1=%s\n", static_cast<int>(base + offset), static_cast<int>(total),
                    item->Domain.c_str(), item->RelativePath.c_str(), item->FileID.c_str());
    return true;
}

bool GetColumnText(sqlite3_stmt* stmt, int column, std::string& out)
{
    if (sqlite3_column_type(stmt, column) != SQLITE_TEXT) return false;
    const unsigned char* text = sqlite3_column_text(stmt, column);
    if (!text) return false;
    out.assign(reinterpret_cast<const char*>(text));  // as a C string: up to a NUL inside the text
    return true;
}

bool ParseFileBlob(const void* bytes, int length, int64_t& size, int64_t& mtime, int64_t& atime, int64_t& ctime)
{
    if (!bytes || length <= 0) return false;
    static const char* const kKeys[] = {"Size", "LastModified", "LastStatusChange", "Birth"};
    int64_t values[4] = {0, 0, 0, 0};
    bool found[4] = {false, false, false, false};
    if (CKeyedArchive::ReadObjectIntegers(bytes, static_cast<size_t>(length), 1, kKeys, 4, values, found)) {
        size = found[0] ? values[0] : 0;
        // Times are kept as 32-bit values, sign-extended.
        mtime = found[1] ? static_cast<int32_t>(values[1]) : 0;
        atime = found[2] ? static_cast<int32_t>(values[2]) : 0;
        ctime = found[3] ? static_cast<int32_t>(values[3]) : 0;
        return true;
    }
    CKeyedArchive archive;
    if (!archive.LoadBytes(bytes, static_cast<size_t>(length))) return false;
    plist_t attributes = archive.Object(1);
    if (!PLIST_IS_DICT(attributes)) return false;
    auto number = [&](const char* key) {
        int64_t v = 0;
        CKeyedArchive::GetInt(CKeyedArchive::DictItem(attributes, key), v);
        return v;
    };
    size = number("Size");
    // Times are kept as 32-bit values, sign-extended.
    mtime = static_cast<int32_t>(number("LastModified"));
    atime = static_cast<int32_t>(number("LastStatusChange"));
    ctime = static_cast<int32_t>(number("Birth"));
    return true;
}

bool CMbdbFileParser::ParseManifestDb(const char* manifestPath)
{
    // Read-only and immutable, with the schema guard and the tree check: a "Files" tree whose
    // interior pages repeat children (or point back up) is not read by SQL at all.
    CReadOnlyDb db(manifestPath ? manifestPath : "");
    if (!db.IsOpen()) return false;
    // Mapping the file spares a copy of every page read; the rows are read in table order and put in
    // "fileID" order below, which is much faster than walking the fileID index.
    sqlite3_exec(db.Handle(), "PRAGMA mmap_size=1073741824", nullptr, nullptr, nullptr);
    CStatement query(db, "select fileID,domain,relativePath,file from 'Files'");
    if (!query.IsReady()) return false;
    sqlite3_stmt* stmt = query.Handle();

    // Columns by the names SQLite reports for the result.
    int idColumn = -1, domainColumn = -1, pathColumn = -1, fileColumn = -1;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const char* name = sqlite3_column_name(stmt, i);
        if (!name) continue;
        if (std::strcmp(name, "fileID") == 0) idColumn = i;
        else if (std::strcmp(name, "domain") == 0) domainColumn = i;
        else if (std::strcmp(name, "relativePath") == 0) pathColumn = i;
        else if (std::strcmp(name, "file") == 0) fileColumn = i;
    }

    // Accepted rows: the item, its category, and its "fileID" as the sort key (the first eight
    // bytes packed big-endian, so that comparing numbers compares bytes; the rest on a tie).
    struct SRow {
        uint64_t Prefix;
        uint32_t Index;
        int Category;
        CMBDBItem* Item;
    };
    std::vector<SRow> accepted;
    std::vector<std::string> ids;
    std::string fileId, domain, relativePath;
    while (query.Step()) {
        ++EntriesRead;
        fileId.clear();
        domain.clear();
        relativePath.clear();
        int64_t size = 0, mtime = 0, atime = 0, ctime = 0;
        if (idColumn >= 0) GetColumnText(stmt, idColumn, fileId);
        if (domainColumn >= 0) GetColumnText(stmt, domainColumn, domain);
        if (pathColumn >= 0) GetColumnText(stmt, pathColumn, relativePath);
        // The item's file ID is computed from domain and path; a row whose own ID is not one is
        // damaged or forged and is left out.
        if (!MyExtensions::IsHexDigits(fileId, 40) || domain.empty() || relativePath.empty()) continue;
        if (fileColumn >= 0 && sqlite3_column_type(stmt, fileColumn) == SQLITE_BLOB) {
            const void* blob = sqlite3_column_blob(stmt, fileColumn);
            const int length = sqlite3_column_bytes(stmt, fileColumn);
            if (blob) ParseFileBlob(blob, length, size, mtime, atime, ctime);
        }
        if (size == 0) continue;
        auto* item = new CMBDBItem(domain, relativePath, size, static_cast<int32_t>(mtime), static_cast<int32_t>(atime),
                                   static_cast<int32_t>(ctime));
        if (item->DevicePath.empty()) {
            delete item;
            continue;
        }
        accepted.push_back(SRow{rawbytes::BigEndian(fileId.data(), 8), static_cast<uint32_t>(ids.size()),
                                CategoryOf(item->DevicePath), item});
        ids.push_back(fileId);
    }
    if (!query.Done()) Damaged = true;  // a row that cannot be read ends the rows

    // Items go into the lists in ascending "fileID" order (byte order, as SQLite's BINARY collation).
    std::sort(accepted.begin(), accepted.end(), [&ids](const SRow& a, const SRow& b) {
        if (a.Prefix != b.Prefix) return a.Prefix < b.Prefix;
        const int order = ids[a.Index].compare(ids[b.Index]);
        return order != 0 ? order < 0 : a.Index < b.Index;
    });
    for (const SRow& row : accepted) {
        AllItems.push_back(row.Item);
        AddToCategory(row.Item, row.Category);
    }
    return true;
}
