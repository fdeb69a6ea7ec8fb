#include "CScanManager.h"

#include "WorkFolder.h"
#include "backup/CHelpers.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

SMediaSuffixes SMediaSuffixes::Defaults()
{
    SMediaSuffixes s;
    s.Photo = Join({"jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff", "heic", "heif", "webp", "pic",
                    "pic_thum"});
    s.Video = Join({"mov", "mp4", "m4v", "3gp", "avi"});
    s.Audio = Join({"m4a", "amr", "mp3", "aac", "wav", "caf", "aud"});
    return s;
}

std::string SMediaSuffixes::Join(std::initializer_list<const char*> extensions)
{
    std::string out;
    for (const char* e : extensions) {
        std::string ext = e ? e : "";
        StringToLower(ext);
        out += "*." + ext + ";";
    }
    return out;
}

CScanManager::CScanManager(uint32_t scanMask, const char* backupFolder, int version,
                           IScanProgress* progress, IFileParser* fileParser)
    : ScanType(scanMask),
      BackUpPath(backupFolder ? backupFolder : ""),
      WorkFolder(DefaultWorkFolder()),
      Version(version),
      pFileParser(fileParser),
      pScanProgress(progress)
{
    if (!BackUpPath.empty() && BackUpPath.back() != '/') BackUpPath += '/';
    for (EScanType t : {SCANTYPE_SAFARI, SCANTYPE_CALENDAR, SCANTYPE_REMINDER, SCANTYPE_NOTE,
                        SCANTYPE_CONTACT, SCANTYPE_CALL, SCANTYPE_SMS, SCANTYPE_WXCONTACT,
                        SCANTYPE_WXCHAT}) {
        if (const ScanParserFactory* f = FindScanParser(t)) Factories[t] = *f;
    }
}

CScanManager::~CScanManager()
{
    // Parsers first: they may still point at records of the lists.
    pAddressBook.reset();
    pCallHistory.reset();
    pSMS.reset();
    pBookMark.reset();
    pCalendar.reset();
    pReminder.reset();
    pMemo.reset();
    pWxAddressBook.reset();
    pWxSMS.reset();

    PhotoList.RemoveAll();
    VideoList.RemoveAll();
    AudioList.RemoveAll();
    SMSAttachmentList.RemoveAll();
    NoteAttachmentList.RemoveAll();
    WxAttachmentList.RemoveAll();
    ContactList.RemoveAll();
    CallList.RemoveAll();
    SMSList.RemoveAll();
    BookMarkList.RemoveAll();
    ReminderList.RemoveAll();
    MemoList.RemoveAll();
    CalendarList.RemoveAll();
    WxChatList.RemoveAll();
    WxContactList.RemoveAll();
    WxPlaceholderContactList.RemoveAll();
}

void CScanManager::Run()
{
    if (!pFileParser || !pScanProgress) return;
    if (ScanType & SCANTYPE_MEDIA_MASK) RunMedia();
    if (ScanType & SCANTYPE_DATABASE_MASK) RunDatabases();
    pScanProgress->OnScanData(SCANTYPE_NONE, nullptr);
}

void CScanManager::RunMedia()
{
    int running = 0;
    int64_t total = 0;
    auto add = [&](int category) {
        if (const std::list<CMBDBItem*>* l = pFileParser->GetFileList(category)) total += l->size();
    };
    const bool media = ScanType & (SCANTYPE_PHOTO | SCANTYPE_VIDEO | SCANTYPE_AUDIO);
    if (media) add(8);
    if (ScanType & SCANTYPE_SMSATTACHMENT) add(1);
    if (ScanType & SCANTYPE_NOTEATTACHMENT) add(4);
    if (ScanType & SCANTYPE_WXATTACHMENT) add(9);
    if (total == 0) return;
    const int passTotal = static_cast<int>(std::min<int64_t>(total, INT_MAX));

    if (media) {
        if (IsStop()) return;
        ListMedia(running, passTotal);
        Deliver(SCANTYPE_PHOTO, PhotoList);
        Deliver(SCANTYPE_VIDEO, VideoList);
        Deliver(SCANTYPE_AUDIO, AudioList);
    }
    if (ScanType & SCANTYPE_SMSATTACHMENT) {
        if (IsStop()) return;
        ListSMSAttachment(running, passTotal);
        Deliver(SCANTYPE_SMSATTACHMENT, SMSAttachmentList);
    }
    if (ScanType & SCANTYPE_NOTEATTACHMENT) {
        if (IsStop()) return;
        ListNoteAttachment(running, passTotal);
        Deliver(SCANTYPE_NOTEATTACHMENT, NoteAttachmentList);
    }
    if (ScanType & SCANTYPE_WXATTACHMENT) {
        if (IsStop()) return;
        ListWXAttachment(running, passTotal);
        Deliver(SCANTYPE_WXATTACHMENT, WxAttachmentList);
    }
}

void CScanManager::RunParser(EScanType type, std::unique_ptr<CScanParser>& slot, int accountIndex)
{
    slot.reset();
    auto it = Factories.find(type);
    if (it == Factories.end() || !it->second) return;
    slot = it->second(this, accountIndex);
    if (slot) slot->Parse();
}

void CScanManager::RunAccounts(EScanType type, std::unique_ptr<CScanParser>& slot)
{
    if (!WxAccounts) return;
    for (SWxAccount* a = WxAccounts->GetHead(); a; a = a->Next) {
        if (IsStop()) return;
        RunParser(type, slot, a->Id);
    }
}

void CScanManager::RunDatabases()
{
    struct SStep {
        uint32_t When;
        EScanType Type;
        std::unique_ptr<CScanParser>* Slot;
        std::function<void()> Deliver;
    };
    const SStep steps[] = {
        {SCANTYPE_SAFARI, SCANTYPE_SAFARI, &pBookMark, [this] { Deliver(SCANTYPE_SAFARI, BookMarkList); }},
        {SCANTYPE_CALENDAR, SCANTYPE_CALENDAR, &pCalendar, [this] { Deliver(SCANTYPE_CALENDAR, CalendarList); }},
        {SCANTYPE_REMINDER, SCANTYPE_REMINDER, &pReminder, [this] { Deliver(SCANTYPE_REMINDER, ReminderList); }},
        {SCANTYPE_NOTE, SCANTYPE_NOTE, &pMemo, [this] { Deliver(SCANTYPE_NOTE, MemoList); }},
        {SCANTYPE_CONTACT | SCANTYPE_CALL | SCANTYPE_SMS, SCANTYPE_CONTACT, &pAddressBook,
         [this] { Deliver(SCANTYPE_CONTACT, ContactList); }},
        {SCANTYPE_CALL, SCANTYPE_CALL, &pCallHistory, [this] { Deliver(SCANTYPE_CALL, CallList); }},
        {SCANTYPE_SMS, SCANTYPE_SMS, &pSMS, [this] { Deliver(SCANTYPE_SMS, SMSList); }},
    };
    for (const SStep& s : steps) {
        if (!(ScanType & s.When)) continue;
        if (IsStop()) return;
        if (!GetParserFactory(s.Type)) {  // no parser for this category yet: skipped
            s.Slot->reset();
            continue;
        }
        RunParser(s.Type, *s.Slot, 0);
        s.Deliver();
    }

    if (ScanType & (SCANTYPE_WXCONTACT | SCANTYPE_WXCHAT)) {
        if (IsStop()) return;
        if (CRecordList<SWxAccount>* accounts = pFileParser->GetWXAccountList()) WxAccounts = accounts;
        if (GetParserFactory(SCANTYPE_WXCONTACT)) {
            RunAccounts(SCANTYPE_WXCONTACT, pWxAddressBook);
            Deliver(SCANTYPE_WXCONTACT, WxContactList);
        }
    }
    if (ScanType & SCANTYPE_WXCHAT) {
        if (IsStop()) return;
        if (GetParserFactory(SCANTYPE_WXCHAT)) {
            RunAccounts(SCANTYPE_WXCHAT, pWxSMS);
            Deliver(SCANTYPE_WXCHAT, WxChatList);
        }
    }
}

const ScanParserFactory* CScanManager::GetParserFactory(EScanType type) const
{
    auto it = Factories.find(type);
    return it == Factories.end() || !it->second ? nullptr : &it->second;
}

void CScanManager::SetParserFactory(EScanType type, ScanParserFactory factory)
{
    if (factory) Factories[type] = std::move(factory);
    else Factories.erase(type);
}

CScanParser* CScanManager::GetParser(EScanType type) const
{
    switch (type) {
    case SCANTYPE_CONTACT: return pAddressBook.get();
    case SCANTYPE_CALL: return pCallHistory.get();
    case SCANTYPE_SMS: return pSMS.get();
    case SCANTYPE_SAFARI: return pBookMark.get();
    case SCANTYPE_CALENDAR: return pCalendar.get();
    case SCANTYPE_REMINDER: return pReminder.get();
    case SCANTYPE_NOTE: return pMemo.get();
    case SCANTYPE_WXCONTACT: return pWxAddressBook.get();
    case SCANTYPE_WXCHAT: return pWxSMS.get();
    default: return nullptr;
    }
}

const char* CScanManager::FindContactName(const char* phone)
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

SWxContact* CScanManager::FindWxContact(const char* userName, int accountIndex)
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

void CScanManager::ReportProgress(EScanType code, int step, int64_t current, int64_t total, bool done,
                                  int accountIndex)
{
    if (!pScanProgress) return;
    if (done) {
        pScanProgress->OnProgress(code, step, 1000, 1000, accountIndex);
        return;
    }
    // Figures beyond int (byte counts of large files) are scaled together so the ratio holds.
    auto magnitude = [](int64_t v) { return v >= 0 ? v : (v == INT64_MIN ? INT64_MAX : -v); };
    const int64_t largest = std::max(magnitude(current), magnitude(total));
    if (largest > INT_MAX) {
        const double f = static_cast<double>(INT_MAX) / static_cast<double>(largest);
        current = static_cast<int64_t>(static_cast<double>(current) * f);
        total = static_cast<int64_t>(static_cast<double>(total) * f);
    }
    pScanProgress->OnProgress(code, step, static_cast<int>(current), static_cast<int>(total), accountIndex);
}

void CScanManager::SetMediaSuffixes(const SMediaSuffixes& suffixes)
{
    PhotoSuffix = suffixes.Photo;
    VideoSuffix = suffixes.Video;
    AudioSuffix = suffixes.Audio;
    StringToLower(PhotoSuffix);
    StringToLower(VideoSuffix);
    StringToLower(AudioSuffix);
}
