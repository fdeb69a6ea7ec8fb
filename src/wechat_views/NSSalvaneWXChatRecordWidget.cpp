/*
 * Builds the chat page's two lists and keeps them in step with the page object. Both models hold a
 * reference to the page instead of a copy, so its signals make them reset and read again. A new
 * current row goes to the page as SelectFriendsEvent, and MessagesReset brings the message list up
 * to date. Several slots listen to the same page signals, and Qt runs them in the order they were
 * connected: the models are created first, so they have reset before the widget's own slots
 * restore the current row or scroll.
 */
#include "NSSalvaneWXChatRecordWidget.h"

#include <QBoxLayout>
#include <QColor>
#include <QHeaderView>
#include <QListView>
#include <QSignalBlocker>
#include <QTableView>

#include "NSSalvaneWXChatRecordView.h"
#include "NSWXChatRecordContentCell.h"
#include "WxMessageClick.h"
#include "app/AppLook.h"
#include "app/BDTableRowView.h"
#include "media/MediaPreview.h"

// ---- conversation list ------------------------------------------------------------------------------

WxConversationModel::WxConversationModel(NSSalvaneWXChatRecordView& page, QObject* parent)
    : WxTickTableModel(page, {"WXFriendsCell", "WXTimeCell", "WXAllNumCell"}, parent), Page(page)
{
    connect(&Page, &NSSalvaneWXChatRecordView::ConversationsReset, this, &WxConversationModel::Reset);
}

// Gives conversation numbers in list order; the number, not the row, is what ItemData and
// SetTicked receive.
const std::vector<int>& WxConversationModel::Items() const { return Page.ShownConversations(); }

QVariant WxConversationModel::ItemData(int conversation, int column, int role) const
{
    // The page does not check the number here, so it must come from the list Items() gives.
    const NSWXChatFriendData& c = Page.ConversationData(conversation);
    switch (column) {
    case 0:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return c.FrinedAccount;
        if (role == Qt::ForegroundRole && c.bDelete) return AppColor::DeletedRed();
        break;
    case 1:
        if (role == Qt::DisplayRole) return c.Date.isNull() ? QString() : c.Date;
        break;
    case 2:
        // Counts the whole conversation, so the figure stays the same while a message search shows
        // fewer messages.
        if (role == Qt::DisplayRole) return QString::number(c.WXSMSData.size());
        break;
    default: break;
    }
    return {};
}

// The tick is kept by the page; the model passes the change on and stores nothing.
void WxConversationModel::SetTicked(int conversation, bool on)
{
    if (on) Page.SelectWXChatRecord(conversation);
    else Page.RemoveWXChatRecord(conversation);
}

// ---- message list --------------------------------------------------------------------------------------

WxMessageModel::WxMessageModel(NSSalvaneWXChatRecordView& page, QObject* parent)
    : QAbstractListModel(parent), Page(page)
{
    // Nothing stands between the two calls because the rows live in the page; the pair makes the
    // view forget its indexes and ask for the row count again.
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
    // An index may outlast a change in the page, so the row is checked against the present count
    // before MessageAt is called.
    if (!index.isValid() || index.row() >= Page.MessageRowCount()) return {};
    // The cell draws straight from the page, so no display text is given here, just the text for
    // tool tips and screen readers.
    if (role == Qt::AccessibleTextRole || role == Qt::ToolTipRole) {
        const NSWXChatSMSData& m = Page.MessageAt(index.row());
        return WxSenderLine(m) + QLatin1Char('\n') + WxShownText(m);
    }
    return {};
}

// ---- the widget --------------------------------------------------------------------------------------

NSSalvaneWXChatRecordWidget::NSSalvaneWXChatRecordWidget(NSSalvaneWXChatRecordView& page, IMediaPreviews* previews,
                                                         QWidget* parent)
    : WxPageWidget(page, parent), Page(page), pPreviews(previews)
{
    QWidget* content = Frame()->Content();
    QBoxLayout* lists = Frame()->ListsLayout();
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
    // Row heights differ by message, so the view has to ask the cell's sizeHint row by row.
    pMessages->setUniformItemSizes(false);
    // Lays out 200 rows at a time and returns to the event loop between batches, so a long
    // conversation does not freeze the window.
    pMessages->setLayoutMode(QListView::Batched);
    pMessages->setBatchSize(200);
    // The cell's sizeHint takes the viewport's width, so a resize has to lay the rows out again.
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

    // Connected after setModel, which gives the table a new selection model; setting another model
    // later would need this connection again.
    connect(pConversations->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { Page.SelectFriendsEvent(current.isValid() ? current.row() : -1); });
    connect(pCell, &NSWXChatRecordContentCell::ContentClicked, this, &NSSalvaneWXChatRecordWidget::OpenMessage);
    // The cell caches heights by conversation number, and new accounts give those numbers to other
    // conversations.
    connect(&Page, &NSSalvaneWXChatRecordView::AccountsReset, this, [this] { pCell->Reset(); });
    connect(&Page, &NSSalvaneWXChatRecordView::ConversationsReset, this, [this] {
        Frame()->ShowAccount();
        const auto& shown = Page.ShownConversations();
        // Turns the number into a row: with 4, 0, 7 shown and 0 current, row 1 is marked. A
        // conversation filtered out, or -1, is not found and no row is set.
        const auto it = std::find(shown.begin(), shown.end(), Page.CurrentConversation());
        if (it != shown.end()) {
            // Without the block, putting the row back would return to the page as a click through
            // SelectFriendsEvent.
            const QSignalBlocker block(pConversations->selectionModel());
            pConversations->setCurrentIndex(pConversationModel->index(int(it - shown.begin()), 0));
        }
    });
    connect(&Page, &NSSalvaneWXChatRecordView::MessagesReset, this, [this] { pMessages->scrollToTop(); });
}

void NSSalvaneWXChatRecordWidget::OpenMessage(int row)
{
    if (row < 0 || row >= Page.MessageRowCount()) return;
    // Null previews, which is what CreateView passes, mean the application's own windows.
    WxOpenMessage(Page.MessageAt(row), pPreviews ? *pPreviews : MediaPreview::Windows());
}

QWidget* NSSalvaneWXChatRecordView::CreateView(QWidget* parent)
{
    return new NSSalvaneWXChatRecordWidget(*this, nullptr, parent);
}
