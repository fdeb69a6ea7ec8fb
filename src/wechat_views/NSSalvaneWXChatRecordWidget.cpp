#include "NSSalvaneWXChatRecordWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "BDTableRowView.h"
#include "NSLanguageText.h"
#include "NSSalvaneWXChatRecordView.h"
#include "NSWXChatRecordContentCell.h"
#include "NetImageFetcher.h"
#include "WxMessageClick.h"
#include "WxPageFrame.h"
#include "WxPictures.h"
#include "media/MediaPreview.h"

// ---- conversation list ------------------------------------------------------------------------------

WxConversationModel::WxConversationModel(NSSalvaneWXChatRecordView& page, QObject* parent)
    : QAbstractTableModel(parent), Page(page)
{
    const auto reset = [this] {
        beginResetModel();
        endResetModel();
    };
    connect(&Page, &NSSalvaneWXChatRecordView::ConversationsReset, this, reset);
    connect(&Page, &NSSalvaneWXChatRecordView::AccountsReset, this, reset);
    connect(&Page, &NSSalvaneWXChatRecordView::TicksChanged, this, [this] {
        if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
    });
}

int WxConversationModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(Page.ShownConversations().size());
}

int WxConversationModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant WxConversationModel::data(const QModelIndex& index, int role) const
{
    const auto& shown = Page.ShownConversations();
    if (!index.isValid() || size_t(index.row()) >= shown.size()) return {};
    const int conversation = shown[size_t(index.row())];
    const NSWXChatFriendData& c = Page.ConversationData(conversation);
    switch (index.column()) {
    case 0:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return c.FrinedAccount;
        if (role == Qt::CheckStateRole) return Page.IsSelected(conversation) ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::ForegroundRole && c.bDelete) return QColor(Qt::red);
        break;
    case 1:
        if (role == Qt::DisplayRole) return c.Date.isNull() ? QString() : c.Date;
        break;
    case 2:
        if (role == Qt::DisplayRole) return QString::number(c.WXSMSData.size());
        break;
    default: break;
    }
    return {};
}

bool WxConversationModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const auto& shown = Page.ShownConversations();
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole || size_t(index.row()) >= shown.size())
        return false;
    const int conversation = shown[size_t(index.row())];
    if (value.toInt() == Qt::Checked) Page.SelectWXChatRecord(conversation);
    else Page.RemoveWXChatRecord(conversation);
    return true;
}

Qt::ItemFlags WxConversationModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant WxConversationModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char* const keys[] = {"WXFriendsCell", "WXTimeCell", "WXAllNumCell"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 3)
        return NSLanguageText::UiText(keys[section]);
    return {};
}

// ---- message list --------------------------------------------------------------------------------------

WxMessageModel::WxMessageModel(NSSalvaneWXChatRecordView& page, QObject* parent) : QAbstractListModel(parent), Page(page)
{
    const auto reset = [this] {
        beginResetModel();
        endResetModel();
    };
    connect(&Page, &NSSalvaneWXChatRecordView::MessagesReset, this, reset);
    connect(&Page, &NSSalvaneWXChatRecordView::AccountsReset, this, reset);
}

int WxMessageModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Page.MessageRowCount(); }

QVariant WxMessageModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= Page.MessageRowCount()) return {};
    if (role == Qt::AccessibleTextRole || role == Qt::ToolTipRole) {
        const NSWXChatSMSData& m = Page.MessageAt(index.row());
        return WxSenderLine(m) + QLatin1Char('\n') + WxDisplayText(m);
    }
    return {};
}

// ---- the widget --------------------------------------------------------------------------------------

NSSalvaneWXChatRecordWidget::NSSalvaneWXChatRecordWidget(NSSalvaneWXChatRecordView& page, IMediaPreviews* previews,
                                                         QWidget* parent)
    : QWidget(parent), Page(page), pPreviews(previews)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    pFrame = new WxPageFrame(Page, this);
    outer->addWidget(pFrame);
    QWidget* content = pFrame->Content();

    QBoxLayout* lists = pFrame->ListsLayout();
    pConversationModel = new WxConversationModel(Page, this);
    pConversations = new QTableView(content);
    pConversations->setModel(pConversationModel);
    pConversations->setItemDelegate(new BDTableRowView(pConversations));
    pConversations->setSelectionBehavior(QAbstractItemView::SelectRows);
    pConversations->setSelectionMode(QAbstractItemView::SingleSelection);
    pConversations->verticalHeader()->hide();
    pConversations->verticalHeader()->setDefaultSectionSize(24);
    pConversations->setWordWrap(false);
    pConversations->setTextElideMode(Qt::ElideRight);
    pConversations->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    pConversations->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    pConversations->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    pConversations->setMinimumWidth(300);
    pConversations->setMaximumWidth(380);

    pMessageModel = new WxMessageModel(Page, this);
    pMessages = new QListView(content);
    pMessages->setModel(pMessageModel);
    pCell = new NSWXChatRecordContentCell(Page, pMessages);
    pMessages->setItemDelegate(pCell);
    pMessages->setUniformItemSizes(false);
    pMessages->setLayoutMode(QListView::Batched);
    pMessages->setBatchSize(200);
    pMessages->setResizeMode(QListView::Adjust);
    pMessages->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows are as wide as the list: a scroll bar that came and went would change their width.
    pMessages->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pMessages->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pMessages->setSelectionMode(QAbstractItemView::NoSelection);
    pMessages->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pMessages->setStyleSheet(QStringLiteral("QListView { background: white; }"));
    pMessages->setMinimumWidth(420);

    lists->addWidget(pConversations, 2);
    lists->addWidget(pMessages, 5);

    connect(pFrame->AccountBox(), &QComboBox::activated, this, [this](int index) { Page.SelectAccountEvent(index); });
    connect(pFrame->SearchField(), &QLineEdit::textChanged, this, [this](const QString& text) { Page.SearchKeyFGP(text); });
    connect(pFrame->AllSelectBox(), &QCheckBox::clicked, this, [this](bool on) { Page.SelectAllFriendsEvent(on); });
    connect(pConversations->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { Page.SelectFriendsEvent(current.isValid() ? current.row() : -1); });
    connect(pCell, &NSWXChatRecordContentCell::ContentClicked, this, &NSSalvaneWXChatRecordWidget::OpenMessage);
    connect(&Page, &NSSalvaneWXChatRecordView::AccountsReset, this, [this] {
        pCell->Reset();
        FillAccounts();
    });
    connect(&Page, &NSSalvaneWXChatRecordView::ConversationsReset, this, [this] {
        ShowAccountImage();
        const auto& shown = Page.ShownConversations();
        const auto it = std::find(shown.begin(), shown.end(), Page.CurrentConversation());
        if (it != shown.end()) {
            const QSignalBlocker block(pConversations->selectionModel());
            pConversations->setCurrentIndex(pConversationModel->index(int(it - shown.begin()), 0));
        }
    });
    connect(&Page, &NSSalvaneWXChatRecordView::MessagesReset, this, [this] { pMessages->scrollToTop(); });
    connect(&Page, &NSSalvaneCategoryPage::LookChanged, this, &NSSalvaneWXChatRecordWidget::Follow);
    connect(NetImageFetcher::shareInstance(), &NetImageFetcher::ImageReady, this, [this](const QString& address) {
        if (Page.CurrentAccount() >= 0 && address == AccountImageAddress()) ShowAccountImage();
    });

    FillAccounts();
    Follow();
}

void NSSalvaneWXChatRecordWidget::Follow() { pFrame->Follow(Page.NameSearchText()); }

QString NSSalvaneWXChatRecordWidget::AccountImageAddress() const
{
    const int account = Page.CurrentAccount();
    return account >= 0 ? Page.Accounts().at(account).HeadImageUrl : QString();
}

void NSSalvaneWXChatRecordWidget::FillAccounts()
{
    QStringList names;
    for (const NSWXChatRecordData& a : Page.Accounts()) names << (a.Account.isEmpty() ? a.sWxID : a.Account);
    pFrame->FillAccounts(names, Page.CurrentAccount(), AccountImageAddress());
}

void NSSalvaneWXChatRecordWidget::ShowAccountImage() { pFrame->ShowAccount(Page.CurrentAccount(), AccountImageAddress()); }

void NSSalvaneWXChatRecordWidget::OpenMessage(int row)
{
    if (row < 0 || row >= Page.MessageRowCount()) return;
    WxOpenMessage(Page.MessageAt(row), pPreviews ? *pPreviews : MediaPreview::Windows());
}

QComboBox* NSSalvaneWXChatRecordWidget::AccountBox() const { return pFrame->AccountBox(); }
QLineEdit* NSSalvaneWXChatRecordWidget::SearchField() const { return pFrame->SearchField(); }
QCheckBox* NSSalvaneWXChatRecordWidget::AllSelectBox() const { return pFrame->AllSelectBox(); }
QLabel* NSSalvaneWXChatRecordWidget::StatusLabel() const { return pFrame->StatusLabel(); }

QWidget* NSSalvaneWXChatRecordView::CreateView(QWidget* parent) { return new NSSalvaneWXChatRecordWidget(*this, nullptr, parent); }
