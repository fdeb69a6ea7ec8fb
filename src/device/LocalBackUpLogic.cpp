/*
 * Lists the backups found under a root folder, checks the one that is chosen, and hands it with
 * the category selection to the delegate. LoadData fills the table model. SelectDeviceInfo and
 * ChooseFolder both rely on CheckBackUpFolder, and a backup is stored and the Selection tab shown
 * only when the check finds no problem. BackUpStartEvent then passes the stored backup on, and
 * InitData forgets it and returns to the list.
 */
#include "LocalBackUpLogic.h"

#include <QDir>

#include <utility>

#include "BackUpFolder.h"
#include "app/NSLanguageText.h"
#include "app/TextFormat.h"

// ---- messages ----------------------------------------------------------------------------------

LocalBackUpMessage MessageOfBackUpProblem(const BackUpFolderCheck& check)
{
    const QString folder = QDir::toNativeSeparators(check.Folder);
    switch (check.Problem) {
    case BackUpProblem::NoBackUp: return {FormatText(NSLanguageText::TitleText("LocalNotBackUpTitle"), folder)};
    case BackUpProblem::Encrypted: return {FormatText(NSLanguageText::TitleText("LocalEncryptedTitle"), folder), true};
    case BackUpProblem::NoManifest:
        return {FormatText(NSLanguageText::TitleText("LocalNoManifestTitle"), folder, check.File)};
    case BackUpProblem::ManifestUnreadable:
        return {FormatText(NSLanguageText::TitleText("LocalBadManifestTitle"), folder, check.File)};
    case BackUpProblem::None:
    case BackUpProblem::NotRead: break;
    }
    // None and NotRead have no text of their own: they leave the switch and get the general
    // failure message.
    return {FormatText(NSLanguageText::TitleText("LocalBackUpFailureTitle"), folder)};
}

// ---- the rows ----------------------------------------------------------------------------------

void LocalBackUpTableModel::SetBackUps(std::vector<DeviceInfoPtr> backups)
{
    beginResetModel();
    Rows = std::move(backups);
    endResetModel();
}

// Null for a row outside the list, such as the -1 of an invalid index; data() and SelectDeviceInfo
// both test for it.
DeviceInfoPtr LocalBackUpTableModel::BackUpAt(int row) const
{
    if (row < 0 || row >= Count()) return nullptr;
    return Rows[size_t(row)];
}

void LocalBackUpTableModel::BackUpChanged(const DeviceInfoPtr& backup)
{
    // Rows are matched by pointer, not by serial number or folder, so a backup object that is not
    // in the list redraws nothing.
    for (size_t row = 0; row < Rows.size(); ++row) {
        if (Rows[row] == backup) emit dataChanged(index(int(row), 0), index(int(row), ColumnCount - 1));
    }
}

// A valid parent is a cell, and the cells of a table have no children, so the count there must be
// 0.
int LocalBackUpTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

int LocalBackUpTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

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
    if (role == EncryptedMarkRole && index.column() == State) {
        if (!backup->IsBackUpEncrypted()) return {};
        return NSLanguageText::UiText("iTunesEncryptedCell");
    }
    // Must stand before the general tool tip: the State cell returns here in both cases, so an
    // unencrypted backup shows no tip on it.
    if (role == Qt::ToolTipRole && index.column() == State) {
        if (!backup->IsBackUpEncrypted()) return {};
        return FormatText(NSLanguageText::TitleText("LocalEncryptedTitle"),
                          QDir::toNativeSeparators(LocalBackUpFolder(*backup)));
    }
    // Type "iPhone9,1" with version "14.2" gives "iPhone9,1 · iOS 14.2"; with one of them empty
    // the other stands alone, without the separator.
    if (role == Qt::ToolTipRole) {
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

LocalBackUpLogic::LocalBackUpLogic(QString root, QObject* parent) : QObject(parent), BackUpRoot(std::move(root)) {}

void LocalBackUpLogic::LoadData()
{
    // The model is reset, but the tab and the chosen backup stay as they are.
    Rows.SetBackUps(ListLocalBackUps(BackUpRoot));
    emit changed();
}

BackUpFolderCheck LocalBackUpLogic::SelectDeviceInfo(const DeviceInfoPtr& backup)
{
    if (!backup) return {BackUpProblem::NotRead, {}, {}};
    // Read again: the folder may have changed since it was listed.
    const BackUpFolderCheck check = CheckBackUpFolder(LocalBackUpFolder(*backup));
    // The mark follows the fresh check in both directions: unmarked but found encrypted sets it,
    // marked but with any other result clears it. This comes before the refusal below, so the list
    // is corrected even when the backup is not taken.
    if (backup->IsBackUpEncrypted() != (check.Problem == BackUpProblem::Encrypted)) {
        backup->SetBackUpEncrypted(check.Problem == BackUpProblem::Encrypted);
        Rows.BackUpChanged(backup);
    }
    if (check.Problem != BackUpProblem::None) return check;
    SelectDeviceInfoPtr = backup;
    eTab = Selection;
    emit changed();
    return check;
}

BackUpFolderCheck LocalBackUpLogic::ChooseFolder(const QString& folder)
{
    if (DeviceInfoPtr backup = LocalBackUpFromFolder(folder)) return SelectDeviceInfo(backup);
    // An empty name is passed on empty, because QDir would read it as the current directory and
    // that folder would be checked instead.
    BackUpFolderCheck check =
        CheckBackUpFolder(folder.isEmpty() ? folder : QDir::cleanPath(QDir(folder).absolutePath()));
    if (check.Problem == BackUpProblem::None) check.Problem = BackUpProblem::NoBackUp;  // a name that cannot be used
    return check;
}

void LocalBackUpLogic::BackUpStartEvent(const CategorySelection& selection)
{
    // The copy keeps the backup alive through the delegate's call, even if the page is reset
    // meanwhile. Without a delegate or a chosen backup nothing starts, yet the page still returns
    // to its list.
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
