#pragma once
// Merges messages into the conversation list of the SMS category, one message at a time, in
// O(log n) amortised per message.
//
// The rules (those of delivering each message by walking the list):
//   - a message goes to the first conversation with its Phone and HandleId; a new conversation
//     is named from the contacts and added at the head when the message is deleted, else at the
//     tail;
//   - a message equal to one the conversation holds (same FromMe, Date and Text) is dropped, and
//     the conversation keeps its place and flag;
//   - otherwise it is inserted in front of the first message it ranks before: deleted messages
//     first, then live ones, each group by Date descending, in front of equal dates;
//   - a deleted message marks its conversation deleted and moves it to the head unless it is
//     first already or follows a deleted conversation.
// The conversation order is kept as messages arrive; the messages of each conversation are put in
// order by Finish (or the destructor), which must run before the list is read.

#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "backup/CRecordList.h"
#include "backup/ParserRecords.h"

struct SSMSMessage;

class CSMSConversations {
public:
    // The partner's name for a phone number; null or "" when unknown.
    using FindName = std::function<const char*(const char* phone)>;

    // list may already hold conversations (in the order these rules give): they are merged into.
    CSMSConversations(CRecordList<SSMSHead>& list, FindName findName);
    ~CSMSConversations();
    CSMSConversations(const CSMSConversations&) = delete;
    CSMSConversations& operator=(const CSMSConversations&) = delete;

    void Deliver(const SSMSMessage& message);
    // The same, taking the message's text.
    void Deliver(SSMSMessage&& message);
    // Orders the messages of every conversation that received one.
    void Finish();

private:
    struct SHeadKey {
        std::string Phone;
        int32_t HandleId;
        bool operator==(const SHeadKey&) const = default;
    };
    struct SHeadKeyHash {
        size_t operator()(const SHeadKey& k) const;
    };
    // A message of a conversation, by (conversation, FromMe, Date, Text); the text is the
    // message record's own (records do not move).
    using SItemKey = std::tuple<const SSMSHead*, bool, int64_t, std::string_view>;
    struct SItemKeyHash {
        size_t operator()(const SItemKey& k) const;
    };

    SSMSHead* FindOrMake(const SSMSMessage& message);
    void Deliver(const SSMSMessage& message, std::string&& text);
    void Index(SSMSHead* head);

    CRecordList<SSMSHead>& List;
    FindName FindNameOf;
    std::unordered_map<SHeadKey, SSMSHead*, SHeadKeyHash> Heads;
    std::unordered_set<SItemKey, SItemKeyHash> Items;
    std::vector<SSMSHead*> Touched;
    std::unordered_set<const SSMSHead*> TouchedSet;
};
