#include "SalvaneRecordModel.h"

#include <QColor>

#include "SalvaneRecordPage.h"
#include "app/AppLook.h"
#include "app/ShownText.h"

SalvaneRecordModel::SalvaneRecordModel(SalvaneListPage& page, QStringList headers, QObject* parent)
    : QAbstractTableModel(parent), ListPage(page), Headers(std::move(headers))
{
    connect(&page, &SalvaneListPage::ShownListAboutToReset, this, [this] { beginResetModel(); });
    connect(&page, &SalvaneListPage::ShownListReset, this, [this] { endResetModel(); });
    connect(&page, &SalvaneListPage::SelectionChanged, this, [this](qsizetype first, qsizetype last) {
        if (first < 0 || last < first || last >= rowCount()) return;
        emit dataChanged(index(int(first), 0), index(int(last), 0), {Qt::CheckStateRole});
    });
}

int SalvaneRecordModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid()) return 0;
    return int(qMin<unsigned long>(ListPage.ShownCount(), unsigned(INT_MAX)));
}

int SalvaneRecordModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(Headers.size());
}

QVariant SalvaneRecordModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const qsizetype row = index.row();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // A cell shows one elided line: a huge text (a damaged record) is not laid out whole.
        return ShownTextPrefix(CellText(row, index.column()));
    case Qt::CheckStateRole:
        if (index.column() != 0) return {};
        return ListPage.IsShownSelected(row) ? Qt::Checked : Qt::Unchecked;
    case Qt::ForegroundRole:
        if (ListPage.IsRecordDeleted(ListPage.ShownRecord(row))) return AppColor::DeletedRed();
        return {};
    default: return {};
    }
}

bool SalvaneRecordModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole) return false;
    ListPage.SetShownSelected(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags SalvaneRecordModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant SalvaneRecordModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < Headers.size()) {
        return Headers[section];
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}
