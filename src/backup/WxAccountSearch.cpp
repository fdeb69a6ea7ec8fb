#include "WxAccountSearch.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "CMbdbFileParser.h"
#include "KeyedArchive.h"
#include "StoredFile.h"

namespace {

constexpr std::string_view kMMDbTail = "/DB/MM.sqlite";

bool EndsWith(const std::string& s, std::string_view tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool IsMessageDbPath(std::string_view devicePath, std::string_view& root, uint64_t& number)
{
    static constexpr std::string_view kHead = "/DB/message_";
    static constexpr std::string_view kTail = ".sqlite";
    const size_t at = devicePath.rfind(kHead);
    if (at == std::string_view::npos || at == 0 || devicePath.size() < at + kHead.size() + kTail.size() + 1 ||
        devicePath.substr(devicePath.size() - kTail.size()) != kTail)
        return false;
    const std::string_view digits =
        devicePath.substr(at + kHead.size(), devicePath.size() - kTail.size() - at - kHead.size());
    if (digits.empty() || digits.size() > 9 || digits[0] == '0') return false;
    number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    root = devicePath.substr(0, at);
    return true;
}

bool ReadAccountArchive(const char* path, std::string& wxId, std::string& account, std::string& headImageUrl)
{
    CKeyedArchive archive;
    if (!path || !archive.LoadFile(path) || !archive.Objects()) return true;

    std::string remembered;
    bool haveRemembered = false;
    const uint32_t count = archive.ObjectCount();
    for (uint32_t i = 0; i < count; ++i) {
        std::string entry;
        if (!CKeyedArchive::GetString(archive.Object(i), entry) || entry.size() <= kWxAvatarPrefix.size()) continue;
        if (entry.compare(0, kWxAvatarPrefix.size(), kWxAvatarPrefix) == 0) {
            remembered = entry;
            haveRemembered = true;
        }
        if (haveRemembered && EndsWith(entry, "132")) break;
    }

    archive.ObjectString(2, wxId);
    archive.ObjectString(3, account);
    if (haveRemembered) headImageUrl = remembered;
    return true;
}

CRecordList<SWxAccount>* CMbdbFileParser::SearchWXAccount()
{
    // Accounts are numbered in the order their "MM.sqlite" items are met. A candidate without a
    // settings file is dropped and its number stays unused, so an Id always names the same account
    // folder of this backup. An account already listed by an earlier search (same folder) is not
    // added again: it keeps its record and its Id.
    //
    // The files of the WeChat list are looked up by device path in an index made once (the first
    // item of a path, as GetBackUpFileName finds it): a manifest may list any number of accounts.
    std::unordered_map<std::string_view, const CMBDBItem*> byPath;
    for (const CMBDBItem* item : Lists[8])
        if (item && !item->DevicePath.empty()) byPath.emplace(item->DevicePath, item);
    auto storedName = [&](const std::string& devicePath) {
        auto it = byPath.find(devicePath);
        return it == byPath.end() ? std::string() : StoredNameOf(*it->second);
    };
    std::unordered_set<std::string> listedRoots;
    for (const SWxAccount* a = WxAccounts.GetHead(); a; a = a->Next) listedRoots.insert(a->Root);

    int counter = 0;
    for (const CMBDBItem* item : Lists[8]) {
        if (!item) continue;
        const std::string& path = item->DevicePath;
        const size_t pos = path.find(kMMDbTail);
        if (pos == std::string::npos || pos + kMMDbTail.size() != path.size()) continue;
        const int id = counter++;
        const std::string root = path.substr(0, pos);

        const std::string archiveName = storedName(root + "/mmsetting.archive");
        if (archiveName.empty()) continue;
        if (!listedRoots.insert(root).second) continue;

        auto* account = new SWxAccount;
        account->Id = id;
        account->Root = root;
        // Stored files are looked up on disk exact, then in lower case; one that is not there
        // reads as an unreadable settings file.
        const std::string archivePath = ResolveStoredFile(BackUpPath, archiveName);
        if (!archivePath.empty())
            ReadAccountArchive(archivePath.c_str(), account->WxID, account->Account, account->HeadImageUrl);
        account->MMDbFile = storedName(path);
        WxAccounts.AddTail(account);
    }

    // The chat databases beside "MM.sqlite": "DB/message_<n>.sqlite" of each account folder, by n.
    std::unordered_map<std::string_view, std::vector<std::pair<uint64_t, std::string>>> messageDbs;
    for (const CMBDBItem* item : Lists[8]) {
        if (!item) continue;
        std::string_view root;
        uint64_t number = 0;
        if (IsMessageDbPath(item->DevicePath, root, number)) messageDbs[root].emplace_back(number, StoredNameOf(*item));
    }
    for (SWxAccount* a = WxAccounts.GetHead(); a; a = a->Next) {
        a->ContactDbFile = storedName(a->Root + "/DB/WCDB_Contact.sqlite");
        a->FtsDbFile = storedName(a->Root + "/fts/fts_message.db");
        a->MessageDbFiles.clear();
        auto found = messageDbs.find(a->Root);
        if (found == messageDbs.end()) continue;
        std::sort(found->second.begin(), found->second.end());
        for (size_t i = 0; i < found->second.size(); ++i)
            if (i == 0 || found->second[i].first != found->second[i - 1].first)  // one file per number
                a->MessageDbFiles.push_back(found->second[i].second);
    }
    return &WxAccounts;
}

SWxAccount* FindWxAccountById(const CRecordList<SWxAccount>* list, int id)
{
    if (!list) return nullptr;
    for (SWxAccount* a = list->GetHead(); a; a = a->Next)
        if (a->Id == id) return a;
    return nullptr;
}

SWxAccount* CMbdbFileParser::FindWxAccount(int id) { return FindWxAccountById(&WxAccounts, id); }
