#pragma once
// What the rest of the reading side sees of a loaded backup manifest.

#include <list>
#include <string>
#include <vector>

#include "CMBDBItem.h"
#include "CRecordList.h"

// One WeChat account of a backup. Id numbers the accounts of one search (a dropped candidate uses
// up its number), so an Id is a name, never a position in a list.
struct SWxAccount {
    int Id = 0;
    std::string Account;
    std::string WxID;
    std::string HeadImageUrl;
    std::string Root;      // device path of the account folder
    std::string MMDbFile;  // stored name of MM.sqlite
    // Stored names of the further chat databases beside it, "DB/message_1.sqlite",
    // "DB/message_2.sqlite" ..., by their number; empty when the backup has none.
    std::vector<std::string> MessageDbFiles;
    std::string ContactDbFile;  // stored name of WCDB_Contact.sqlite, "" when missing
    std::string FtsDbFile;      // stored name of fts_message.db, "" when missing
    SWxAccount* Prev = nullptr;
    SWxAccount* Next = nullptr;
};

class IFileParser {
public:
    // Writes the stored name (relative to the backup folder) of the file with that device path in
    // that manifest category (1..9) into out, which holds at least 260 bytes.
    virtual bool GetBackUpFileName(int category, const char* devicePath, char* out) = 0;
    virtual std::list<CMBDBItem*>* GetFileList(int category) = 0;
    virtual CRecordList<SWxAccount>* SearchWXAccount() = 0;
    virtual CRecordList<SWxAccount>* GetWXAccountList() = 0;

    // The stored name as a string, "" when not found.
    std::string GetBackUpFileNameString(int category, const char* devicePath)
    {
        char out[260] = {0};
        return GetBackUpFileName(category, devicePath, out) ? std::string(out) : std::string();
    }

protected:
    ~IFileParser() = default;
};
