/*
 * Keeps a flat list of head and category rows and answers the view from it. Loading rebuilds the
 * rows inside a model reset; later changes of a count or a box touch single rows and are announced
 * with dataChanged. A click on a box travels the other way: setData only emits UserChecked, and
 * the row changes once the receiver calls back into the model. Rows are found by their type number
 * through a linear search.
 */
#include "SalvaneTypeListModel.h"

#include "SalvaneCategory.h"
#include "app/NSLanguageText.h"

SalvaneTypeListModel::SalvaneTypeListModel(QObject* parent) : QAbstractListModel(parent) {}

QString SalvaneTypeListModel::CountText(unsigned long count)
{
    if (count > 10000) {
        // The division drops the remainder, so 25000 gives "2", the unit and "+"; exactly 10000 is
        // still written out.
        return QString::number(count / 10000) + NSLanguageText::TitleText("NumUnit") + QLatin1Char('+');
    }
    return QString::number(count);
}

void SalvaneTypeListModel::LoadSalvaneTypeList(const std::array<bool, 17>& selection)
{
    beginResetModel();
    Data.clear();
    for (const salvane::GroupInfo& group : salvane::Groups()) {
        bool any = false;
        for (long c : group.Categories) any = any || selection[size_t(c)];
        // A group with none of its categories chosen gets no head either.
        if (!any) continue;
        Data.push_back({true, QString(), NSLanguageText::UiText(group.NameKey), group.Head, false, std::nullopt});
        for (long c : group.Categories) {
            if (!selection[size_t(c)]) continue;
            const salvane::CategoryInfo* info = salvane::CategoryInfoOf(c);
            Data.push_back({false, QString::fromLatin1(info->Icon), NSLanguageText::UiText(info->NameKey), c, false,
                            std::nullopt});
        }
    }
    endResetModel();
}

void SalvaneTypeListModel::ClearData()
{
    beginResetModel();
    Data.clear();
    endResetModel();
}

int SalvaneTypeListModel::RowOf(long type) const
{
    for (size_t i = 0; i < Data.size(); ++i) {
        if (Data[i].Type == type) return int(i);
    }
    return -1;
}

void SalvaneTypeListModel::ChangedRow(int row, const QList<int>& roles)
{
    const QModelIndex i = index(row);
    emit dataChanged(i, i, roles);
}

void SalvaneTypeListModel::SetTypeNum(long type, unsigned long count)
{
    for (size_t i = 0; i < Data.size(); ++i) {
        // Heads are passed over, so they keep an empty count and show their bare name.
        if (Data[i].Type != type || Data[i].isTypeHead) continue;
        Data[i].Count = count;
        ChangedRow(int(i), {Qt::DisplayRole, CountTextRole});
    }
}

void SalvaneTypeListModel::SetChecked(long type, bool on)
{
    for (size_t i = 0; i < Data.size(); ++i) {
        // Rows already in the wanted state are skipped, which spares the view needless dataChanged
        // signals.
        if (Data[i].Type != type || Data[i].Checked == on) continue;
        Data[i].Checked = on;
        ChangedRow(int(i), {Qt::CheckStateRole});
    }
}

bool SalvaneTypeListModel::IsChecked(long type) const
{
    const int row = RowOf(type);
    return row >= 0 && Data[size_t(row)].Checked;
}

// Expects the box of the given type to be set already: the head's own box is not touched in the
// first branch, and the second reads the row's new state from the list.
void SalvaneTypeListModel::CheckSelectState(long type, bool on)
{
    const salvane::GroupInfo* group = salvane::GroupOf(type);
    if (!group) return;
    if (type == group->Head) {
        for (long c : group->Categories) SetChecked(c, on);
        return;
    }
    // A row of the group: the head follows the rows that are in the list.
    bool all = true;
    // Only rows in the list count. If a group has four categories and two were loaded, those two
    // being on is enough for the head.
    for (const NSSelectSalvaneTypeListData& row : Data) {
        if (row.isTypeHead) continue;
        for (long c : group->Categories) {
            if (row.Type == c && !row.Checked) all = false;
        }
    }
    if (on && all) SetChecked(group->Head, true);
    // Turning one row off clears the head but leaves the other rows as they are. Turning a row on
    // while another is still off changes nothing here.
    if (!on && !all) SetChecked(group->Head, false);
}

bool SalvaneTypeListModel::AllHeadsChecked() const
{
    for (const NSSelectSalvaneTypeListData& row : Data) {
        if (row.isTypeHead && !row.Checked) return false;
    }
    return true;
}

int SalvaneTypeListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(Data.size()); }

QVariant SalvaneTypeListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(Data.size())) return {};
    const NSSelectSalvaneTypeListData& row = Data[size_t(index.row())];
    const QString count = row.Count ? CountText(*row.Count) : QString();
    switch (role) {
    case Qt::DisplayRole:
        return count.isEmpty() ? row.TypeName : row.TypeName + QLatin1Char('(') + count + QLatin1Char(')');
    case Qt::CheckStateRole: return row.Checked ? Qt::Checked : Qt::Unchecked;
    case TypeRole: return qlonglong(row.Type);
    case IsHeadRole: return row.isTypeHead;
    case IconRole: return row.TypeIcon;
    case NameRole: return row.TypeName;
    case CountTextRole: return count;
    default: return {};
    }
}

bool SalvaneTypeListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= int(Data.size()) || role != Qt::CheckStateRole) return false;
    // The stored state is still the old one at this point; the box is redrawn when SetChecked
    // emits dataChanged.
    emit UserChecked(Data[size_t(index.row())].Type, value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags SalvaneTypeListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}
