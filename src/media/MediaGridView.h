#pragma once
// The thumbnail grid of a media page: a view of MediaDayModel that lays each shown day out as a
// header row (the day's box and "2016-05-01 (3)") followed by its files in rows of cells, as many
// cells a row as the width holds. Only what is on screen is painted, and only painted pictures
// ask for their thumbnails. Cells and headers are painted by MediaItemDelegate, which also turns
// clicks into ticks (the name's box, the header's box) and into previews (the picture or the play
// button).
//
// Geometry (pixels, y down): header rows 50 high; cells 136 x 166 holding the item box of the
// thumbnail item backdrop (BackgroundViews.h: 4 px free at the sides, 6 at the top, 28 at the
// bottom), the picture fitted into 109 x 124 inside it, and the name line below it.

#include <QAbstractItemView>
#include <QStyledItemDelegate>

#include <vector>

class MediaDayModel;

class MediaItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Parts of a cell or a header given its rectangle.
    static QRect BoxRect(const QRect& cell);
    static QRect CheckRect(const QRect& cell);  // the name line: box and name
    static QRect HeaderCheckRect(const QRect& header);

signals:
    // A click on a picture (photo items) or on the play button (video and voice items).
    void PreviewRequested(const QModelIndex& index);

private:
    void PaintHeader(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void PaintCell(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

class MediaGridView : public QAbstractItemView {
    Q_OBJECT

public:
    static constexpr int kHeaderHeight = 50;
    static constexpr int kCellWidth = 136;
    static constexpr int kCellHeight = 166;
    static constexpr int kMargin = 10;

    explicit MediaGridView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    MediaItemDelegate* Delegate() const { return pDelegate; }

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

    // Layout figures (for tests and benches).
    int Columns() const { return nColumns; }
    int ContentHeight() const { return nContentHeight; }
    // The file rows whose cells intersect the viewport now.
    QModelIndexList VisibleFiles() const;

signals:
    void PreviewRequested(const QModelIndex& index);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect&, QItemSelectionModel::SelectionFlags) override {}
    QRegion visualRegionForSelection(const QItemSelection&) const override { return QRegion(); }
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void reset() override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;

private:
    void Relayout();
    // The shown day whose area holds the content y (-1 when none).
    int DayAt(int y) const;
    QRect DayHeaderRect(int day) const;
    QRect CellRect(int day, int item) const;

    MediaItemDelegate* pDelegate = nullptr;
    std::vector<int> DayTop;  // content y of each day's header; one more entry: the end
    int nColumns = 1;
    int nContentHeight = 0;
};
