#pragma once
// CSMSChats: what the chat tables of "sms.db" still tell of the handles of deleted conversations.
//
// The phone keeps every conversation as a row of "chat" (style 45 for a chat with one partner,
// whose "chat_identifier" is that partner's handle id and whose "service_name" is its service), the
// partners in "chat_handle_join" (chat_id, handle_id) and the messages in "chat_message_join".
// Deleting a conversation deletes its chat row and, by the foreign keys and triggers, its joins,
// its messages and then the handles nothing names any more: all of these rows may stay whole in
// free space. A handle row freed into a free block loses its row id to the block header, but a
// one-to-one chat whose row id is known and the join row that names that chat give it back:
//   handle_id of the only join of chat C  <->  chat_identifier and service_name of chat C.
// Chats, joins and handles take row ids that are never given again (AUTOINCREMENT, and a join
// names its chat's and handle's ids), so each statement holds for the database's whole life.
// CSMSHandel fills OneToOne, Joins and MessageChats from the rows it reads whole (chats also from
// free blocks, a message's join only with its own cell header; see CSMSHandel::ReadChats).

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

class CSMSChats {
public:
    // A handle as a chat names it: its id (NormalizedHandleId) and its service as stored.
    using SHandleName = std::pair<std::string, std::string>;

    // row id of a one-to-one chat -> the handles its rows name.
    std::map<int64_t, std::set<SHandleName>> OneToOne;
    // The one-to-one chats whose row id only their guid's entry of the guid index gave: they name
    // their messages' partner (NameOfMessage), and the handle their join rows name (Settle) only
    // where a join row of theirs kept its own header (a join read from a free block may take other
    // bytes for a handle's id).
    std::set<int64_t> ByGuid;
    // chat id -> the handle ids its join rows name.
    std::map<int64_t, std::set<int64_t>> Joins;
    // The chats of which a join row was read from a cell that kept its own header (and row id): a
    // reading of a free block may take other bytes for a join's ids.
    std::set<int64_t> WholeJoins;
    // message id -> the chats its join rows put it in.
    std::map<int64_t, std::set<int64_t>> MessageChats;
    // message id -> (chat id, stored date) of the join rows read from free blocks: a block header
    // took the cell's lead (its row id), the chat's serial type survived it. Such a row puts the
    // message in the chat only where the message's own date is the one stored (ConfirmFreedJoins).
    std::map<int64_t, std::set<std::pair<int64_t, int64_t>>> FreedMessageJoins;
    // row id -> the addresses (NormalizedHandleId) that entries of free index leaves give it, where
    // each leaf may have been the handle index's or the index's on the chats' (identifier, service)
    // (freedpage::FitOf): as the first, handle row id's; as the second, chat row id's partner's.
    std::map<int32_t, std::set<std::string>> EitherIndex;

    // Puts message messageId, dated unixDate (Unix seconds), in the chats of its join rows read from
    // free blocks whose stored date is that date (toUnix turns a stored date into Unix seconds),
    // where no join row with its own header put it in any. Three values of the message's own (its
    // row id, its date and the chat's serial type and bytes before them) hold the reading.
    void ConfirmFreedJoins(int64_t messageId, int64_t unixDate, int64_t (*toUnix)(int64_t));

    // Builds what each handle row id is named from OneToOne and Joins: a chat that names one
    // handle and whose join rows name one handle id ties the two. Call once both are filled.
    void Settle();

    // What the chats name handle rowId: empty when nothing names it, more than one name when the
    // chats contradict each other.
    const std::set<SHandleName>& NamesOf(int32_t rowId) const;
    // The same where every chat that names it joins it by a whole cell (WholeJoins).
    const std::set<SHandleName>& WholeNamesOf(int32_t rowId) const;
    // The row ids that the chats name as this handle and as nothing else.
    std::set<int32_t> RowIdsOf(const std::string& id, const std::string& service) const;
    // The handle a message's chat names: null unless its join rows put it in one chat, a
    // one-to-one chat that names one handle.
    const std::set<SHandleName>* NameOfMessage(int64_t messageId) const;
    // The address a deleted message with handle handleId has by EitherIndex: the one address that
    // names handleId there where the message's join rows put it in one chat, and that chat's row id
    // is handleId too (whichever index the entries were, they name this message's partner); null
    // otherwise.
    const std::string* EitherAddressOf(int64_t messageId, int32_t handleId) const;
    // The one address EitherIndex gives rowId; null when none or more than one.
    const std::string* EitherAddress(int32_t rowId) const;

private:
    std::map<int32_t, std::set<SHandleName>> Names, WholeNames;
};
