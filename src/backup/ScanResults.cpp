#include "ScanResults.h"

#include <cstring>

#include "CHelpers.h"

// Every list frees its records (CRecordList); no record's destructor follows a link into another
// list (partners, rooms and contacts are not owned), so the order of the lists does not matter.
CScanResults::~CScanResults() = default;

void CScanResults::ClearLookupIndexes()
{
    ContactIndexStamp = ListStamp{};
    ContactIndex = {};
    ContactEmailIndex = {};
    WxContactIndexStamp = ListStamp{};
    WxContactIndex = {};
}

const char* CScanResults::FindContactName(const char* phone)
{
    if (!phone || !*phone) return nullptr;
    const ListStamp now{ContactList.Head, ContactList.Tail, ContactList.Count};
    if (!(now == ContactIndexStamp)) {
        ContactIndex.clear();
        ContactEmailIndex.clear();
        for (const SContact* c = ContactList.GetHead(); c; c = c->Next) {
            if (!c->Phone.empty()) ContactIndex.emplace(c->Phone, c);  // the first one wins
            if (!c->Email.empty()) {
                std::string address = NormalizedHandleId(c->Email);
                if (IsEmailAddress(address)) ContactEmailIndex.emplace(std::move(address), c);
            }
        }
        ContactIndexStamp = now;
    }
    const std::string address = std::strchr(phone, '@') ? NormalizedHandleId(phone) : std::string();
    if (IsEmailAddress(address)) {
        auto named = ContactEmailNames.find(address);
        if (named != ContactEmailNames.end()) return named->second.c_str();
        auto it = ContactEmailIndex.find(address);
        if (it == ContactEmailIndex.end()) return nullptr;
        if (NormalizedHandleId(it->second->Email) == address) return it->second->Name.c_str();
        ContactIndexStamp = ListStamp{};  // changed since it was indexed
        for (const SContact* c = ContactList.GetHead(); c; c = c->Next)
            if (!c->Email.empty() && NormalizedHandleId(c->Email) == address) return c->Name.c_str();
        return nullptr;
    }
    auto it = ContactIndex.find(phone);
    if (it == ContactIndex.end()) return nullptr;
    if (it->second->Phone == phone) return it->second->Name.c_str();
    // A record changed after it was indexed: answer by walking, and index afresh next time.
    ContactIndexStamp = ListStamp{};
    for (const SContact* c = ContactList.GetHead(); c; c = c->Next)
        if (c->Phone == phone) return c->Name.c_str();
    return nullptr;
}

SWxContact* CScanResults::FindWxContact(const char* userName, int accountIndex)
{
    if (!userName || !*userName) return nullptr;
    auto key = [](int index, const std::string& name) {
        std::string k(reinterpret_cast<const char*>(&index), sizeof index);
        return k + name;
    };
    const ListStamp now{WxContactList.Head, WxContactList.Tail, WxContactList.Count};
    if (!(now == WxContactIndexStamp)) {
        WxContactIndex.clear();
        for (SWxContact* c = WxContactList.GetHead(); c; c = c->Next)
            if (!c->UserName.empty()) WxContactIndex.emplace(key(c->AccountIndex, c->UserName), c);
        WxContactIndexStamp = now;
    }
    auto it = WxContactIndex.find(key(accountIndex, userName));
    if (it == WxContactIndex.end()) return nullptr;
    if (it->second->AccountIndex == accountIndex && it->second->UserName == userName) return it->second;
    WxContactIndexStamp = ListStamp{};
    for (SWxContact* c = WxContactList.GetHead(); c; c = c->Next)
        if (c->AccountIndex == accountIndex && c->UserName == userName) return c;
    return nullptr;
}
