#pragma once
// The widget of the WeChat chat page (NSSalvaneWXChatRecordView.h): above, the account's avatar,
// the account chooser, the page's select-all box and its own search field over conversation names;
// beside each other, the conversation list (tick and name, date, number of messages) and the
// message list drawn by the message cell (NSWXChatRecordContentCell.h). The page's status text
// stands in place of all of it while there is one. A click on a picture, voice message or video
// opens its preview (MediaPreview.h, or the previews given).

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QWidget>

class IMediaPreviews;
class NSSalvaneWXChatRecordView;
class NSWXChatRecordContentCell;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class WxPageFrame;
class QTableView;

// The conversations shown for the account on show: name (with its tick), date, messages.
class WxConversationModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit WxConversationModel(NSSalvaneWXChatRecordView& page, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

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

class NSSalvaneWXChatRecordWidget : public QWidget {
    Q_OBJECT

public:
    // previews: where clicks open pictures, voice and video; the application's windows when null.
    explicit NSSalvaneWXChatRecordWidget(NSSalvaneWXChatRecordView& page, IMediaPreviews* previews = nullptr,
                                         QWidget* parent = nullptr);

    QComboBox* AccountBox() const;
    QLineEdit* SearchField() const;
    QCheckBox* AllSelectBox() const;
    QTableView* ConversationTable() const { return pConversations; }
    QListView* MessageList() const { return pMessages; }
    NSWXChatRecordContentCell* MessageCell() const { return pCell; }
    QLabel* StatusLabel() const;

private:
    void Follow();
    void FillAccounts();
    void ShowAccountImage();
    QString AccountImageAddress() const;
    void OpenMessage(int row);

    NSSalvaneWXChatRecordView& Page;
    IMediaPreviews* pPreviews = nullptr;
    WxConversationModel* pConversationModel = nullptr;
    WxMessageModel* pMessageModel = nullptr;
    WxPageFrame* pFrame = nullptr;
    QTableView* pConversations = nullptr;
    QListView* pMessages = nullptr;
    NSWXChatRecordContentCell* pCell = nullptr;
};
