#pragma once
// What a category parser may reach of the scan that runs it: read-only facts of the backup, the
// stop token, the progress sink of its category, and lookups over the records earlier categories
// made. The parser's records go to the result store (backup/ScanResults.h); the engine that runs
// it stays out of sight. A default context has no manifest, never stops and reports to no one.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "backup/IFileParser.h"

class CReadOnlyDb;
struct SWxContact;

// Open connections a parser leaves for a later parser of the same scan, by the path of their file:
// the WeChat chats of an account read the file whose tables its contacts read, and each opening of
// that file parses its whole schema again (some hundred tables). Used on the scan thread only; what
// no parser takes is closed when the scan's pass over the databases ends.
class COpenDatabases {
public:
    void Leave(const std::string& path, std::shared_ptr<CReadOnlyDb> db) { ByPath[path] = std::move(db); }
    // The connection left for path, taken out; null when none was.
    std::shared_ptr<CReadOnlyDb> Take(const std::string& path)
    {
        auto it = ByPath.find(path);
        if (it == ByPath.end()) return nullptr;
        std::shared_ptr<CReadOnlyDb> db = std::move(it->second);
        ByPath.erase(it);
        return db;
    }
    bool Empty() const { return ByPath.empty(); }
    void CloseAll() { ByPath.clear(); }

private:
    std::map<std::string, std::shared_ptr<CReadOnlyDb>> ByPath;
};

struct SParserContext {
    // The backup folder, ending in "/", so that a stored name can follow it directly.
    std::string BackUpPath;
    // The iOS major version the backup was made with; 0 when unknown.
    int Version = 0;
    // The manifest: where each device file is stored; null when none was read. Not owned.
    IFileParser* Files = nullptr;
    // A parse of one database file outside a scan (a tool's): every database a parser looks up
    // is this file, with or without a manifest; "" in a scan.
    std::string OnlyDatabase;
    // This backup's own folder inside the application's work folder, ending in "/", where the scan
    // writes the files it makes (contact photos); never the backup folder; "" when there is none.
    std::string WorkFolder;
    // The scan's stop token; null: never stopped. Not owned.
    const std::atomic<bool>* StopFlag = nullptr;
    // The progress of the parser's category (and account): step, current of total, done.
    std::function<void(int step, int64_t current, int64_t total, bool done)> Progress;
    // A contact's name by phone number or e-mail address; null when none is known.
    std::function<const char*(const char* phone)> ContactName;
    // A WeChat contact by account index and user name; null when none is known.
    std::function<SWxContact*(const char* userName, int accountIndex)> WxContact;
    // The manifest's WeChat account of that Id; null when none.
    std::function<const SWxAccount*(int id)> WxAccount;
    // Connections left by the scan's earlier parsers (null: none are left or taken); the scan
    // closes those still there when its pass over the databases ends.
    std::shared_ptr<COpenDatabases> OpenDatabases;

    bool IsStop() const { return StopFlag && StopFlag->load(std::memory_order_relaxed); }
    void ReportProgress(int step, int64_t current, int64_t total, bool done) const
    {
        if (Progress) Progress(step, current, total, done);
    }
    const char* FindContactName(const char* phone) const { return ContactName ? ContactName(phone) : nullptr; }
    SWxContact* FindWxContact(const char* userName, int accountIndex) const
    {
        return WxContact ? WxContact(userName, accountIndex) : nullptr;
    }
    const SWxAccount* FindWxAccount(int id) const { return WxAccount ? WxAccount(id) : nullptr; }
};
