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

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "backup/CRecordList.h"
#include "CSMS.h"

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
    // The same, taking the message's text (and its item when it has one).
    void Deliver(SSMSMessage&& message);
    // A message made as its item (Deleted, FromMe, Date and Text set) with its partner: the item
    // is taken, or freed when the conversation holds its copy.
    void Deliver(std::string_view phone, int32_t handleId, std::unique_ptr<SSMSItem> item);
    // Room for this many more messages (a hint: any number may come).
    void Reserve(size_t messages);
    // Orders the messages of every conversation that received one, on up to that many threads.
    void Finish(int threads = 1);

private:
    struct SHeadKey {
        std::string Phone;
        int32_t HandleId;
        bool operator==(const SHeadKey&) const = default;
    };
    // Looked up by a view of the phone, without a copy.
    struct SHeadKeyView {
        std::string_view Phone;
        int32_t HandleId;
    };
    struct SHeadKeyHash {
        using is_transparent = void;
        size_t operator()(const SHeadKey& k) const { return (*this)(SHeadKeyView{k.Phone, k.HandleId}); }
        size_t operator()(const SHeadKeyView& k) const;
    };
    struct SHeadKeyEqual {
        using is_transparent = void;
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const
        {
            return a.HandleId == b.HandleId && std::string_view(a.Phone) == std::string_view(b.Phone);
        }
    };

    SSMSHead* FindOrMake(std::string_view phone, int32_t handleId, bool deleted);
    // text: the message's text to take, null to copy it; made: an empty item to fill, null to
    // make one.
    void Deliver(const SSMSMessage& message, std::string* text, std::unique_ptr<SSMSItem> made);
    // Puts a new item (no copy of it held: its slot is empty) into its conversation.
    void Add(SSMSHead* head, uint64_t& slot, size_t hash, SSMSItem* item);
    void Index(SSMSHead* head);

    CRecordList<SSMSHead>& List;
    FindName FindNameOf;
    std::unordered_map<SHeadKey, SSMSHead*, SHeadKeyHash, SHeadKeyEqual> Heads;
    SSMSHead* LastHead = nullptr;  // the conversation of the last message (runs of one partner are common)

    // The messages of the conversations by (conversation, FromMe, Date, Text), in open addressing:
    // each slot holds a hash's high bits and the number of its item in Items (0: empty); a power
    // of two of slots, at most half of them used.
    struct SItem {
        const SSMSItem* Item;
        const SSMSHead* Head;
    };
    std::deque<SItem> Items;  // never moved as it grows
    std::vector<uint64_t> Slots;
    static size_t HashOf(const SSMSHead* head, bool fromMe, int64_t date, std::string_view text);
    // The slot of the message with that key, or the empty one where it goes.
    uint64_t& SlotOf(size_t hash, const SSMSHead* head, bool fromMe, int64_t date, std::string_view text);
    void AddItem(uint64_t& slot, size_t hash, const SSMSItem* item, const SSMSHead* head);
    void Rehash(size_t slots);
    std::vector<SSMSHead*> Touched;
    std::unordered_set<const SSMSHead*> TouchedSet;
    const SSMSHead* LastTouched = nullptr;  // in Touched already
};
