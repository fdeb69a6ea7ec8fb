#pragma once
// Where a scan's records go: one list per category, owned here, and the lookups the later
// categories make over the earlier ones' records (a contact's name by phone number or address, a
// WeChat contact by user name). The category parsers append to the list of their category and may
// merge into it; the scan engine keeps the store and delivers each list once its category is done.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "backup/CRecordList.h"
#include "backup/ParserRecords.h"

class CScanResults {
public:
    CScanResults() = default;
    ~CScanResults();
    CScanResults(const CScanResults&) = delete;
    CScanResults& operator=(const CScanResults&) = delete;

    // ---- media lists (filled by the listers) ----
    CRecordList<SMediaFile> PhotoList;
    CRecordList<SMediaFile> VideoList;
    CRecordList<SMediaFile> AudioList;
    CRecordList<SMediaFile> SMSAttachmentList;
    CRecordList<SMediaFile> NoteAttachmentList;
    CRecordList<SMediaFile> WxAttachmentList;
    // ---- result lists of the parsers ----
    CRecordList<SContact> ContactList;
    CRecordList<SCallLog> CallList;
    CRecordList<SSMSHead> SMSList;
    CRecordList<SBookMark> BookMarkList;
    CRecordList<SReminder> ReminderList;
    CRecordList<SMemo> MemoList;
    CRecordList<SCalendar> CalendarList;
    // Contacts of every WeChat account; each record carries its account index.
    CRecordList<SWxContact> WxContactList;
    // Conversations of every WeChat account, each with its messages.
    CRecordList<SWxChatFriend> WxChatList;
    // Placeholder partners the chat parser makes for conversations with no contact; owned here
    // so conversations may point at them; never delivered. Count numbers the placeholder names.
    CRecordList<SWxContact> WxPlaceholderContactList;

    // The names of the address book's people by e-mail address (NormalizedHandleId form): every
    // live address of a person with a name, people without a phone number included; filled by the
    // contacts parser.
    std::unordered_map<std::string, std::string> ContactEmailNames;

    // The Name of the first contact of ContactList whose Phone equals phone byte for byte; null
    // for a null or empty phone or when none matches. The text belongs to the contact record.
    // A partner that is an e-mail address (NormalizedHandleId form) is looked up among the
    // addresses instead: ContactEmailNames first, then the Email of the contacts of ContactList.
    const char* FindContactName(const char* phone);
    // The first record of WxContactList with that account index and user name (byte for byte);
    // null for a null or empty name or when none matches. Placeholders are not searched.
    SWxContact* FindWxContact(const char* userName, int accountIndex);
    // Empties the indexes of both lookups (they are built afresh at the next one), for a store
    // whose lists were handed away.
    void ClearLookupIndexes();

private:
    // Lookup indexes of FindContactName / FindWxContact: first record per key, rebuilt whenever
    // the list's head, tail or count changed since they were built.
    struct ListStamp {
        const void* Head = nullptr;
        const void* Tail = nullptr;
        int32_t Count = -1;
        bool operator==(const ListStamp&) const = default;
    };
    ListStamp ContactIndexStamp;
    std::unordered_map<std::string, const SContact*> ContactIndex;
    std::unordered_map<std::string, const SContact*> ContactEmailIndex;  // key: NormalizedHandleId of Email
    ListStamp WxContactIndexStamp;
    std::unordered_map<std::string, SWxContact*> WxContactIndex;  // key: index, '\0', name
};
