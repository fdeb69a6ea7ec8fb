/*
 * Presents one MediaDayList of a page as a two-level Qt tree and passes ticks back to the page.
 * The level of an index is kept in its internalId: 0 for a day row, the day's shown row plus 1 for
 * a file row, so parent() needs no lookup. Rows are positions among what is shown at the moment
 * and change meaning with a search; ShownFile turns them into records. The model holds no copy of
 * the data, so the page has to signal before and after each change of the grid's rows.
 */
#include "MediaDayModel.h"

#include "ThumbnailLoader.h"
#include "backup/StringExtensions.h"

MediaDayModel::MediaDayModel(NSSalvaneMediaPage& page, int grid, ThumbnailLoader* loader, QObject* parent)
    : QAbstractItemModel(parent),
      MediaPage(page),
      nGrid(grid),
      pLoader(loader ? loader : ThumbnailLoader::shareInstance())
{
    // The page reports on all its grids, so each handler first compares the number. The two
    // signals must come as a pair around the change, as Qt requires of beginResetModel and
    // endResetModel.
    connect(&page, &NSSalvaneMediaPage::GridAboutToReset, this, [this](int g) {
        if (g == nGrid) beginResetModel();
    });
    connect(&page, &NSSalvaneMediaPage::GridReset, this, [this](int g) {
        if (g == nGrid) endResetModel();
    });
    connect(&page, &NSSalvaneMediaPage::SelectionChanged, this, &MediaDayModel::SelectionChanged);
    connect(pLoader, &ThumbnailLoader::ThumbnailReady, this, &MediaDayModel::ThumbnailsChanged);
}

QModelIndex MediaDayModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0) return QModelIndex();
    const MediaDayList& list = MediaPage.Grid(nGrid);
    if (!parent.isValid()) {
        return row < list.ShownDayCount() ? createIndex(row, 0, quintptr(0)) : QModelIndex();
    }
    if (!IsDay(parent) || row >= list.ShownDaySize(parent.row())) return QModelIndex();
    // The day's row plus 1, because 0 is taken by day rows: a file of day 2 gets 3, and parent()
    // turns it back into 2.
    return createIndex(row, 0, quintptr(parent.row()) + 1);
}

QModelIndex MediaDayModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == 0) return QModelIndex();
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int MediaDayModel::rowCount(const QModelIndex& parent) const
{
    const MediaDayList& list = MediaPage.Grid(nGrid);
    if (!parent.isValid()) return int(list.ShownDayCount());
    if (IsDay(parent)) return int(list.ShownDaySize(parent.row()));
    return 0;
}

int MediaDayModel::columnCount(const QModelIndex&) const { return 1; }

// The pointer leads into the list's own storage and is good only until the list is loaded or
// cleared again, so it should not be kept.
const NSFileData* MediaDayModel::FileAt(const QModelIndex& index) const
{
    if (!index.isValid() || IsDay(index)) return nullptr;
    const MediaDayList& list = MediaPage.Grid(nGrid);
    const qsizetype record = list.ShownFile(qsizetype(index.internalId() - 1), index.row());
    return record < 0 ? nullptr : &list.File(record);
}

QVariant MediaDayModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return QVariant();
    const MediaDayList& list = MediaPage.Grid(nGrid);
    if (IsDay(index)) {
        switch (role) {
        case Qt::DisplayRole: return MediaPage.HeaderText(nGrid, index.row());
        case Qt::CheckStateRole: return MediaPage.DayAllSelected(nGrid, index.row()) ? Qt::Checked : Qt::Unchecked;
        case IsDayRole: return true;
        default: return QVariant();
        }
    }
    const qsizetype record = list.ShownFile(qsizetype(index.internalId() - 1), index.row());
    if (record < 0) return QVariant();
    const NSFileData& f = list.File(record);
    switch (role) {
    case Qt::DisplayRole: {
        const std::string name = f.FileName.toStdString();
        return QString::fromStdString(Kind() == MediaItemKind::Photo ? MyExtensions::thumb17(name)
                                                                     : MyExtensions::thumb13(name));
    }
    case Qt::ToolTipRole: return f.FileName;
    case Qt::CheckStateRole: return list.IsSelected(record) ? Qt::Checked : Qt::Unchecked;
    case RecordRole: return QVariant::fromValue<qlonglong>(record);
    case IsDayRole: return false;
    default: return QVariant();
    }
}

// No dataChanged is emitted here. The boxes are refreshed by SelectionChanged when the page
// reports the change, which also covers selections made elsewhere than through this model.
bool MediaDayModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole) return false;
    // Only Qt::Checked selects; a partially checked value clears.
    const bool on = value.toInt() == Qt::Checked;
    if (IsDay(index)) {
        MediaPage.SetDaySelected(nGrid, index.row(), on);
        return true;
    }
    const qsizetype record = MediaPage.Grid(nGrid).ShownFile(qsizetype(index.internalId() - 1), index.row());
    if (record < 0) return false;
    MediaPage.SetFileSelected(nGrid, record, on);
    return true;
}

Qt::ItemFlags MediaDayModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
}

// Looks first at the picture the file itself carries, then at the loader. A null image means it is
// still awaited or has failed; ThumbnailFailed tells the two apart.
QImage MediaDayModel::Thumbnail(const QModelIndex& index) const
{
    const NSFileData* f = FileAt(index);
    if (!f) return QImage();
    if (!f->thumbnail.isNull()) return f->thumbnail;
    const QString key = f->StoredKey();
    QImage image = pLoader->Thumbnail(key);
    // A failed key is not requested again. Each paint comes through here, so without this test a
    // broken picture would be asked for at every repaint.
    if (image.isNull() && !pLoader->Failed(key)) pLoader->Request(key);
    return image;
}

bool MediaDayModel::ThumbnailFailed(const QModelIndex& index) const
{
    const NSFileData* f = FileAt(index);
    return f && f->thumbnail.isNull() && pLoader->Failed(f->StoredKey());
}

// A shownDay of 0 or more refreshes that day alone, and a negative one refreshes every shown day.
void MediaDayModel::SelectionChanged(int grid, qsizetype shownDay)
{
    if (grid != nGrid) return;
    const MediaDayList& list = MediaPage.Grid(nGrid);
    const QList<int> roles = {Qt::CheckStateRole};
    // The header is reported along with the files because its box depends on all of them. The two
    // need separate signals, as a dataChanged range must lie under one parent.
    auto day = [&](qsizetype d) {
        const QModelIndex head = index(int(d), 0);
        emit dataChanged(head, head, roles);
        const int n = int(list.ShownDaySize(d));
        if (n > 0) emit dataChanged(index(0, 0, head), index(n - 1, 0, head), roles);
    };
    if (shownDay >= 0) {
        if (shownDay < list.ShownDayCount()) day(shownDay);
        return;
    }
    for (qsizetype d = 0; d < list.ShownDayCount(); ++d) day(d);
}
