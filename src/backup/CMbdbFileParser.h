#pragma once
// The loaded manifest of one backup: every backed-up file as a CMBDBItem, the same items sorted
// into nine category lists by device path, and the WeChat accounts of the backup.
//
// Calling order: Clear, LoadManifest, then any number of lookups; Clear again before the next
// LoadManifest. Loading and lookups never run at the same time (no lock).
//
// Manifest categories (numbers 1..9, shared with every caller):
//   1 SMS, 2 contacts, 3 call history, 4 notes, 5 Safari, 6 calendar, 7 reminders (the calendar
//   folder again), 8 media under "/var/mobile/Media/", 9 the WeChat app container.

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

#include "CMBDBItem.h"
#include "CRecordList.h"
#include "IFileParser.h"

struct sqlite3_stmt;

class CMbdbFileParser : public IFileParser {
public:
    // Category lists; entry k-1 is category k. They point into AllItems and own nothing.
    std::list<CMBDBItem*> Lists[9];
    CRecordList<SWxAccount> WxAccounts;
    // Every item of the loaded manifest in the order the reader accepted it; owns the items.
    std::list<CMBDBItem*> AllItems;
    int Version = 0;         // iOS major version of the backup, as given to LoadManifest
    std::string BackUpPath;  // the backup folder given to LoadManifest
    // Prints one trace line per "Manifest.mbdb" item to standard output when set.
    bool TraceItems = true;
    // What the last LoadManifest read: the whole entries of the manifest (a "Manifest.mbdb" record
    // read to its end, a "Manifest.db" row), files and folders alike, and whether the manifest is
    // damaged: a "Manifest.mbdb" that ends inside an entry, a "Manifest.db" whose rows cannot all be
    // read. The entries before the damage are loaded; an entry cut off gives no item.
    uint64_t EntriesRead = 0;
    bool Damaged = false;

    CMbdbFileParser() = default;
    ~CMbdbFileParser();
    CMbdbFileParser(const CMbdbFileParser&) = delete;
    CMbdbFileParser& operator=(const CMbdbFileParser&) = delete;

    // Empties the category lists and the account list and deletes every item; EntriesRead and
    // Damaged go back to nothing read. BackUpPath and Version keep their values.
    void Clear();
    // Reads the manifest at manifestPath ("Manifest.mbdb" or "Manifest.db", told apart by their
    // first bytes) and adds its items to the lists (which it does not empty first). False when the
    // file cannot be read, is empty, has neither signature, the database cannot be read, or a
    // damaged manifest holds no whole entry.
    // Nothing inside the backup folder is created or changed.
    bool LoadManifest(const char* manifestPath, const char* backupFolder, int iosMajor);
    // Files the item in the category list(s) of its device path, if any.
    void AddToCategory(CMBDBItem* item);

    // Stored name (relative to the backup folder) of the file with that device path in that
    // category: the file ID before iOS 10, "XX/" + file ID from iOS 10 on. out holds 260 bytes.
    bool GetBackUpFileName(int category, const char* devicePath, char* out) override;
    // The list of category 1..9 (also when empty); null for any other number.
    std::list<CMBDBItem*>* GetFileList(int category) override;
    // Finds the WeChat accounts of the loaded backup and appends them to WxAccounts.
    CRecordList<SWxAccount>* SearchWXAccount() override;
    CRecordList<SWxAccount>* GetWXAccountList() override { return &WxAccounts; }
    // The listed account with that Id, null when none (Ids may have gaps: never index by them).
    SWxAccount* FindWxAccount(int id);

    // Reads every record of a whole "Manifest.mbdb" held in buffer (header already checked).
    // Always true: damaged records yield fewer items (Damaged when the buffer ends inside one),
    // never a read outside the buffer.
    bool ParseMbdbFile(const unsigned char* buffer, size_t size);
    // The same for the manifest read from file (at its start; size bytes as it was opened), as a
    // stream: the memory it takes does not grow with the file beyond a window of some 66 MB (a
    // record takes 34 MB at most), whatever the file's size. False when that window cannot be had.
    bool ReadMbdbStream(FILE* file, uint64_t size);
    // Reads one length-prefixed string at offset and moves offset past what it consumed.
    static std::string ReadMbdbString(const unsigned char* buffer, size_t& offset, size_t size);
    // Reads the 'Files' table of a "Manifest.db" (opened read-only, immutable). False when the
    // database cannot be opened or the query cannot be prepared.
    bool ParseManifestDb(const char* manifestPath);

private:
    // Reads the record at offset of buffer (size bytes, which hold the whole record or end where the
    // file ends; buffer[0] lies at base in a file of total bytes) and moves offset past it; false
    // when the buffer ends inside the record, which ends the manifest as damaged, without an item.
    bool ParseMbdbRecord(const unsigned char* buffer, size_t& offset, size_t size, uint64_t base, uint64_t total);
    // Files the item in the list(s) of a category already worked out from its device path.
    void AddToCategory(CMBDBItem* item, int category);
    // The stored name of an item as GetBackUpFileName gives it.
    std::string StoredNameOf(const CMBDBItem& item) const;
};

// Whether the manifest can be loaded, as far as its first entries tell: opens it and reads the
// first entries of the first megabyte of a "Manifest.mbdb" (false when that is the whole file and
// it ends before its first whole entry), or the first rows of a "Manifest.db"'s files (false when
// the database or its first rows cannot be read). False for a file of neither kind. Fast whatever
// the manifest's size; changes nothing.
bool ManifestLooksReadable(const char* manifestPath);

// The column's text when the current row holds TEXT there; false leaves out untouched.
bool GetColumnText(sqlite3_stmt* stmt, int column, std::string& out);

// Decodes the "file" blob of a "Manifest.db" row (a keyed archive of the file's attributes) in
// memory: "Size", "LastModified", "LastStatusChange" and "Birth" of "$objects"[1]; a missing key
// gives 0. False when the blob is no keyed archive with a dictionary at entry 1; the four values
// are then left untouched.
bool ParseFileBlob(const void* bytes, int length, int64_t& size, int64_t& mtime, int64_t& atime, int64_t& ctime);
