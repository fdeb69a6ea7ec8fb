#pragma once
// The WeChat chat page (category 13): for one own WeChat account at a time, the list of its
// conversations (name, date of the last message, number of messages) and the messages of the
// conversation clicked, drawn as a conversation. Logic without widgets; CreateView makes its
// widget.
//
// Conversations are told apart by their place in the delivery (a number 0 .. ConversationCount-1,
// account by account), never by their shown name: the bridge keys them by account and partner user
// name, so two partners with one nickname are two conversations on screen, in the ticks and in the
// export. An account's conversations are listed newest first (by their last message), ties in the
// delivery's key order.
//
// Three filters combine:
//   - the deleted-only filter (the results page's box): conversations marked deleted;
//   - the page's own search field: conversations whose name holds the text (from the deleted ones
//     while that filter is on); the selection is kept, and the first account comes on show;
//   - the results page's search (the message search): in each conversation the messages whose
//     shown text holds the key, pictures, voice and video left out, in conversation order; the
//     conversation list then shows the conversations with at least one such message.
//
// Counts and reports:
//   UpdateSalvaneFileNum(13, n)  once per delivery; n is the number of messages of every account.
//   ViewisAllSelect(13, all)     after each selection the person makes on the page; `all` is true
//                                when every conversation of every account is selected.
//
// Saving writes every message of each selected conversation, whatever filter is on
// (WxChatExport.h), in the order the conversations were ticked.

#include <QList>
#include <QString>

#include <vector>

#include "WxCategoryPage.h"
#include "bridge/WxRecordObjects.h"

class NSSalvaneWXChatRecordView : public WxCategoryPage {
    Q_OBJECT

public:
    struct Conversation {
        const NSWXChatFriendData* Data = nullptr;
        int Account = -1;
        QString Key;  // the key the bridge stored it under (the partner's user name)
    };

    explicit NSSalvaneWXChatRecordView(QObject* parent = nullptr);
    ~NSSalvaneWXChatRecordView() override;

    // ---- the contract (the rest is WxCategoryPage's; RecordCount counts the messages of every
    // conversation of every account) ------------------------------------------------------------
    void AddSalvaneFile(const SalvaneDelivery& delivery) override;
    void ClearData() override;
    // Messages shown: those of the conversations shown (every account), cut by the message search.
    unsigned long ShownCount() const override;
    void SetShowDeleteFile(bool show) override;
    // The message search.
    void SearchKey(const QString& text) override;
    // The category's box on the results page: every conversation of every account.
    void AllSelect() override;
    // The page's box: every conversation shown for the account on show is selected.
    bool AllSelectButtonState() const override;
    void AllSelectButtonEvent(bool on) override { SelectAllFriendsEvent(on); }
    SalvaneSaveJob SaveSelection() const override;
    QWidget* CreateView(QWidget* parent) override;

    // ---- accounts -----------------------------------------------------------------------------
    const QList<NSWXChatRecordData>& Accounts() const { return WXChatData; }
    QStringList AccountNames() const override;
    QString AccountHeadImageUrl() const override;
    // The account chooser: a bounds-checked index of Accounts().
    void SelectAccountEvent(int index) override;

    // ---- the conversation list -----------------------------------------------------------------
    const std::vector<Conversation>& Conversations() const { return ConversationList; }
    const NSWXChatFriendData& ConversationData(int conversation) const
    {
        return *ConversationList[size_t(conversation)].Data;
    }
    // The conversations shown for the account on show (numbers), in list order.
    const std::vector<int>& ShownConversations() const;
    // A click on a row of the conversation list (-1 or a row past the end: none).
    void SelectFriendsEvent(int row);
    // The conversation whose messages are shown; -1 when none.
    int CurrentConversation() const { return nConversation; }

    // ---- the messages of the conversation shown ------------------------------------------------
    // The number of messages shown, and the index (into WXSMSData) of a shown row.
    int MessageRowCount() const;
    int MessageIndex(int row) const;
    const NSWXChatSMSData& MessageAt(int row) const;

    // ---- the page's own search field ------------------------------------------------------------
    void SearchKeyFGP(const QString& text) override;

    // ---- selection (IsSelected: a conversation's tick) ---------------------------------------
    // A conversation's box on the list.
    void SelectWXChatRecord(int conversation);
    void RemoveWXChatRecord(int conversation);
    // The page's box: every conversation shown for the account on show, or none of them.
    void SelectAllFriendsEvent(bool on);

signals:
    // The conversation list must be read again (account, filter, search).
    void ConversationsReset();
    // The message list must be read again (another conversation, the message search).
    void MessagesReset();

private:
    void BuildLists();
    void RebuildShown();
    void RunNameSearch();
    void SetSelected(int conversation, bool on);
    bool MessageMatches(const NSWXChatSMSData& message, const QString& key) const;

    QList<NSWXChatRecordData> WXChatData;
    std::vector<Conversation> ConversationList;
    std::vector<std::vector<int>> AllLists;      // per account
    std::vector<std::vector<int>> DeletedLists;  // per account
    std::vector<std::vector<int>> SearchLists;   // per account, the own search
    std::vector<std::vector<int>> ShownLists;    // per account, with the message search applied
    // The message search: per conversation the matching message indexes (empty without a key).
    std::vector<std::vector<int>> Matches;
    int nConversation = -1;
};
