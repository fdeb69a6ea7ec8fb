#pragma once
// The item model of one media grid of a media page (NSSalvaneMediaPage.h): a two-level tree, the
// shown days at the top (newest first) and each day's shown files below it.
//
//   day row    DisplayRole   "2016-05-01 (3)" (matches only during a search)
//              CheckStateRole  checked when every shown file of the day is selected; setting it
//                              selects or clears the day's shown files (the person's tick)
//   file row   DisplayRole   the name shortened for the item (thumb17 for pictures, thumb13 else)
//              ToolTipRole   the whole name
//              CheckStateRole  selected; setting it is the person's tick of the item
//              RecordRole    the file's record index in the grid
//
// The model follows the page: resets with its grid, updates boxes on selection changes. Pictures'
// thumbnails come from a ThumbnailLoader; the grid's delegate asks for them only for the items it
// paints (Thumbnail), so scrolling loads only what is seen. Main thread.

#include <QAbstractItemModel>
#include <QImage>

#include "NSSalvaneMediaPage.h"

class ThumbnailLoader;

class MediaDayModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Role { RecordRole = Qt::UserRole + 1, IsDayRole };

    // loader: null for the application's.
    MediaDayModel(NSSalvaneMediaPage& page, int grid, ThumbnailLoader* loader = nullptr, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    NSSalvaneMediaPage& Page() const { return MediaPage; }
    int Grid() const { return nGrid; }
    MediaItemKind Kind() const { return MediaPage.GridKind(nGrid); }
    static bool IsDay(const QModelIndex& index) { return index.isValid() && index.internalId() == 0; }
    // The file of a file row; null for a day row or an invalid index.
    const NSFileData* FileAt(const QModelIndex& index) const;
    // The thumbnail of a picture row: the cached one, else asked for (null until it arrives).
    QImage Thumbnail(const QModelIndex& index) const;
    // Whether the row's picture could not be made (not a picture, or unreadable).
    bool ThumbnailFailed(const QModelIndex& index) const;
    ThumbnailLoader& Loader() const { return *pLoader; }

signals:
    // Thumbnails arrived: the grid repaints what it shows.
    void ThumbnailsChanged();

private:
    void SelectionChanged(int grid, qsizetype shownDay);

    NSSalvaneMediaPage& MediaPage;
    int nGrid;
    ThumbnailLoader* pLoader;
};
