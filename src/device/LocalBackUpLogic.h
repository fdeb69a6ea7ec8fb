#pragma once
// The local-backup page without widgets: the list of the backups that lie in the local backup
// folder (one row each: device name, backup date, serial number, and a button to choose it), a
// backup folder chosen anywhere by hand, the category selection for the chosen backup, and the
// start of its analysis handed to the main window.
//
// Sub-folders that are no backup are left out of the list (with a diagnostic line); encrypted
// backups are listed and marked. A folder chosen by hand is taken when it holds a backup
// (Manifest.plist, Info.plist or a manifest file): its parent is the backup path and its own name
// the identify number, so it is analysed where it lies, whatever it is called.
//
// A backup is checked again when it is chosen (CheckBackUpFolder): one that is encrypted, holds no
// manifest to load, a manifest whose first entries cannot be read, or no backup at all is refused
// at once, the page stays on its list, and the
// caller tells the person why (MessageOfBackUpProblem).
//
//   LocalBackUpLogic page(DefaultLocalBackUpRoot());
//   page.LoadData();
//   page.SelectDeviceInfo(page.Model().BackUpAt(0));   // or page.ChooseFolder(path)
//   page.BackUpStartEvent(selection);                   // iTunesStartScanEvent, back to the list
//
// Main thread only.

#include <QAbstractTableModel>
#include <QObject>
#include <QString>

#include <vector>

#include "BackUpFolder.h"
#include "DeviceInfo.h"
#include "DeviceManage.h"

// Receiver of the local-backup page's start (the main window).
class NSiTunesViewDelegate {
public:
    virtual void iTunesStartScanEvent(const DeviceInfoPtr& backup, const CategorySelection& selection) {}

protected:
    ~NSiTunesViewDelegate() = default;
};

// What the person is told about a backup folder that cannot be read: the text names the folder
// and the reason; an encrypted backup's message carries the tutorial button.
struct LocalBackUpMessage {
    QString Text;
    bool Encrypted = false;
};
LocalBackUpMessage MessageOfBackUpProblem(const BackUpFolderCheck& check);

// The rows of the list. The "State" column holds no text: the page puts its select button there,
// and before it the mark of an encrypted backup (EncryptedMarkRole; none for the others).
class LocalBackUpTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Name = 0, Date = 1, Serial = 2, State = 3, ColumnCount = 4 };
    static constexpr int EncryptedMarkRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    void SetBackUps(std::vector<DeviceInfoPtr> backups);
    DeviceInfoPtr BackUpAt(int row) const;
    // The row of a backup whose values changed is drawn again.
    void BackUpChanged(const DeviceInfoPtr& backup);
    int Count() const { return int(Rows.size()); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // Display: the column's text. Tool tip of a row: the model and system version.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<DeviceInfoPtr> Rows;
};

class LocalBackUpLogic : public QObject {
    Q_OBJECT

public:
    enum Tab { List = 0, Selection = 1 };

    // root: the folder the backups are listed from.
    explicit LocalBackUpLogic(QString root, QObject* parent = nullptr);

    NSiTunesViewDelegate* delegate() const { return pDelegate; }
    void setDelegate(NSiTunesViewDelegate* d) { pDelegate = d; }

    QString Root() const { return BackUpRoot; }
    // Lists the root again (a missing root gives no rows).
    void LoadData();
    LocalBackUpTableModel& Model() { return Rows; }

    // The selection tab for a backup of the list or a chosen folder, after CheckBackUpFolder: a
    // problem refuses the backup, and the page stays as it is.
    BackUpFolderCheck SelectDeviceInfo(const DeviceInfoPtr& backup);
    // A folder chosen by hand: refused like a listed backup, and also when it holds no backup.
    BackUpFolderCheck ChooseFolder(const QString& folder);
    // The selection panel's start: iTunesStartScanEvent with the chosen backup, then the list.
    void BackUpStartEvent(const CategorySelection& selection);
    // The list again; the chosen backup is forgotten.
    void InitData();

    Tab tab() const { return eTab; }
    DeviceInfoPtr SelectedBackUp() const { return SelectDeviceInfoPtr; }

signals:
    void changed();

private:
    QString BackUpRoot;
    LocalBackUpTableModel Rows;
    Tab eTab = List;
    DeviceInfoPtr SelectDeviceInfoPtr;
    NSiTunesViewDelegate* pDelegate = nullptr;
};
