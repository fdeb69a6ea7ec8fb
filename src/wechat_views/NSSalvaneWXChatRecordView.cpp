/*
 * Keeps the delivered chats of every account and decides which conversations and messages are on
 * show. A conversation is known by its number, its place in ConversationList, and the lists, ticks
 * and search matches all hold such numbers. The list on show is narrowed in two steps: first all,
 * deleted or name-matched conversations, then those with a message that contains Key. A change of
 * filter or search rebuilds ShownLists before it signals, so that views read the new state. Saving
 * hands the ticked conversations to a job.
 */
#include "NSSalvaneWXChatRecordView.h"

#include <algorithm>
#include <memory>

#include "WxChatExport.h"
#include "WxChatGeometry.h"
#include "app/NSLanguageText.h"
#include "results/SalvaneCategory.h"
#include "results/SalvanePageFactory.h"

namespace {

// Takes the last message as the newest without comparing times, so it relies on messages being in
// time order. A conversation without messages counts as time 0.
qint64 LastTime(const NSWXChatFriendData& c) { return c.WXSMSData.isEmpty() ? 0 : c.WXSMSData.constLast().lDataTime; }

}  // namespace

NSSalvaneWXChatRecordView::NSSalvaneWXChatRecordView(QObject* parent) : WxCategoryPage(salvane::kWXChat, parent) {}

NSSalvaneWXChatRecordView::~NSSalvaneWXChatRecordView() = default;

// ---- loading --------------------------------------------------------------------------------------

void NSSalvaneWXChatRecordView::ClearData()
{
    // ConversationList points into WXChatData, so both are emptied before the first signal lets a
    // view read again.
    WXChatData.clear();
    ConversationList.clear();
    AllLists.clear();
    DeletedLists.clear();
    SearchLists.clear();
    ShownLists.clear();
    Matches.clear();
    ForgetLoad(true);
    nConversation = -1;
    emit AccountsReset();
    emit ConversationsReset();
    emit MessagesReset();
    emit LookChanged();
}

void NSSalvaneWXChatRecordView::BuildLists()
{
    // Every account gets a list, even an empty one, so an index into WXChatData fits these lists
    // too.
    AllLists.assign(size_t(WXChatData.size()), {});
    DeletedLists.assign(size_t(WXChatData.size()), {});
    for (int a = 0; a < WXChatData.size(); ++a) {
        const NSWXChatRecordData& account = WXChatData.at(a);
        std::vector<int>& list = AllLists[size_t(a)];
        for (auto it = account.WXChatFriendArray.constBegin(); it != account.WXChatFriendArray.constEnd(); ++it) {
            list.push_back(int(ConversationList.size()));
            // The address lies inside WXChatData's shared storage. Code that touches WXChatData
            // later must use const access such as at(), since a detach could leave these pointers
            // on the old data.
            ConversationList.push_back({&it.value(), a, it.key()});
            // Counts messages, not conversations.
            AllSelectNum += static_cast<unsigned long>(it.value().WXSMSData.size());
        }
        // Newest first; the key order (stable) among equal times.
        std::stable_sort(list.begin(), list.end(), [this](int x, int y) {
            // Conversations 0, 1 and 2 with last times 50, 90 and 50 come out as 1, 0, 2.
            return LastTime(ConversationData(x)) > LastTime(ConversationData(y));
        });
        // Runs after the sort, so the deleted list takes over its order.
        for (int c : list)
            if (ConversationData(c).bDelete) DeletedLists[size_t(a)].push_back(c);
    }
    Ticks.Reset(ConversationList.size());
}

void NSSalvaneWXChatRecordView::AddSalvaneFile(const SalvaneDelivery& delivery)
{
    ClearData();
    // A delivery of another type gives null here; the page then stays empty and shows the
    // "ScanNotData" text.
    if (const auto* list = std::get_if<QList<NSWXChatRecordData>>(&delivery)) WXChatData = *list;
    BuildLists();
    Status = WXChatData.isEmpty() ? NSLanguageText::TitleText("ScanNotData") : QString();
    nAccount = WXChatData.isEmpty() ? -1 : 0;
    RebuildShown();
    emit AccountsReset();
    emit ConversationsReset();
    emit MessagesReset();
    if (delegate()) delegate()->UpdateSalvaneFileNum(Category(), AllSelectNum);
    emit LookChanged();
}

// ---- shown lists ----------------------------------------------------------------------------------

bool NSSalvaneWXChatRecordView::MessageMatches(const NSWXChatSMSData& message, const QString& key) const
{
    if (WxIsMediaKind(message.eType)) return false;  // their Content is a file path or nothing
    // Searches the text WxDisplayText makes of the message, not its raw fields.
    const QString text = WxDisplayText(message);
    return !text.isEmpty() && text.contains(key, Qt::CaseInsensitive);
}

// Picks the base list and, with a Key, keeps the conversations that have matches, in the same
// order: from 4, 1, 7 with no match in 1 it keeps 4, 7. The name search comes before the deleted
// filter because RunNameSearch has already applied that filter. While Key is set, Matches must
// have an entry for every conversation.
void NSSalvaneWXChatRecordView::RebuildShown()
{
    const auto& base = isSearchKey ? SearchLists : (ShowDeleteFile ? DeletedLists : AllLists);
    if (Key.isEmpty()) {
        ShownLists = base;
        return;
    }
    ShownLists.assign(base.size(), {});
    for (size_t a = 0; a < base.size(); ++a)
        for (int c : base[a])
            if (!Matches[size_t(c)].empty()) ShownLists[a].push_back(c);
}

const std::vector<int>& NSSalvaneWXChatRecordView::ShownConversations() const
{
    // Gives callers something to refer to when no account is on show. A returned reference into
    // ShownLists is good only until the next RebuildShown.
    static const std::vector<int> kNone;
    if (nAccount < 0 || size_t(nAccount) >= ShownLists.size()) return kNone;
    return ShownLists[size_t(nAccount)];
}

// Counts messages over all accounts, not just the one on show. With a Key only the matches count:
// two conversations with 3 and 2 matches give 5, however long they are.
unsigned long NSSalvaneWXChatRecordView::ShownCount() const
{
    unsigned long n = 0;
    for (const std::vector<int>& list : ShownLists) {
        for (int c : list) {
            n += static_cast<unsigned long>(Key.isEmpty() ? ConversationData(c).WXSMSData.size()
                                                          : qsizetype(Matches[size_t(c)].size()));
        }
    }
    return n;
}

QStringList NSSalvaneWXChatRecordView::AccountNames() const
{
    QStringList names;
    // Adds one name per account, with sWxID where Account is empty, so a position in the result is
    // an index for SelectAccountEvent.
    for (const NSWXChatRecordData& a : WXChatData) names << (a.Account.isEmpty() ? a.sWxID : a.Account);
    return names;
}

QString NSSalvaneWXChatRecordView::AccountHeadImageUrl() const
{
    return nAccount >= 0 && nAccount < WXChatData.size() ? WXChatData.at(nAccount).HeadImageUrl : QString();
}

void NSSalvaneWXChatRecordView::SelectAccountEvent(int index)
{
    // An index out of range leaves everything as it was. A valid one needs no rebuild, as
    // ShownLists already covers every account.
    if (index < 0 || index >= WXChatData.size()) return;
    nAccount = index;
    nConversation = -1;
    emit ConversationsReset();
    emit MessagesReset();
    emit LookChanged();
}

void NSSalvaneWXChatRecordView::SelectFriendsEvent(int row)
{
    const auto& shown = ShownConversations();
    // Turns the row into a conversation number, which stays right when the list is later filtered.
    // A row outside the list closes the conversation.
    nConversation = (row >= 0 && size_t(row) < shown.size()) ? shown[size_t(row)] : -1;
    emit MessagesReset();
}

int NSSalvaneWXChatRecordView::MessageRowCount() const
{
    if (nConversation < 0) return 0;
    if (!Key.isEmpty()) return int(Matches[size_t(nConversation)].size());
    return int(ConversationData(nConversation).WXSMSData.size());
}

// Maps a row to a place in the conversation: with matches 2, 5 and 9, row 1 is message 5. Without
// a Key the two are equal.
int NSSalvaneWXChatRecordView::MessageIndex(int row) const
{
    if (row < 0 || row >= MessageRowCount()) return -1;
    return Key.isEmpty() ? row : Matches[size_t(nConversation)][size_t(row)];
}

// Needs an open conversation and a row below MessageRowCount(); neither is checked here.
const NSWXChatSMSData& NSSalvaneWXChatRecordView::MessageAt(int row) const
{
    return ConversationData(nConversation).WXSMSData.at(MessageIndex(row));
}

// ---- filter and searches ------------------------------------------------------------------------

void NSSalvaneWXChatRecordView::SetShowDeleteFile(bool show)
{
    if (show == ShowDeleteFile) return;
    ShowDeleteFile = show;
    if (isSearchKey) RunNameSearch();  // the own search runs again on the new base
    // Matches needs no new search, because it covers all conversations whatever the filter.
    RebuildShown();
    const auto& shown = ShownConversations();
    // An open conversation that is still listed stays open and its messages are not reset.
    if (std::find(shown.begin(), shown.end(), nConversation) == shown.end()) {
        nConversation = -1;
        emit MessagesReset();
    }
    emit ConversationsReset();
    emit LookChanged();
}

void NSSalvaneWXChatRecordView::RunNameSearch()
{
    const QString key = NameKey.toLower();
    const auto& source = ShowDeleteFile ? DeletedLists : AllLists;
    SearchLists.assign(source.size(), {});
    for (size_t a = 0; a < source.size(); ++a) {
        for (int c : source[a]) {
            // Conversations without a name are left out. Message matches play no part here;
            // RebuildShown applies them afterwards.
            const QString& name = ConversationData(c).FrinedAccount;
            if (!name.isEmpty() && name.contains(key, Qt::CaseInsensitive)) SearchLists[a].push_back(c);
        }
    }
}

void NSSalvaneWXChatRecordView::SearchKeyFGP(const QString& text)
{
    NameKey = text;
    // Emptying a field that is already empty must not throw the person back to the first account.
    if (text.isEmpty() && !isSearchKey) return;
    isSearchKey = !text.isEmpty();
    if (isSearchKey) RunNameSearch();
    else SearchLists.clear();
    RebuildShown();
    // The first account comes on show; the selection stays as it was.
    nAccount = WXChatData.isEmpty() ? -1 : 0;
    nConversation = -1;
    emit ConversationsReset();
    emit MessagesReset();
    emit LookChanged();
}

void NSSalvaneWXChatRecordView::SearchKey(const QString& text)
{
    Key = text.toLower();
    // Searches every conversation, hidden ones too, so the other filters can change without
    // searching again. With an empty key the entries stay empty and are not read.
    Matches.assign(ConversationList.size(), {});
    if (!Key.isEmpty()) {
        for (size_t c = 0; c < ConversationList.size(); ++c) {
            const QList<NSWXChatSMSData>& messages = ConversationList[c].Data->WXSMSData;
            for (int m = 0; m < messages.size(); ++m)
                if (MessageMatches(messages.at(m), Key)) Matches[c].push_back(m);
        }
    }
    RebuildShown();
    const auto& shown = ShownConversations();
    // The conversation stays open if it is still listed, but its rows may now be other messages,
    // so MessagesReset is sent either way.
    if (std::find(shown.begin(), shown.end(), nConversation) == shown.end()) nConversation = -1;
    emit ConversationsReset();
    emit MessagesReset();
    emit LookChanged();
}

// ---- selection ----------------------------------------------------------------------------------------

void NSSalvaneWXChatRecordView::SetSelected(int conversation, bool on) { Ticks.Set(conversation, on); }

void NSSalvaneWXChatRecordView::SelectWXChatRecord(int conversation)
{
    SetSelected(conversation, true);
    ReportSelection();
}

void NSSalvaneWXChatRecordView::RemoveWXChatRecord(int conversation)
{
    SetSelected(conversation, false);
    ReportSelection();
}

// Works on the account on show as filtered; ticks elsewhere stay. The report comes once after the
// loop, not once per conversation.
void NSSalvaneWXChatRecordView::SelectAllFriendsEvent(bool on)
{
    for (int c : ShownConversations()) SetSelected(c, on);
    ReportSelection();
}

bool NSSalvaneWXChatRecordView::AllSelectButtonState() const
{
    const auto& shown = ShownConversations();
    // all_of is true for an empty list, so without the first test the box would be on with nothing
    // to select.
    return !shown.empty() && std::all_of(shown.begin(), shown.end(), [this](int c) { return IsSelected(c); });
}

void NSSalvaneWXChatRecordView::AllSelect()
{
    // Clearing first makes the tick order, which saving follows, that of the lists: account by
    // account, newest conversation first.
    Ticks.Clear();
    // Every conversation of every account, also those a filter or a search hides.
    for (const std::vector<int>& list : AllLists)
        for (int c : list) SetSelected(c, true);
    emit TicksChanged();
    emit LookChanged();
}

// ---- saving ----------------------------------------------------------------------------------------

SalvaneSaveJob NSSalvaneWXChatRecordView::SaveSelection() const
{
    // With nothing ticked the job itself is empty, so a caller can tell there is nothing to save.
    if (Ticks.Count() == 0) return {};
    QList<WxExportConversation> list;
    list.reserve(Ticks.Count());
    for (int c : Ticks.InTickOrder()) {
        const Conversation& conv = ConversationList[size_t(c)];
        const NSWXChatRecordData& account = WXChatData.at(conv.Account);
        list.append({conv.Account, account.Account, account.sWxID, *conv.Data});
    }
    // The job takes the list with it and does not capture the page.
    return [list = std::move(list)](const QString& folder) { return SaveWxChats(folder, list); };
}

namespace {

std::unique_ptr<NSSalvaneCategoryPage> MakePage(long) { return std::make_unique<NSSalvaneWXChatRecordView>(); }

// Ties the chat category to MakePage, which ignores its argument as it serves this one category.
const SalvanePageEntry kPage{{salvane::kWXChat}, &MakePage};

}  // namespace
