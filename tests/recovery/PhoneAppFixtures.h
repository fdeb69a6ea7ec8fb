#pragma once
// Fixtures of the contacts and call-history tests: a backup folder with a manifest held in memory,
// and address books and call histories built from the device's own schemas.

#include <gtest/gtest.h>

#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CScanManager.h"
#include "CarveTestUtil.h"
#include "DbBuilder.h"
#include "PhoneSchemas.h"
#include "MD5.h"

namespace phonetest {

// A backup folder ("<temp>/backup/") whose manifest lists the files a test adds, and a work folder
// ("<temp>/work") for what the scan writes.
class FakeBackup : public IFileParser {
public:
    FakeBackup()
    {
        std::filesystem::create_directories(Dir.Path / "backup");
        std::filesystem::create_directories(Dir.Path / "work");
    }

    std::string Folder() const { return (Dir.Path / "backup").string() + "/"; }
    std::string WorkFolder() const { return (Dir.Path / "work").string(); }

    // Lists devicePath in the manifest category and returns where its stored file lies (in a
    // subfolder named by its first two digits, as backups of iOS 10 on keep them).
    std::string Add(int category, const std::string& devicePath)
    {
        const std::string digest = MD5Hex(devicePath) + MD5Hex("stored" + devicePath).substr(0, 8);
        const std::string stored = digest.substr(0, 2) + "/" + digest;
        Names[{category, devicePath}] = stored;
        std::filesystem::create_directories(Dir.Path / "backup" / digest.substr(0, 2));
        return Folder() + stored;
    }

    bool GetBackUpFileName(int category, const char* devicePath, char* out) override
    {
        out[0] = 0;
        auto it = Names.find({category, devicePath ? devicePath : ""});
        if (it == Names.end()) return false;
        std::snprintf(out, 260, "%s", it->second.c_str());
        return true;
    }
    std::list<CMBDBItem*>* GetFileList(int) override { return nullptr; }
    CRecordList<SWxAccount>* SearchWXAccount() override { return &Accounts; }
    CRecordList<SWxAccount>* GetWXAccountList() override { return &Accounts; }

    carvetest::TempDir Dir;
    std::map<std::pair<int, std::string>, std::string> Names;
    CRecordList<SWxAccount> Accounts;
};

// What a receiver keeps of the progress reports of one category.
struct SStep {
    int Step, Current, Total;
    bool operator==(const SStep&) const = default;
};

// A receiver that keeps the progress of every category.
class StepReceiver : public IScanProgress {
public:
    std::map<EScanType, std::vector<SStep>> Steps;
    std::vector<EScanType> Delivered;
    void OnScanData(const ScanDelivery& delivery) override { Delivered.push_back(CodeOf(delivery)); }
    void OnProgress(EScanType code, int step, int current, int total, int) override
    {
        Steps[code].push_back({step, current, total});
    }
    bool Saw(EScanType code, SStep s) const
    {
        auto it = Steps.find(code);
        if (it == Steps.end()) return false;
        for (const SStep& x : it->second)
            if (x == s) return true;
        return false;
    }
};

// ---- address books ----

constexpr const char* kAddressBookPath = "/var/mobile/Library/AddressBook/AddressBook.sqlitedb";
constexpr const char* kAddressBookImagesPath = "/var/mobile/Library/AddressBook/AddressBookImages.sqlitedb";

// An address book of one generation, filled the way the device fills it: a person row, one
// multi-value row per number (property 3) and address (property 4), and a row of the full-text
// index whose phone text holds the person's numbers.
class AddressBookDb {
public:
    AddressBookDb(const std::string& path, const std::string& schema) : Db(DbBuilder::FromSchema(path, schema))
    {
        HasGuid = Db.QueryInt("select count(*) from pragma_table_info('ABMultiValue') where name='guid'") > 0;
        HasSearchIndex = Db.QueryInt("select count(*) from sqlite_master where name='ABPersonFullTextSearch'") > 0;
    }

    // A person row; returns its ROWID. Empty names and organisations are stored as NULL.
    int64_t AddPerson(const std::string& first, const std::string& last, const std::string& organization = "")
    {
        DbRow row = {{"First", Text(first)}, {"Last", Text(last)}, {"Organization", Text(organization)}};
        if (HasGuid) row.push_back({"guid", Guid()});
        return Db.Insert("ABPerson", row);
    }
    // A multi-value row (3 phone, 4 e-mail); returns its UID.
    int64_t AddValue(int64_t person, int property, const DbValue& value)
    {
        DbRow row = {{"record_id", person}, {"property", property}, {"identifier", 0}, {"label", 1}, {"value", value}};
        if (HasGuid) row.push_back({"guid", Guid()});
        return Db.Insert("ABMultiValue", row);
    }
    // The person's row of the search index (docid = the person's ROWID); nothing without an index.
    void AddSearchRow(int64_t person, const std::string& first, const std::string& last, const DbValue& phoneText,
                      const DbValue& email, const std::string& organization = "")
    {
        if (!HasSearchIndex) return;
        Db.Insert("ABPersonFullTextSearch", {{"docid", person},
                                             {"First", Text(first)},
                                             {"Last", Text(last)},
                                             {"Organization", Text(organization)},
                                             {"Phone", phoneText},
                                             {"Email", email}});
    }
    // A whole person: numbers, addresses and the index row ("phones joined by spaces" unless given).
    int64_t AddContact(const std::string& first, const std::string& last, const std::vector<std::string>& phones,
                       const std::vector<std::string>& emails = {}, const std::string& phoneText = "")
    {
        const int64_t id = AddPerson(first, last);
        std::string joined;
        for (const std::string& p : phones) {
            AddValue(id, 3, p);
            joined += (joined.empty() ? "" : " ") + p;
        }
        for (const std::string& e : emails) AddValue(id, 4, e);
        const std::string text = phoneText.empty() ? joined : phoneText;
        AddSearchRow(id, first, last, text.empty() ? DbValue() : DbValue(text),
                     emails.empty() ? DbValue() : DbValue(emails.front()));
        return id;
    }
    // Deletes the person, all of its multi-values and its index row.
    void DeletePerson(int64_t person)
    {
        Db.Delete("ABMultiValue", "record_id = ?", {person});
        Db.Delete("ABPerson", "ROWID = ?", {person});
        if (HasSearchIndex) Db.Delete("ABPersonFullTextSearch", "docid = ?", {person});
    }

    static DbValue Text(const std::string& s) { return s.empty() ? DbValue() : DbValue(s); }
    std::string Guid()
    {
        ++GuidCount;
        char buf[40];
        std::snprintf(buf, sizeof buf, "%08X-1111-4222-8333-%012d", GuidCount, GuidCount);
        return buf;
    }

    DbBuilder Db;
    bool HasGuid = false;
    bool HasSearchIndex = false;
    int GuidCount = 0;
};

// ---- call histories ----

constexpr const char* kCallHistoryPath = "/var/mobile/Library/CallHistoryDB/CallHistory.storedata";
constexpr const char* kOldCallHistoryPath = "/var/wireless/Library/CallHistory/call_history.db";

// One call of the Core Data store; returns its Z_PK. date in seconds since 2001 (an integer for a
// call on a whole second, as the store keeps it). other: values in place of these, or further ones.
inline int64_t InsertStoreCall(DbBuilder& db, const DbValue& address, const DbValue& date, const DbValue& duration,
                               int originated, int n, const DbRow& other = {})
{
    char uid[40];
    std::snprintf(uid, sizeof uid, "%08X-AAAA-4BBB-8CCC-%012d", n, n);
    return db.Insert("ZCALLRECORD", WithValues({{"Z_ENT", 2},
                                                {"Z_OPT", 1},
                                                {"ZANSWERED", 1},
                                                {"ZCALLTYPE", 1},
                                                {"ZDISCONNECTED_CAUSE", 0},
                                                {"ZFACE_TIME_DATA", DbValue()},
                                                {"ZNUMBER_AVAILABILITY", 0},
                                                {"ZORIGINATED", originated},
                                                {"ZREAD", 1},
                                                {"ZDATE", date},
                                                {"ZDURATION", duration},
                                                {"ZADDRESS", address},
                                                {"ZDEVICE_ID", DbValue()},
                                                {"ZISO_COUNTRY_CODE", "cn"},
                                                {"ZLOCATION", "Beijing"},
                                                {"ZNAME", DbValue()},
                                                {"ZSERVICE_PROVIDER", "com.apple.Telephony"},
                                                {"ZUNIQUE_ID", uid}},
                                               other));
}

// One call of the old table; returns its ROWID. date in Unix seconds, flags 5 outgoing, 4 incoming.
// other: values in place of these, or further ones.
inline int64_t InsertOldCall(DbBuilder& db, const DbValue& address, int64_t date, int64_t duration, int flags,
                             const DbRow& other = {})
{
    return db.Insert("call", WithValues({{"address", address},
                                         {"date", date},
                                         {"duration", duration},
                                         {"flags", flags},
                                         {"id", -1},
                                         {"name", DbValue()},
                                         {"country_code", "460"}},
                                        other));
}

}  // namespace phonetest
