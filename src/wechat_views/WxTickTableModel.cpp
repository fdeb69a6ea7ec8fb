/*
 * Shows a page's items as table rows without keeping a copy of them. Each query maps its row to an
 * item number through Items(), then asks the page for the tick or the derived class for the rest.
 * A tick set in a view goes to SetTicked, and the page's signals make the views read again.
 */
#include "WxTickTableModel.h"

#include "WxCategoryPage.h"
#include "app/NSLanguageText.h"

WxTickTableModel::WxTickTableModel(WxCategoryPage& page, std::vector<const char*> headerKeys, QObject* parent)
    : QAbstractTableModel(parent), Page(page), HeaderKeys(std::move(headerKeys))
{
    connect(&Page, &WxCategoryPage::AccountsReset, this, &WxTickTableModel::Reset);
    connect(&Page, &WxCategoryPage::TicksChanged, this, [this] {
        // The signal names no item, so the whole first column is refreshed, for the tick alone. An
        // empty table has no last row to index, hence the check.
        if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
    });
}

void WxTickTableModel::Reset()
{
    // Nothing is reloaded here, as rows are read live; the pair makes views drop their indexes and
    // ask again.
    beginResetModel();
    endResetModel();
}

int WxTickTableModel::ItemAt(const QModelIndex& index) const
{
    const std::vector<int>& items = Items();
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= items.size()) return -1;
    return items[size_t(index.row())];
}

// Rows have no children, so a valid parent gives 0, as a flat table must.
int WxTickTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(Items().size()); }

int WxTickTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(HeaderKeys.size());
}

QVariant WxTickTableModel::data(const QModelIndex& index, int role) const
{
    const int item = ItemAt(index);
    if (item < 0) return {};
    if (role == Qt::CheckStateRole) {
        if (index.column() != 0) return {};
        return Page.IsSelected(item) ? Qt::Checked : Qt::Unchecked;
    }
    return ItemData(item, index.column(), role);
}

bool WxTickTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const int item = ItemAt(index);
    if (item < 0 || index.column() != 0 || role != Qt::CheckStateRole) return false;
    // Anything but Checked unticks, partially checked included. No dataChanged is emitted here;
    // the repaint comes with the page's TicksChanged.
    SetTicked(item, value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags WxTickTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant WxTickTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && size_t(section) < HeaderKeys.size())
        return NSLanguageText::UiText(HeaderKeys[size_t(section)]);
    return {};
}
