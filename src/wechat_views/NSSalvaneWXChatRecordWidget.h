#pragma once
// The widget of the WeChat chat page (NSSalvaneWXChatRecordView.h): above, the account's avatar,
// the account chooser, the page's select-all box and its own search field over conversation names;
// beside each other, the conversation list (tick and name, date, number of messages) and the
// message list drawn by the message cell (NSWXChatRecordContentCell.h). The page's status text
// stands in place of all of it while there is one. A click on a picture, voice message or video
// opens its preview (MediaPreview.h, or the previews given).

#include <QAbstractListModel>

#include "WxPageFrame.h"
#include "WxTickTableModel.h"

class IMediaPreviews;
class NSSalvaneWXChatRecordView;
class NSWXChatRecordContentCell;
class QListView;
class QTableView;

// The conversations shown for the account on show: name (with its tick), date, messages.
class WxConversationModel : public WxTickTableModel {
    Q_OBJECT

public:
    explicit WxConversationModel(NSSalvaneWXChatRecordView& page, QObject* parent = nullptr);

protected:
    const std::vector<int>& Items() const override;
    QVariant ItemData(int conversation, int column, int role) const override;
    void SetTicked(int conversation, bool on) override;

private:
    NSSalvaneWXChatRecordView& Page;
};

// The messages of the conversation shown, one row each (the cell draws them).
class WxMessageModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit WxMessageModel(NSSalvaneWXChatRecordView& page, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    NSSalvaneWXChatRecordView& Page;
};

class NSSalvaneWXChatRecordWidget : public WxPageWidget {
    Q_OBJECT

public:
    // previews: where clicks open pictures, voice and video; the application's windows when null.
    explicit NSSalvaneWXChatRecordWidget(NSSalvaneWXChatRecordView& page, IMediaPreviews* previews = nullptr,
                                         QWidget* parent = nullptr);

    QTableView* ConversationTable() const { return pConversations; }
    QListView* MessageList() const { return pMessages; }
    NSWXChatRecordContentCell* MessageCell() const { return pCell; }

private:
    void OpenMessage(int row);

    NSSalvaneWXChatRecordView& Page;
    IMediaPreviews* pPreviews = nullptr;
    WxConversationModel* pConversationModel = nullptr;
    WxMessageModel* pMessageModel = nullptr;
    QTableView* pConversations = nullptr;
    QListView* pMessages = nullptr;
    NSWXChatRecordContentCell* pCell = nullptr;
};
