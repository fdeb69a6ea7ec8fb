/*
 * Shows the page's data in three linked panes and turns clicks and check boxes into calls on the
 * page. The two models hold no contacts: they read the page's outline and table rows afresh on
 * each call, so an index is good only for the outline or rows it was made from. Choosing a group
 * asks the page to fill the table, and choosing a table row asks it to change the contact in the
 * info pane; the redrawing follows from the page's signals. Avatars that arrive late are matched
 * to contacts by address.
 */
#include "NSSalvaneWXAddressBookWidget.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

#include "NSSalvaneWXAddressBookView.h"
#include "WxPictures.h"
#include "app/AppImages.h"
#include "app/AppLook.h"
#include "app/BackgroundViews.h"
#include "app/NSLanguageText.h"
#include "app/NetImageFetcher.h"

namespace {

// The id takes 64 bits, so it needs a quintptr of that width. The room at row 2 under top group 1
// has the id 0x100000003: this mask gives 3, the shift by 32 gives 1.
constexpr quint64 kRoomMask = 0xffffffffULL;
const QColor kDeletedText = AppColor::DeletedRed();

using ViewGroup = NSSalvaneWXAddressBookView::ViewGroup;

}  // namespace

// ---- outline ----------------------------------------------------------------------------------------

WxGroupTreeModel::WxGroupTreeModel(NSSalvaneWXAddressBookView& page, QObject* parent)
    : QAbstractItemModel(parent), Page(page)
{
    // There is no copy to swap between begin and end. The reset is still needed, because views
    // hold indexes whose ids are row numbers of the former outline.
    connect(&Page, &NSSalvaneWXAddressBookView::OutlineReset, this, [this] {
        beginResetModel();
        endResetModel();
    });
    connect(&Page, &NSSalvaneWXAddressBookView::AccountsReset, this, [this] {
        beginResetModel();
        endResetModel();
    });
    // A changed tick leaves the rows as they are, so it gets no reset, which would fold the tree
    // and drop the current row.
    connect(&Page, &NSSalvaneWXAddressBookView::TicksChanged, this, &WxGroupTreeModel::TicksChanged);
}

// An index's id: the top group's row in the high half, the room's row + 1 in the low half (0 for a
// top group).
QModelIndex WxGroupTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0) return {};
    const auto& groups = Page.OutlineGroups();
    if (!parent.isValid()) {
        if (size_t(row) >= groups.size()) return {};
        return createIndex(row, 0, quintptr(quint64(row) << 32));
    }
    const quint64 id = parent.internalId();
    // A room has no children, so the tree ends at two levels.
    if (id & kRoomMask) return {};
    const size_t top = size_t(id >> 32);
    if (top >= groups.size() || size_t(row) >= groups[top].Rooms.size()) return {};
    // The + 1 keeps the first room (row 0) from getting the same id as its top group.
    return createIndex(row, 0, quintptr((quint64(top) << 32) | quint64(row + 1)));
}

// Works from the id alone and never looks at the groups, so it also answers for an index whose
// group is no longer shown. A room with the high half 1 gives the top group at row 1; a top group
// gives an invalid index, the root.
QModelIndex WxGroupTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid()) return {};
    const quint64 id = child.internalId();
    if (!(id & kRoomMask)) return {};
    const int top = int(id >> 32);
    return createIndex(top, 0, quintptr(quint64(top) << 32));
}

int WxGroupTreeModel::rowCount(const QModelIndex& parent) const
{
    const auto& groups = Page.OutlineGroups();
    if (!parent.isValid()) return int(groups.size());
    const quint64 id = parent.internalId();
    if (id & kRoomMask) return 0;
    const size_t top = size_t(id >> 32);
    // An index left over from a longer outline counts as having no rooms.
    return top < groups.size() ? int(groups[top].Rooms.size()) : 0;
}

int WxGroupTreeModel::columnCount(const QModelIndex&) const { return 1; }

namespace {

// Finds the group behind an index in the outline on show, or null when the index is invalid or
// points past the end. The pointer leads into the page's book and must not be kept across a call
// that may rebuild it.
const ViewGroup* ViewGroupOf(const NSSalvaneWXAddressBookView& page, const QModelIndex& index)
{
    if (!index.isValid()) return nullptr;
    const auto& groups = page.OutlineGroups();
    const quint64 id = index.internalId();
    const size_t top = size_t(id >> 32);
    if (top >= groups.size()) return nullptr;
    const quint64 room = id & kRoomMask;
    if (!room) return &groups[top];
    // Undoes the + 1 of index(): a low half of 3 is the room at row 2.
    return room - 1 < groups[top].Rooms.size() ? &groups[top].Rooms[size_t(room - 1)] : nullptr;
}

}  // namespace

int WxGroupTreeModel::GroupOf(const QModelIndex& index) const
{
    const ViewGroup* g = ViewGroupOf(Page, index);
    return g ? g->Group : -1;
}

QVariant WxGroupTreeModel::data(const QModelIndex& index, int role) const
{
    const ViewGroup* g = ViewGroupOf(Page, index);
    if (!g) return {};
    // The view group holds only numbers and lists; name, icon and deleted state come from the
    // delivered record with that number.
    const NSWXAddressBookData& group = Page.Group(g->Group);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return group.AddressBookName;
    case Qt::DecorationRole:
        return AppPixmap(group.ICO.isEmpty() ? QStringLiteral("Group_ico.png") : group.ICO, QSize(20, 20));
    // The empty value leaves the text in the view's normal colour.
    case Qt::ForegroundRole: return group.bDelete ? QVariant(kDeletedText) : QVariant();
    // Worked out anew on each read and with two states only: a group with some of its contacts
    // ticked shows as unchecked.
    case Qt::CheckStateRole: return Page.GroupTick(*g) ? Qt::Checked : Qt::Unchecked;
    default: return {};
    }
}

// Passes the tick to the page and emits no dataChanged itself. One tick can alter the state of
// other rows, such as the rooms below a top group, so the repainting is left to TicksChanged,
// which covers them all.
bool WxGroupTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const ViewGroup* g = ViewGroupOf(Page, index);
    if (!g || role != Qt::CheckStateRole) return false;
    const ViewGroup group = *g;  // the page's books stay, but a copy keeps this safe
    if (value.toInt() == Qt::Checked) Page.AddressBookSelect(group);
    else Page.AddressBookRemove(group);
    return true;
}

Qt::ItemFlags WxGroupTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

// Asks the views to read every check state again. dataChanged may span only rows with the same
// parent, so the top groups go in one signal and the rooms of each group in another.
void WxGroupTreeModel::TicksChanged()
{
    const int n = rowCount();
    // With no rows, index(n - 1, 0) would be invalid.
    if (n == 0) return;
    emit dataChanged(index(0, 0), index(n - 1, 0), {Qt::CheckStateRole});
    for (int t = 0; t < n; ++t) {
        const QModelIndex top = index(t, 0);
        const int rooms = rowCount(top);
        if (rooms > 0) emit dataChanged(index(0, 0, top), index(rooms - 1, 0, top), {Qt::CheckStateRole});
    }
}

// ---- contact table ----------------------------------------------------------------------------------

WxContactTableModel::WxContactTableModel(NSSalvaneWXAddressBookView& page, QObject* parent)
    : WxTickTableModel(page, {"WXAddressBookName"}, parent), Page(page)
{
    connect(&Page, &NSSalvaneWXAddressBookView::TableReset, this, &WxContactTableModel::Reset);
    // The fetcher is shared, so pictures no row here uses are announced too; ImageReady compares
    // addresses for that reason.
    connect(NetImageFetcher::shareInstance(), &NetImageFetcher::ImageReady, this, &WxContactTableModel::ImageReady);
}

const std::vector<int>& WxContactTableModel::Items() const { return Page.TableContacts(); }

// The first argument is a contact number, not a table row, so it goes straight to Page.Contact.
QVariant WxContactTableModel::ItemData(int contact, int, int role) const
{
    const NSAddressBookInfo& c = Page.Contact(contact);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return c.Name;
    case Qt::DecorationRole: return WxAvatarPixmap(c.URLImage, QSize(20, 20));
    case Qt::ForegroundRole: return c.bDelete ? QVariant(kDeletedText) : QVariant();
    default: return {};
    }
}

void WxContactTableModel::SetTicked(int contact, bool on)
{
    if (on) Page.BookInfoSelect(contact);
    else Page.BookInfoRemove(contact);
}

// Runs through all rows without stopping at the first hit, since several contacts can have the
// same avatar address. Only the decoration is announced as changed.
void WxContactTableModel::ImageReady(const QString& address)
{
    const auto& rows = Page.TableContacts();
    for (size_t r = 0; r < rows.size(); ++r) {
        if (Page.Contact(rows[r]).URLImage == address)
            emit dataChanged(index(int(r), 0), index(int(r), 0), {Qt::DecorationRole});
    }
}

// ---- the widget ---------------------------------------------------------------------------------------

NSSalvaneWXAddressBookWidget::NSSalvaneWXAddressBookWidget(NSSalvaneWXAddressBookView& page, QWidget* parent)
    : WxPageWidget(page, parent), Page(page)
{
    QWidget* content = Frame()->Content();
    QBoxLayout* lists = Frame()->ListsLayout();
    pOutlineModel = new WxGroupTreeModel(Page, this);
    pOutline = new QTreeView(content);
    pOutline->setModel(pOutlineModel);
    pOutline->setHeaderHidden(true);
    pOutline->setIconSize(QSize(20, 20));
    pOutline->setMinimumWidth(200);
    pTableModel = new WxContactTableModel(Page, this);
    pTable = new QTableView(content);
    pTable->setModel(pTableModel);
    pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With one row at a time, the current row can stand for the contact in the info pane.
    pTable->setSelectionMode(QAbstractItemView::SingleSelection);
    pTable->verticalHeader()->hide();
    pTable->verticalHeader()->setDefaultSectionSize(26);
    pTable->horizontalHeader()->setStretchLastSection(true);
    pTable->setIconSize(QSize(20, 20));
    pTable->setWordWrap(false);
    pTable->setMinimumWidth(200);

    // The info pane: the contact's avatar and name in a white box, then the five lines.
    pInfo = new QWidget(content);
    auto* infoLayout = new QVBoxLayout(pInfo);
    infoLayout->setContentsMargins(8, 0, 0, 0);
    auto* nameBox = new NSViewColorWhitebox(pInfo);
    auto* nameLayout = new QHBoxLayout(nameBox);
    nameLayout->setContentsMargins(10, 10, 10, 10);
    pHeadImage = new QLabel(nameBox);
    pHeadImage->setFixedSize(60, 60);
    pHeadImage->setScaledContents(true);
    pHeadName = new QLabel(nameBox);
    QFont bold = pHeadName->font();
    bold.setBold(true);
    // QFontInfo gives the size in pixels even when the font was set in points, where
    // QFont::pixelSize() is -1. The result is a fifth larger, rounded down: 13 becomes 15.
    bold.setPixelSize(QFontInfo(bold).pixelSize() * 6 / 5);
    pHeadName->setFont(bold);
    pHeadName->setWordWrap(true);
    pHeadName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    nameLayout->addWidget(pHeadImage);
    nameLayout->addWidget(pHeadName, 1);
    infoLayout->addWidget(nameBox);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignTop);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    // The order here fixes the order of pInfoLines, and ShowInfo fills the lines by position, so
    // both lists must change together.
    for (const char* caption : {"WXAddressBookName", "WXAddressBookWXNum", "WXAddressBookAddres", "WXAddressBookPhone",
                                "WXAddressBookSignature"}) {
        auto* value = new QLabel(pInfo);
        value->setWordWrap(true);
        // Recovered text that looks like markup is shown as written instead of being formatted.
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto* title = new QLabel(NSLanguageText::UiText(caption), pInfo);
        title->setStyleSheet(QStringLiteral("color: %1").arg(AppColor::SecondaryText().name()));
        form->addRow(title, value);
        pInfoLines.append(value);
    }
    infoLayout->addLayout(form);
    infoLayout->addStretch(1);
    pInfo->setMinimumWidth(220);

    lists->addWidget(pOutline, 3);
    lists->addWidget(pTable, 3);
    lists->addWidget(pInfo, 4);

    // A click on a check box counts as a click on its row too, so ticking a group also passes it
    // to SelectOutlineViewCell.
    connect(pOutline, &QTreeView::clicked, this,
            [this](const QModelIndex& index) { Page.SelectOutlineViewCell(pOutlineModel->GroupOf(index)); });
    // Follows the current row rather than clicks, so moving with the arrow keys changes the
    // contact as well.
    connect(pTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { Page.SelectWXInfo(current.isValid() ? current.row() : -1); });
    // The model connected to this signal in its constructor, earlier than this, and Qt calls slots
    // in the order of connection. The tree is therefore expanded after the reset, which had folded
    // it.
    connect(&Page, &NSSalvaneWXAddressBookView::OutlineReset, this, [this] {
        pOutline->expandAll();
        Frame()->ShowAccount();
    });
    // Runs after the model's own reset, which leaves the table without a current row, and puts the
    // row of the info pane's contact back if the new rows contain it.
    connect(&Page, &NSSalvaneWXAddressBookView::TableReset, this, [this] {
        const auto& rows = Page.TableContacts();
        const auto it = std::find(rows.begin(), rows.end(), Page.InfoContact());
        if (it != rows.end()) {
            // Without the blocker, setting the row would call SelectWXInfo again for the contact
            // already on show.
            const QSignalBlocker block(pTable->selectionModel());
            pTable->setCurrentIndex(pTableModel->index(int(it - rows.begin()), 0));
        }
    });
    connect(&Page, &NSSalvaneWXAddressBookView::InfoChanged, this, &NSSalvaneWXAddressBookWidget::ShowInfo);
    connect(NetImageFetcher::shareInstance(), &NetImageFetcher::ImageReady, this,
            &NSSalvaneWXAddressBookWidget::ImageReady);

    // The page may have been loaded before this widget existed, and its earlier signals were
    // missed, so the present state is drawn once here.
    pOutline->expandAll();
    ShowInfo();
}

void NSSalvaneWXAddressBookWidget::ShowInfo()
{
    const int contact = Page.InfoContact();
    pInfo->setVisible(contact >= 0);
    // The labels are emptied as well as hidden, so InfoTexts gives no text of the contact shown
    // before.
    if (contact < 0) {
        pHeadImage->clear();
        pHeadName->clear();
        for (QLabel* line : pInfoLines) line->clear();
        return;
    }
    const NSAddressBookInfo& c = Page.Contact(contact);
    pHeadImage->setPixmap(WxAvatarPixmap(c.URLImage, QSize(60, 60)));
    pHeadName->setText(c.Name);
    // Same order as the captions in the constructor; the name appears both in the white box and as
    // the first line.
    const QString texts[] = {c.Name, c.WxId, c.Address, c.Phone, c.Signature};
    for (int i = 0; i < pInfoLines.size(); ++i) pInfoLines[i]->setText(texts[i]);
}

// Reads the labels, not the contact, so it gives what the pane holds: six texts, all empty when
// there is no contact.
QStringList NSSalvaneWXAddressBookWidget::InfoTexts() const
{
    QStringList out{pHeadName->text()};
    for (const QLabel* line : pInfoLines) out.append(line->text());
    return out;
}

// By the time a picture arrives another contact may be on show, so it is used only if its address
// is still the wanted one.
void NSSalvaneWXAddressBookWidget::ImageReady(const QString& address)
{
    const int contact = Page.InfoContact();
    if (contact >= 0 && Page.Contact(contact).URLImage == address)
        pHeadImage->setPixmap(WxAvatarPixmap(address, QSize(60, 60)));
}

// The widget keeps a reference to this page, so the page must outlive it.
QWidget* NSSalvaneWXAddressBookView::CreateView(QWidget* parent)
{
    return new NSSalvaneWXAddressBookWidget(*this, parent);
}
