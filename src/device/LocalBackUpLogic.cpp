#include "LocalBackUpLogic.h"

#include <utility>

#include "BackUpFolder.h"
#include "NSLanguageText.h"

// ---- the rows ----------------------------------------------------------------------------------

void LocalBackUpTableModel::SetBackUps(std::vector<DeviceInfoPtr> backups)
{
    beginResetModel();
    Rows = std::move(backups);
    endResetModel();
}

DeviceInfoPtr LocalBackUpTableModel::BackUpAt(int row) const
{
    if (row < 0 || row >= Count()) return nullptr;
    return Rows[size_t(row)];
}

int LocalBackUpTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Count();
}

int LocalBackUpTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant LocalBackUpTableModel::data(const QModelIndex& index, int role) const
{
    const DeviceInfoPtr backup = BackUpAt(index.row());
    if (!backup || index.column() < 0 || index.column() >= ColumnCount) return {};
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case Name: return backup->getDeviceName();
        case Date: return backup->GetBackUpDate();
        case Serial: return backup->getSerialNumber();
        default: return {};
        }
    }
    if (role == Qt::ToolTipRole && index.column() != State) {
        QStringList parts;
        if (!backup->getProductType().isEmpty()) parts << backup->getProductType();
        if (!backup->getSysVersion().isEmpty()) parts << QStringLiteral("iOS ") + backup->getSysVersion();
        if (parts.isEmpty()) return {};
        return parts.join(QStringLiteral(" · "));
    }
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    return {};
}

QVariant LocalBackUpTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case Name: return NSLanguageText::UiText("iTunesNameCell");
    case Date: return NSLanguageText::UiText("iTunesUpdateTimeCell");
    case Serial: return NSLanguageText::UiText("iTunesNumCell");
    case State: return NSLanguageText::UiText("iTunesStateCell");
    default: return {};
    }
}

// ---- the page ----------------------------------------------------------------------------------

LocalBackUpLogic::LocalBackUpLogic(QString root, QObject* parent)
    : QObject(parent), BackUpRoot(std::move(root))
{
}

void LocalBackUpLogic::LoadData()
{
    Rows.SetBackUps(ListLocalBackUps(BackUpRoot));
    emit changed();
}

void LocalBackUpLogic::SelectDeviceInfo(const DeviceInfoPtr& backup)
{
    if (!backup) return;
    SelectDeviceInfoPtr = backup;
    eTab = Selection;
    emit changed();
}

bool LocalBackUpLogic::ChooseFolder(const QString& folder)
{
    DeviceInfoPtr backup = LocalBackUpFromFolder(folder);
    if (!backup) return false;
    SelectDeviceInfo(backup);
    return true;
}

void LocalBackUpLogic::BackUpStartEvent(const CategorySelection& selection)
{
    const DeviceInfoPtr backup = SelectDeviceInfoPtr;
    if (pDelegate && backup) pDelegate->iTunesStartScanEvent(backup, selection);
    InitData();
}

void LocalBackUpLogic::InitData()
{
    SelectDeviceInfoPtr.reset();
    eTab = List;
    emit changed();
}
