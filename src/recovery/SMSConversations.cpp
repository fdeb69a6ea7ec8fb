#include "SMSConversations.h"

#include <string>
#include <utility>

#include "CSMS.h"
#include "backup/RecordListOps.h"

size_t CSMSConversations::SHeadKeyHash::operator()(const SHeadKey& k) const
{
    return SKeyHash::Mix(std::hash<std::string>{}(k.Phone), std::hash<int32_t>{}(k.HandleId));
}

size_t CSMSConversations::SItemKeyHash::operator()(const SItemKey& k) const
{
    size_t h = std::hash<const void*>{}(std::get<0>(k));
    h = SKeyHash::Mix(h, std::get<1>(k) ? 1 : 0);
    h = SKeyHash::Mix(h, std::hash<int64_t>{}(std::get<2>(k)));
    return SKeyHash::Mix(h, std::hash<std::string_view>{}(std::get<3>(k)));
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
    for (const SSMSItem* m = head->Messages.GetHead(); m; m = m->Next)
        Items.emplace(head, m->FromMe, m->Date, std::string_view(m->Text));
}

SSMSHead* CSMSConversations::FindOrMake(const SSMSMessage& message)
{
    auto it = Heads.find(SHeadKey{message.Phone, message.HandleId});
    if (it != Heads.end()) return it->second;
    auto* head = new SSMSHead();
    head->HandleId = message.HandleId;
    head->Deleted = message.Deleted;
    head->Phone = message.Phone;
    if (!head->Phone.empty() && FindNameOf) {
        const char* name = FindNameOf(head->Phone.c_str());
        if (name) head->Name = name;
    }
    if (head->Deleted) List.AddHead(head);
    else List.AddTail(head);
    Heads.emplace(SHeadKey{head->Phone, head->HandleId}, head);
    return head;
}

void CSMSConversations::Deliver(const SSMSMessage& message) { Deliver(message, std::string(message.Text)); }

void CSMSConversations::Deliver(SSMSMessage&& message) { Deliver(message, std::move(message.Text)); }

void CSMSConversations::Deliver(const SSMSMessage& message, std::string&& text)
{
    SSMSHead* head = FindOrMake(message);
    auto* item = new SSMSItem();
    item->Deleted = message.Deleted;
    item->FromMe = message.FromMe;
    item->Date = message.Date;
    item->Text = std::move(text);
    // A copy of a message the conversation holds goes.
    if (!Items.emplace(head, item->FromMe, item->Date, std::string_view(item->Text)).second) {
        delete item;
        return;
    }
    // New messages wait at the head, latest first; Finish sorts them in among the others.
    head->Messages.AddHead(item);
    if (TouchedSet.insert(head).second) Touched.push_back(head);

    if (message.Deleted) {
        head->Deleted = true;
        if (head->Prev && !head->Prev->Deleted) {
            List.RemoveAt(head, false);
            List.AddHead(head);
        }
    }
}

void CSMSConversations::Finish()
{
    // The list holds, per conversation, the new messages latest first and then the ones it had
    // before (in order already): a stable sort gives what inserting one by one gives, a message
    // standing in front of the equal dates that came before it.
    for (SSMSHead* head : Touched) {
        StableSortRecords(head->Messages, [](const SSMSItem& a, const SSMSItem& b) {
            if (a.Deleted != b.Deleted) return a.Deleted;
            return a.Date > b.Date;
        });
    }
    Touched.clear();
    TouchedSet.clear();
}
