#include "SMSConversations.h"

#include <string>
#include <utility>

#include "CSMS.h"
#include "ParallelFor.h"
#include "backup/RecordListOps.h"

size_t CSMSConversations::SHeadKeyHash::operator()(const SHeadKeyView& k) const
{
    return SKeyHash::Mix(std::hash<std::string_view>{}(k.Phone), std::hash<int32_t>{}(k.HandleId));
}

size_t CSMSConversations::HashOf(const SSMSHead* head, bool fromMe, int64_t date, std::string_view text)
{
    size_t h = std::hash<const void*>{}(head);
    h = SKeyHash::Mix(h, fromMe ? 1 : 0);
    h = SKeyHash::Mix(h, std::hash<int64_t>{}(date));
    return SKeyHash::Mix(h, std::hash<std::string_view>{}(text));
}

namespace {

// A slot: the hash's high 32 bits above the item's number + 1 (0: empty).
constexpr unsigned kTagShift = 32;
uint64_t TagOf(size_t hash) { return static_cast<uint64_t>(hash) >> kTagShift << kTagShift; }

}  // namespace

uint64_t& CSMSConversations::SlotOf(size_t hash, const SSMSHead* head, bool fromMe, int64_t date, std::string_view text)
{
    if (Slots.empty()) Rehash(1024);
    const size_t mask = Slots.size() - 1;
    const uint64_t tag = TagOf(hash);
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        uint64_t& slot = Slots[at];
        if (slot == 0) return slot;
        if ((slot & ~uint64_t(0xFFFFFFFF)) != tag) continue;
        const SItem& e = Items[(slot & 0xFFFFFFFF) - 1];
        if (e.Head == head && e.Item->FromMe == fromMe && e.Item->Date == date && e.Item->Text == text) return slot;
    }
}

void CSMSConversations::AddItem(uint64_t& slot, size_t hash, const SSMSItem* item, const SSMSHead* head)
{
    Items.push_back({item, head});
    slot = TagOf(hash) | Items.size();
    if (Items.size() * 2 > Slots.size()) Rehash(Slots.size() * 2);
}

void CSMSConversations::Rehash(size_t slots)
{
    // Items stay below 2^32 (a slot's number field): every message of one scan is far fewer.
    Slots.assign(slots, 0);
    const size_t mask = slots - 1;
    for (size_t i = 0; i < Items.size(); ++i) {
        const SItem& e = Items[i];
        const size_t hash = HashOf(e.Head, e.Item->FromMe, e.Item->Date, e.Item->Text);
        size_t at = hash & mask;
        while (Slots[at] != 0) at = (at + 1) & mask;
        Slots[at] = TagOf(hash) | (i + 1);
    }
}

void CSMSConversations::Reserve(size_t messages)
{
    size_t slots = Slots.empty() ? 1024 : Slots.size();
    while (slots < 2 * (Items.size() + messages)) slots *= 2;
    if (slots != Slots.size()) Rehash(slots);
}

CSMSConversations::CSMSConversations(CRecordList<SSMSHead>& list, FindName findName)
    : List(list), FindNameOf(std::move(findName))
{
    for (SSMSHead* h = List.GetHead(); h; h = h->Next) Index(h);
}

CSMSConversations::~CSMSConversations() { Finish(); }

void CSMSConversations::Index(SSMSHead* head)
{
    Heads.emplace(SHeadKey{head->Phone, head->HandleId}, head);  // the first one wins
    for (const SSMSItem* m = head->Messages.GetHead(); m; m = m->Next) {
        const size_t hash = HashOf(head, m->FromMe, m->Date, m->Text);
        uint64_t& slot = SlotOf(hash, head, m->FromMe, m->Date, m->Text);
        if (slot == 0) AddItem(slot, hash, m, head);
    }
}

SSMSHead* CSMSConversations::FindOrMake(std::string_view phone, int32_t handleId, bool deleted)
{
    // (The map only grows: the conversation found for a key stays the key's.)
    if (LastHead && LastHead->HandleId == handleId && LastHead->Phone == phone) return LastHead;
    auto it = Heads.find(SHeadKeyView{phone, handleId});
    if (it != Heads.end()) return LastHead = it->second;
    auto* head = new SSMSHead();
    head->HandleId = handleId;
    head->Deleted = deleted;
    head->Phone = phone;
    if (!head->Phone.empty() && FindNameOf) {
        const char* name = FindNameOf(head->Phone.c_str());
        if (name) head->Name = name;
    }
    if (head->Deleted) List.AddHead(head);
    else List.AddTail(head);
    Heads.emplace(SHeadKey{head->Phone, head->HandleId}, head);
    return LastHead = head;
}

void CSMSConversations::Deliver(const SSMSMessage& message) { Deliver(message, nullptr, nullptr); }

void CSMSConversations::Deliver(SSMSMessage&& message)
{
    Deliver(message, &message.Text, std::move(message.Item.Made));
}

void CSMSConversations::Deliver(const SSMSMessage& message, std::string* text, std::unique_ptr<SSMSItem> made)
{
    SSMSHead* head = FindOrMake(message.Phone, message.HandleId, message.Deleted);
    // A copy of a message the conversation holds goes.
    const size_t hash = HashOf(head, message.FromMe, message.Date, message.Text);
    uint64_t& slot = SlotOf(hash, head, message.FromMe, message.Date, message.Text);
    if (slot != 0) return;
    SSMSItem* item = made ? made.release() : new SSMSItem();
    item->Deleted = message.Deleted;
    item->FromMe = message.FromMe;
    item->Date = message.Date;
    item->Text = text ? std::move(*text) : message.Text;
    Add(head, slot, hash, item);
}

void CSMSConversations::Deliver(std::string_view phone, int32_t handleId, std::unique_ptr<SSMSItem> item)
{
    SSMSHead* head = FindOrMake(phone, handleId, item->Deleted);
    const size_t hash = HashOf(head, item->FromMe, item->Date, item->Text);
    uint64_t& slot = SlotOf(hash, head, item->FromMe, item->Date, item->Text);
    if (slot == 0) Add(head, slot, hash, item.release());
}

void CSMSConversations::Add(SSMSHead* head, uint64_t& slot, size_t hash, SSMSItem* item)
{
    AddItem(slot, hash, item, head);
    // New messages wait at the head, latest first; Finish sorts them in among the others.
    head->Messages.AddHead(item);
    if (head != LastTouched && TouchedSet.insert(head).second) Touched.push_back(head);
    LastTouched = head;

    if (item->Deleted) {
        head->Deleted = true;
        if (head->Prev && !head->Prev->Deleted) {
            List.RemoveAt(head, false);
            List.AddHead(head);
        }
    }
}

void CSMSConversations::Finish(int threads)
{
    // The list holds, per conversation, the new messages latest first and then the ones it had
    // before (in order already): a stable sort gives what inserting one by one gives, a message
    // standing in front of the equal dates that came before it. Each conversation is sorted on its
    // own, so several may be sorted at once.
    ParallelFor(Touched.size(), Touched.size() > 1 ? threads : 1, [&](size_t i) {
        StableSortRecords(Touched[i]->Messages, [](const SSMSItem& a, const SSMSItem& b) {
            if (a.Deleted != b.Deleted) return a.Deleted;
            return a.Date > b.Date;
        });
    });
    Touched.clear();
    TouchedSet.clear();
    LastTouched = nullptr;
}
