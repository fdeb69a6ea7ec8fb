#pragma once
// Message databases for the SMS tests: a backup folder holding one "sms.db" made from a real
// schema, a manifest that knows it, rows written as the phone writes them, and a compact text form
// of the conversations a parse delivers.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CSMS.h"
#include "CScanManager.h"
#include "CarveTestUtil.h"
#include "DbBuilder.h"

namespace smstest {

// The stored name of "sms.db" in a backup.
constexpr const char* kStoredName = "3d0d7e5fb2ce288813306e4d4636395e047a3d28";

// Seconds from 2001-01-01 of a few days (all in the past), and their Unix seconds.
constexpr int64_t kDay = 86400;
constexpr int64_t kApple2015 = 441763200;  // 2015-01-01
constexpr int64_t kApple2019 = 567993600;  // 2019-01-01
inline int64_t Unix(int64_t apple) { return apple + 978307200; }

// A manifest with one file: "sms.db" of the SMS category.
class SmsManifest : public IFileParser {
public:
    bool GetBackUpFileName(int category, const char* devicePath, char* out) override
    {
        out[0] = 0;
        if (category != 1 || std::string(devicePath) != "/var/mobile/Library/SMS/sms.db") return false;
        std::snprintf(out, 260, "%s", kStoredName);
        return true;
    }
    std::list<CMBDBItem*>* GetFileList(int) override { return nullptr; }
    CRecordList<SWxAccount>* SearchWXAccount() override { return nullptr; }
    CRecordList<SWxAccount>* GetWXAccountList() override { return nullptr; }
};

// Progress reports of a scan; may stop the scan at a given step.
class ProgressLog : public IScanProgress {
public:
    struct SReport {
        int Step, Current, Total;
    };
    std::vector<SReport> Reports;
    CScanManager* StopOn = nullptr;  // engine to stop ...
    int StopAtStep = -1;             // ... at the first report of this step with current > 0
    int Deliveries = 0;

    void OnScanData(const ScanDelivery&) override { ++Deliveries; }
    void OnProgress(EScanType code, int step, int current, int total, int) override
    {
        if (code != SCANTYPE_SMS) return;
        Reports.push_back({step, current, total});
        if (StopOn && step == StopAtStep && current > 0) StopOn->Stop();
    }
    bool Has(int step, int current, int total) const
    {
        for (const SReport& r : Reports)
            if (r.Step == step && r.Current == current && r.Total == total) return true;
        return false;
    }
};

// A backup folder with "sms.db" in it.
class SmsBackup {
public:
    std::string DbPath() const { return Dir.File(kStoredName); }
    std::string Folder() const { return Dir.Path.string(); }

    DbBuilder Create(const std::string& schema, int pageSize = 4096)
    {
        return DbBuilder::FromSchema(DbPath(), schema, {.pageSize = pageSize});
    }

    // An engine over this backup for a device of that iOS version, with the contacts (digits,
    // name) in its contact list.
    std::unique_ptr<CScanManager> Engine(int version,
                                         const std::vector<std::pair<std::string, std::string>>& contacts = {})
    {
        auto engine = std::make_unique<CScanManager>(SCANTYPE_SMS, Folder().c_str(), version, &Log, &Manifest);
        for (const auto& [phone, name] : contacts) {
            auto* c = new SContact();
            c->Phone = phone;
            c->Name = name;
            engine->Records<SContact>().AddTail(c);
        }
        return engine;
    }

    carvetest::TempDir Dir;
    SmsManifest Manifest;
    ProgressLog Log;
};

// ---- rows as the phone writes them ----

// A handle of the handle layout.
inline int64_t InsertHandle(DbBuilder& db, const std::string& id, const std::string& service = "SMS",
                            DbValue country = "us", DbValue uncanonicalized = DbValue())
{
    return db.Insert("handle",
                     {{"id", id}, {"country", country}, {"service", service}, {"uncanonicalized_id", uncanonicalized}});
}

// The columns of a message of the handle layout; date as stored (seconds or nanoseconds from 2001).
inline DbRow MessageRow(int64_t handleId, const DbValue& text, long long date, bool fromMe, const std::string& service)
{
    static int serial = 0;
    return {{"guid", carvetest::Uuid(++serial)},
            {"text", text},
            {"handle_id", static_cast<long long>(handleId)},
            {"service", service},
            {"account", "e:owner@example.com"},
            {"date", date},
            {"date_read", date},
            {"is_from_me", fromMe ? 1 : 0},
            {"is_read", 1},
            {"is_sent", fromMe ? 1 : 0},
            {"is_delivered", 1},
            {"is_finished", 1}};
}

// A message of the handle layout.
inline int64_t InsertMessage(DbBuilder& db, int64_t handleId, const DbValue& text, long long date, bool fromMe,
                             const std::string& service = "SMS")
{
    return db.Insert("message", MessageRow(handleId, text, date, fromMe, service));
}

// A message of iOS 16 on: its text (often NULL) and its archived attributed string.
inline int64_t InsertBodyMessage(DbBuilder& db, int64_t handleId, const DbValue& text, const DbValue& body,
                                 long long date, bool fromMe, const std::string& service = "iMessage")
{
    DbRow row = MessageRow(handleId, text, date, fromMe, service);
    row.push_back({"attributedBody", body});
    return db.Insert("message", row);
}

// A message of the old layout: Unix seconds, flags 3 sent / 2 received.
inline int64_t InsertOldMessage(DbBuilder& db, const std::string& address, const std::string& text, long long unixDate,
                                bool fromMe, int groupId = 1)
{
    return db.Insert("message", {{"address", address},
                                 {"date", unixDate},
                                 {"text", text},
                                 {"flags", fromMe ? 3 : 2},
                                 {"replace", 0},
                                 {"group_id", groupId},
                                 {"association_id", 0},
                                 {"UIFlags", 0},
                                 {"version", 0},
                                 {"country", "cn"},
                                 {"read", 1}});
}

// The chats of the handle layout as the phone keeps them: every conversation is a row of "chat"
// (style 45 with one partner, its chat_identifier the partner's id; 43 for a group), its partners
// in "chat_handle_join" and its messages in "chat_message_join". The database is made with the
// schema's triggers and with foreign keys on, as the phone opens it: deleting a chat deletes its
// joins (cascade and trigger), the messages no other chat holds, and then the handles no chat or
// message names any more.
class PhoneChats {
public:
    PhoneChats(const std::string& path, const std::string& schema, int pageSize)
        : Db(DbBuilder::FromSchema(path, schema, {.pageSize = pageSize, .keepTriggers = true}))
    {
        for (const char* f : {"delete_attachment_path", "before_delete_attachment_path"}) Db.StubFunction(f);
        Db.Exec("PRAGMA foreign_keys=ON");
        ChatHasGroupId = Db.QueryInt("SELECT count(*) FROM pragma_table_info('chat') WHERE name='group_id'") > 0;
        JoinHasDate =
            Db.QueryInt("SELECT count(*) FROM pragma_table_info('chat_message_join') WHERE name='message_date'") > 0;
    }

    // A chat of these handles (their ids and service as stored); one handle makes a one-to-one chat.
    int64_t AddChat(const std::vector<int64_t>& handles, const std::string& identifier, const std::string& service)
    {
        const bool group = handles.size() > 1;
        const std::string guid = service + (group ? ";+;" : ";-;") + identifier;
        DbRow chat = {{"guid", guid},
                      {"style", group ? 43 : 45},
                      {"state", 3},
                      {"account_id", carvetest::Uuid(++Serial)},
                      {"chat_identifier", identifier},
                      {"service_name", service},
                      {"room_name", group ? DbValue(identifier) : DbValue()},
                      {"account_login", "E:owner@example.com"},
                      {"is_archived", 0},
                      {"last_addressed_handle", "+8613800000000"},
                      {"display_name", ""}};
        if (ChatHasGroupId) chat.push_back({"group_id", carvetest::Uuid(++Serial)});
        const int64_t id = Db.Insert("chat", chat);
        for (int64_t h : handles)
            Db.Insert("chat_handle_join", {{"chat_id", id}, {"handle_id", static_cast<long long>(h)}});
        return id;
    }

    // A message of a chat (sender: its handle; in a group, 0 for the owner's own).
    int64_t AddMessage(int64_t chat, int64_t handleId, const DbValue& text, long long date, bool fromMe,
                       const std::string& service)
    {
        const int64_t id = Db.Insert("message", MessageRow(handleId, text, date, fromMe, service));
        DbRow join = {{"chat_id", chat}, {"message_id", id}};
        if (JoinHasDate) join.push_back({"message_date", date});
        Db.Insert("chat_message_join", join);
        return id;
    }

    // Deletes a conversation as the phone does: its chat row; the triggers do the rest.
    void DeleteChat(int64_t chat) { Db.Delete("chat", "ROWID = ?", {chat}); }

    DbBuilder Db;

private:
    bool ChatHasGroupId = false, JoinHasDate = false;
    int Serial = 0;
};

// ---- reading the result ----

// One message: "D" deleted or "L" live, ">" sent or "<" received, the text, "@" and the date.
inline std::string Describe(const SSMSItem& m)
{
    return std::string(m.Deleted ? "D" : "L") + (m.FromMe ? ">" : "<") + m.Text + "@" + std::to_string(m.Date);
}

// One conversation: "phone|name|handle|D or L: message, message ...".
inline std::string Describe(const SSMSHead& h)
{
    std::string s = h.Phone + "|" + h.Name + "|" + std::to_string(h.HandleId) + "|" + (h.Deleted ? "D" : "L") + ":";
    for (const SSMSItem* m = h.Messages.GetHead(); m; m = m->Next) s += " " + Describe(*m);
    return s;
}

inline std::vector<std::string> Describe(const CRecordList<SSMSHead>& list)
{
    std::vector<std::string> out;
    for (const SSMSHead* h = list.GetHead(); h; h = h->Next) out.push_back(Describe(*h));
    return out;
}

}  // namespace smstest
