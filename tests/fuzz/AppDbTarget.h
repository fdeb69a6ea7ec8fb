#pragma once
// The one entry point of the app-database fuzzer, its corpus replay and the damaged-database
// tests: the input becomes one app database of a backup, and the scan engine runs that app's
// category over it, with every parser step, live read and carving pass it makes.
//
// Input: byte 0 chooses the database (kTargets, modulo their number), byte 1 the device's iOS
// version (kVersions, modulo their number); the rest is the database file. The backup's manifest
// (held in memory) lists every database of kTargets; only the chosen one has a stored file.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CScanManager.h"
#include "FuzzFiles.h"
#include "MD5.h"

namespace fuzzapp {

struct STarget {
    const char* Name;
    uint32_t Mask;
    int Category;  // manifest category
    const char* DevicePath;
};

inline constexpr STarget kTargets[] = {
    {"bookmarks", SCANTYPE_SAFARI, 5, "/var/mobile/Library/Safari/Bookmarks.db"},
    {"sms", SCANTYPE_SMS, 1, "/var/mobile/Library/SMS/sms.db"},
    {"contacts", SCANTYPE_CONTACT, 2, "/var/mobile/Library/AddressBook/AddressBook.sqlitedb"},
    {"contact photos", SCANTYPE_CONTACT, 2, "/var/mobile/Library/AddressBook/AddressBookImages.sqlitedb"},
    {"calls", SCANTYPE_CALL, 3, "/var/mobile/Library/CallHistoryDB/CallHistory.storedata"},
    {"old calls", SCANTYPE_CALL, 3, "/var/wireless/Library/CallHistory/call_history.db"},
    {"notes", SCANTYPE_NOTE, 4, "/var/mobile/Applications/group.com.apple.notes/NoteStore.sqlite"},
    {"old notes", SCANTYPE_NOTE, 4, "/var/mobile/Library/Notes/notes.sqlite"},
    {"calendar", SCANTYPE_CALENDAR, 6, "/var/mobile/Library/Calendar/Calendar.sqlitedb"},
    {"reminders", SCANTYPE_REMINDER, 7, "/var/mobile/Library/Calendar/Calendar.sqlitedb"},
};
inline constexpr size_t kTargetCount = sizeof kTargets / sizeof kTargets[0];
inline constexpr int kVersions[] = {4, 8, 9, 14};

// The index of the target with that name (kTargetCount when none).
inline size_t TargetIndex(const char* name)
{
    for (size_t i = 0; i < kTargetCount; ++i)
        if (std::strcmp(kTargets[i].Name, name) == 0) return i;
    return kTargetCount;
}

// A backup folder whose manifest (in memory) lists every database of kTargets under a stored name
// in a two-digit folder.
class FuzzBackup : public IFileParser {
public:
    FuzzBackup() : Scratch("appdb")
    {
        for (const STarget& t : kTargets) {
            const std::string digest = MD5Hex(t.DevicePath) + MD5Hex(std::string("stored") + t.DevicePath).substr(0, 8);
            const std::string stored = digest.substr(0, 2) + "/" + digest;
            Names[{t.Category, t.DevicePath}] = stored;
            std::error_code ec;
            std::filesystem::create_directories(Scratch.Path + "/" + digest.substr(0, 2), ec);
        }
    }

    std::string Folder() const { return Scratch.Path + "/"; }
    std::string WorkFolder() const { return Scratch.Path + "-work"; }
    std::string StoredPath(const STarget& t) const { return Folder() + Names.at({t.Category, t.DevicePath}); }

    bool GetBackUpFileName(int category, const char* devicePath, char* out) override
    {
        out[0] = 0;
        auto it = Names.find({category, devicePath ? devicePath : ""});
        if (it == Names.end()) return false;
        std::snprintf(out, 260, "%s", it->second.c_str());
        return true;
    }
    std::list<CMBDBItem*>* GetFileList(int) override { return &Empty; }
    CRecordList<SWxAccount>* SearchWXAccount() override { return &Accounts; }
    CRecordList<SWxAccount>* GetWXAccountList() override { return &Accounts; }

    fuzzfiles::ScratchFolder Scratch;
    std::map<std::pair<int, std::string>, std::string> Names;
    std::list<CMBDBItem*> Empty;
    CRecordList<SWxAccount> Accounts;
};

// Reads every delivered record, so that a record pointing at freed or foreign memory shows. With
// Keep set, each record's main text (message, title, number) is also kept, with its deleted flag.
class TouchingReceiver : public IScanProgress {
public:
    size_t Records = 0;
    size_t Bytes = 0;
    bool Keep = false;
    std::vector<std::pair<bool, std::string>> Kept;  // deleted, the record's main text

    void OnScanData(const ScanDelivery& delivery) override
    {
        switch (CodeOf(delivery)) {
        case SCANTYPE_SAFARI:
            for (auto* r = FirstOf<SCANTYPE_SAFARI>(delivery); r; r = r->Next) Add(r->Deleted, r->Title, r->Url);
            break;
        case SCANTYPE_SMS:
            for (auto* h = FirstOf<SCANTYPE_SMS>(delivery); h; h = h->Next) {
                Add(h->Deleted, h->Phone, h->Name, false);  // a conversation: its messages count
                for (const SSMSItem* m = h->Messages.GetHead(); m; m = m->Next) Add(m->Deleted, m->Text, h->Phone);
            }
            break;
        case SCANTYPE_CONTACT:
            for (auto* r = FirstOf<SCANTYPE_CONTACT>(delivery); r; r = r->Next)
                Add(r->Deleted, r->Phone, r->Name + r->Email + r->ImagePath);
            break;
        case SCANTYPE_CALL:
            for (auto* r = FirstOf<SCANTYPE_CALL>(delivery); r; r = r->Next) Add(r->Deleted, r->Phone, r->Name);
            break;
        case SCANTYPE_NOTE:
            for (auto* r = FirstOf<SCANTYPE_NOTE>(delivery); r; r = r->Next) Add(r->Deleted, r->Title, r->Content);
            break;
        case SCANTYPE_CALENDAR:
            for (auto* r = FirstOf<SCANTYPE_CALENDAR>(delivery); r; r = r->Next)
                Add(r->Deleted, r->Title, r->Content + r->Location);
            break;
        case SCANTYPE_REMINDER:
            for (auto* r = FirstOf<SCANTYPE_REMINDER>(delivery); r; r = r->Next)
                Add(r->Deleted, r->Title, r->Notes + r->ListName + r->Location);
            break;
        default: break;
        }
    }
    void OnProgress(EScanType, int, int, int, int) override {}

private:
    void Add(bool deleted, const std::string& a, std::string_view b, bool keep = true)
    {
        ++Records;
        for (char c : a) Bytes += static_cast<unsigned char>(c) != 0;
        Bytes += b.size();
        if (Keep && keep) Kept.emplace_back(deleted, a);
    }
};

inline FuzzBackup& Backup()
{
    static FuzzBackup backup;
    return backup;
}

// Runs the chosen target's category over database bytes, as a device of that iOS version (keep:
// the records' texts are kept, see TouchingReceiver).
inline TouchingReceiver ScanDatabase(size_t target, int version, const uint8_t* db, size_t size, bool keep = false)
{
    FuzzBackup& backup = Backup();
    std::error_code ec;
    for (size_t i = 0; i < kTargetCount; ++i)
        if (i != target) std::filesystem::remove(backup.StoredPath(kTargets[i]), ec);
    const STarget& t = kTargets[target];
    fuzzfiles::WriteWhole(backup.StoredPath(t), db, size);
    std::filesystem::remove_all(backup.WorkFolder(), ec);

    TouchingReceiver receiver;
    receiver.Keep = keep;
    CScanManager engine(t.Mask, backup.Folder().c_str(), version, &receiver, &backup);
    engine.SetWorkFolder(backup.WorkFolder());
    engine.Run();
    return receiver;
}

inline int RunAppDatabase(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const size_t target = data[0] % kTargetCount;
    const int version = kVersions[data[1] % (sizeof kVersions / sizeof kVersions[0])];
    ScanDatabase(target, version, data + 2, size - 2);
    return 0;
}

}  // namespace fuzzapp
