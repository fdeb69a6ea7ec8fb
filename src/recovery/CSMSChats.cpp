/*
 * Ties handle row ids to the names that one-to-one chats give them, and messages to their chat
 * partners. Settle condenses OneToOne and Joins into the two private name maps, so NamesOf,
 * WholeNamesOf and RowIdsOf show the state of its last run, and it must run again after either map
 * changes. The message lookups read the public maps directly and do not need it.
 */
#include "CSMSChats.h"

#include <limits>
#include <utility>

void CSMSChats::Settle()
{
    Names.clear();
    WholeNames.clear();
    std::set<int32_t> notWhole;  // handles some chat names by a join read from a free block
    for (const auto& [chat, names] : OneToOne) {
        auto joined = Joins.find(chat);
        if (names.size() != 1 || (ByGuid.count(chat) && !WholeJoins.count(chat)) || joined == Joins.end() ||
            joined->second.size() != 1)
            continue;
        const int64_t handle = *joined->second.begin();
        // Checked before the casts below, which would cut a misread id such as 4294967299 down to
        // handle 3.
        if (handle <= 0 || handle > std::numeric_limits<int32_t>::max()) continue;
        Names[static_cast<int32_t>(handle)].insert(*names.begin());
        if (WholeJoins.count(chat)) WholeNames[static_cast<int32_t>(handle)].insert(*names.begin());
        else notWhole.insert(static_cast<int32_t>(handle));
    }
    // Erased only after the loop: if chat 5 names handle 3 by a freed join and chat 8 by a whole
    // one, erasing at chat 5 would let chat 8 put the name back.
    for (int32_t handle : notWhole) WholeNames.erase(handle);
}

void CSMSChats::ConfirmFreedJoins(int64_t messageId, int64_t unixDate, int64_t (*toUnix)(int64_t))
{
    auto freed = FreedMessageJoins.find(messageId);
    if (freed == FreedMessageJoins.end() || MessageChats.count(messageId)) return;
    std::set<int64_t> chats;
    for (const auto& [chat, stored] : freed->second)
        if (toUnix(stored) == unixDate) chats.insert(chat);
    // No empty set is stored, since its key alone would make the count check above turn down a
    // later call.
    if (!chats.empty()) MessageChats[messageId] = std::move(chats);
}

namespace {

const std::set<CSMSChats::SHandleName>& Find(const std::map<int32_t, std::set<CSMSChats::SHandleName>>& names,
                                             int32_t rowId)
{
    // Static, so the reference returned for an unnamed row id outlives the call.
    static const std::set<CSMSChats::SHandleName> kNone;
    auto it = names.find(rowId);
    return it == names.end() ? kNone : it->second;
}

}  // namespace

const std::set<CSMSChats::SHandleName>& CSMSChats::NamesOf(int32_t rowId) const { return Find(Names, rowId); }

const std::set<CSMSChats::SHandleName>& CSMSChats::WholeNamesOf(int32_t rowId) const { return Find(WholeNames, rowId); }

std::set<int32_t> CSMSChats::RowIdsOf(const std::string& id, const std::string& service) const
{
    std::set<int32_t> ids;
    for (const auto& [rowId, names] : Names)
        if (names.size() == 1 && names.begin()->first == id && names.begin()->second == service) ids.insert(rowId);
    return ids;
}

const std::set<CSMSChats::SHandleName>* CSMSChats::NameOfMessage(int64_t messageId) const
{
    auto chats = MessageChats.find(messageId);
    if (chats == MessageChats.end() || chats->second.size() != 1) return nullptr;
    auto chat = OneToOne.find(*chats->second.begin());
    // The pointer leads into OneToOne itself and lasts only as long as that chat's entry.
    return chat != OneToOne.end() && chat->second.size() == 1 ? &chat->second : nullptr;
}

const std::string* CSMSChats::EitherAddressOf(int64_t messageId, int32_t handleId) const
{
    auto chats = MessageChats.find(messageId);
    if (chats == MessageChats.end() || chats->second.size() != 1 || *chats->second.begin() != handleId) return nullptr;
    return EitherAddress(handleId);
}

const std::string* CSMSChats::EitherAddress(int32_t rowId) const
{
    auto named = EitherIndex.find(rowId);
    return named != EitherIndex.end() && named->second.size() == 1 ? &*named->second.begin() : nullptr;
}
