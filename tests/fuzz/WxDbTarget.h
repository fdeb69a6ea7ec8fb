#pragma once
// The one entry point of the WeChat-database fuzzer and of its corpus replay: one WeChat account
// whose databases are the input, read by the WeChat contacts and chats parsers through the scan
// engine, with every live read, carving pass and join they make.
//
// Input: the account's databases in this order, each behind its length as 4 bytes big-endian:
//   MM.sqlite, WCDB_Contact.sqlite, fts_message.db, message_1.sqlite, message_2.sqlite.
// A length of 0, or no length left, leaves that database out of the account; a length past the
// end of the input takes what is left.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "CScanManager.h"
#include "FuzzFiles.h"

namespace fuzzwx {

struct SDatabase {
    const char* Name;
    std::string SWxAccount::*Field;  // the account's stored name of it; null: a further chat database
};
inline const SDatabase kDatabases[] = {
    {"MM.sqlite", &SWxAccount::MMDbFile},
    {"WCDB_Contact.sqlite", &SWxAccount::ContactDbFile},
    {"fts_message.db", &SWxAccount::FtsDbFile},
    {"message_1.sqlite", nullptr},
    {"message_2.sqlite", nullptr},
};
inline constexpr size_t kDatabaseCount = sizeof kDatabases / sizeof kDatabases[0];

// A backup folder with one account, whose databases lie under fixed stored names; the manifest
// lists the account and nothing else.
class FuzzAccountBackup : public IFileParser {
public:
    FuzzAccountBackup() : Scratch("wxdb") {}

    std::string Folder() const { return Scratch.Path + "/"; }
    std::string WorkFolder() const { return Scratch.Path + "-work"; }
    static std::string StoredName(size_t database)
    {
        // 40 hexadecimal digits, one name per database.
        return std::string(39, "abcde"[database % 5]) + "0";
    }

    bool GetBackUpFileName(int, const char*, char* out) override
    {
        out[0] = 0;
        return false;
    }
    std::list<CMBDBItem*>* GetFileList(int) override { return &Empty; }
    CRecordList<SWxAccount>* SearchWXAccount() override { return &Accounts; }
    CRecordList<SWxAccount>* GetWXAccountList() override { return &Accounts; }

    fuzzfiles::ScratchFolder Scratch;
    std::list<CMBDBItem*> Empty;
    CRecordList<SWxAccount> Accounts;
};

// Reads every delivered WeChat record, so that a record pointing at freed or foreign memory shows.
// With Keep set, each contact's user name and each message's content are kept with its deleted
// flag.
class TouchingReceiver : public IScanProgress {
public:
    size_t Contacts = 0, Conversations = 0, Messages = 0;
    size_t LiveMessages = 0;
    size_t Bytes = 0;
    bool Keep = false;
    std::vector<std::pair<bool, std::string>> Kept;  // deleted, "contact " user name / "message " content

    void OnScanData(const ScanDelivery& delivery) override
    {
        const EScanType code = CodeOf(delivery);
        if (code == SCANTYPE_WXCONTACT) {
            for (auto* c = FirstOf<SCANTYPE_WXCONTACT>(delivery); c; c = c->Next) {
                ++Contacts;
                Touch(*c);
                if (Keep) Kept.emplace_back(c->Deleted, "contact " + c->UserName);
                for (const SWxContact* m = c->Members.GetHead(); m; m = m->Next) Touch(*m);
            }
        }
        if (code == SCANTYPE_WXCHAT) {
            for (auto* f = FirstOf<SCANTYPE_WXCHAT>(delivery); f; f = f->Next) {
                ++Conversations;
                if (f->Contact) Touch(*f->Contact);
                for (const SWxChatSMS* m = f->Messages.GetHead(); m; m = m->Next) {
                    ++Messages;
                    LiveMessages += !m->Deleted;
                    if (Keep) Kept.emplace_back(m->Deleted, "message " + m->Content);
                    const SWxMessageDetails& d = m->Details();
                    for (const std::string* s : {&m->SenderWxId(), &m->SenderName(), &m->Content, &d.ResourcesFile,
                                                 &d.UrlTitle, &d.Url, &d.LocationLabel, &d.CardUserName, &d.EmojiText})
                        Add(*s);
                }
            }
        }
    }
    void OnProgress(EScanType, int, int, int, int) override {}

private:
    void Touch(const SWxProfile& p)
    {
        for (const std::string* s :
             {&p.UserName, &p.Alias, &p.NickName, &p.Remark, &p.Region, &p.Sign, &p.HeadImgUrl, &p.Phones})
            Add(*s);
    }
    void Add(const std::string& s)
    {
        for (char c : s) Bytes += static_cast<unsigned char>(c) != 0;
    }
};

inline FuzzAccountBackup& Backup()
{
    static FuzzAccountBackup backup;
    return backup;
}

// Splits the input into the databases' bytes (pointer and size; size 0 for a database left out).
inline void Split(const uint8_t* data, size_t size, const uint8_t* (&bytes)[kDatabaseCount],
                  size_t (&sizes)[kDatabaseCount])
{
    size_t at = 0;
    for (size_t i = 0; i < kDatabaseCount; ++i) {
        bytes[i] = nullptr;
        sizes[i] = 0;
        if (size - at < 4) continue;
        const size_t length = (size_t(data[at]) << 24) | (size_t(data[at + 1]) << 16) | (size_t(data[at + 2]) << 8) |
                              size_t(data[at + 3]);
        at += 4;
        bytes[i] = data + at;
        sizes[i] = length < size - at ? length : size - at;
        at += sizes[i];
    }
}

// The input of databases given as byte strings ("" for a database left out).
inline std::string Join(const std::string (&databases)[kDatabaseCount])
{
    std::string out;
    for (const std::string& db : databases) {
        const size_t n = db.size();
        out += static_cast<char>(n >> 24);
        out += static_cast<char>(n >> 16);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n);
        out += db;
    }
    return out;
}

// Runs both WeChat categories over the account whose databases the input holds (keep: see
// TouchingReceiver).
inline TouchingReceiver ScanAccount(const uint8_t* data, size_t size, bool keep = false)
{
    FuzzAccountBackup& backup = Backup();
    const uint8_t* bytes[kDatabaseCount];
    size_t sizes[kDatabaseCount];
    Split(data, size, bytes, sizes);

    backup.Accounts.RemoveAll();
    auto* account = backup.Accounts.AddTail(new SWxAccount());
    account->Id = 1;
    account->WxID = "wxid_fuzzowner";
    account->Account = "owner";
    account->Root = "/var/mobile/Applications/com.tencent.xin/Documents/0123456789abcdef0123456789abcdef";
    std::error_code ec;
    for (size_t i = 0; i < kDatabaseCount; ++i) {
        const std::string name = FuzzAccountBackup::StoredName(i);
        const std::string path = backup.Folder() + name;
        std::filesystem::remove(path, ec);
        if (sizes[i] == 0) continue;
        fuzzfiles::WriteWhole(path, bytes[i], sizes[i]);
        if (kDatabases[i].Field) account->*kDatabases[i].Field = name;
        else account->MessageDbFiles.push_back(name);
    }
    std::filesystem::remove_all(backup.WorkFolder(), ec);

    TouchingReceiver receiver;
    receiver.Keep = keep;
    CScanManager engine(SCANTYPE_WXCONTACT | SCANTYPE_WXCHAT, backup.Folder().c_str(), 14, &receiver, &backup);
    engine.SetWorkFolder(backup.WorkFolder());
    engine.Run();
    return receiver;
}

inline int RunWxDatabases(const uint8_t* data, size_t size)
{
    ScanAccount(data, size);
    return 0;
}

}  // namespace fuzzwx
