/*
 * Lays out and paints a two-level model as a scrolling grid: a header strip for each day with rows
 * of equal cells below it. Relayout turns the model's row counts into DayTop, the content y of
 * each day, and painting, hit testing and scrolling compute their rectangles from it. DayTop and
 * nColumns therefore have to be renewed whenever the rows or the column count change. Rectangles
 * are in viewport coordinates, which is content y less verticalOffset. The delegate tests clicks
 * with the same rectangle helpers it paints with; a tick goes to the model through setData and
 * comes back as a dataChanged repaint.
 */
#include "MediaGridView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>

#include "MediaDayModel.h"
#include "MediaImage.h"
#include "app/AppImages.h"
#include "app/AppLook.h"
#include "app/BackgroundViews.h"

namespace {

const QColor kVideoFill(0x3A, 0x3F, 0x47);

// Drawn through the widget's style so that the box looks like the platform's other check boxes;
// without a widget the application's style is used.
void DrawCheck(QPainter* p, const QRect& box, bool checked, const QWidget* widget)
{
    QStyleOptionButton opt;
    opt.rect = box;
    opt.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, p, widget);
}

// A picture of the table centred on a point, at its natural size.
void DrawPicture(QPainter* p, const char* name, const QPointF& centre)
{
    const QPixmap pixmap = AppPixmap(QString::fromLatin1(name));
    if (pixmap.isNull()) return;
    const QSizeF size = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
    p->drawPixmap(QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size).toRect(), pixmap);
}

}  // namespace

// ---- delegate ---------------------------------------------------------------------------------

QRect MediaItemDelegate::BoxRect(const QRect& cell) { return BackdropBoxRect(Backdrop::Thumbnail, cell); }

// The strip under the picture box that holds the tick and the name. For a cell whose bottom is 149
// and a box whose bottom is 119, it starts at 123, is 26 high and ends at 148, just inside the
// cell.
QRect MediaItemDelegate::CheckRect(const QRect& cell)
{
    const QRect box = BoxRect(cell);
    return QRect(cell.x() + 4, box.bottom() + 4, cell.width() - 8, cell.bottom() - box.bottom() - 4);
}

// The clickable part of a header, centred in its height and at most 260 wide, so a click further
// right on a wide header does not tick the day. A header 200 wide gives 192.
QRect MediaItemDelegate::HeaderCheckRect(const QRect& header)
{
    return QRect(header.x() + 4, header.y() + (header.height() - 24) / 2, std::min(header.width() - 8, 260), 24);
}

QSize MediaItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    if (MediaDayModel::IsDay(index)) return QSize(100, MediaGridView::kHeaderHeight);
    return QSize(MediaGridView::kCellWidth, MediaGridView::kCellHeight);
}

void MediaItemDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (MediaDayModel::IsDay(index)) {
        PaintHeader(p, option, index);
    } else {
        PaintCell(p, option, index);
    }
}

void MediaItemDelegate::PaintHeader(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect check = HeaderCheckRect(option.rect);
    const QString text = index.data(Qt::DisplayRole).toString();
    QFont font = option.font;
    font.setBold(true);
    // Measured with the bold font that draws the text below; the plain font would make the pill
    // too narrow.
    const QFontMetrics fm(font);
    const QRect indicator(check.x(), check.center().y() - 8, 16, 16);
    // The header's title picture behind the day's text.
    const QRect pill(indicator.right() + 8, check.center().y() - 11, fm.horizontalAdvance(text) + 28, 22);
    const QPixmap title = AppPixmap(QStringLiteral("head_tilte.png"), pill.size());
    if (!title.isNull()) p->drawPixmap(pill, title);
    DrawCheck(p, indicator, index.data(Qt::CheckStateRole).toInt() == Qt::Checked, option.widget);
    p->save();
    p->setFont(font);
    p->setPen(AppColor::Text());
    // The 14 taken off each side are the 28 added to the pill's width, which leaves the text
    // exactly its measured width.
    p->drawText(pill.adjusted(14, 0, -14, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
    p->restore();
}

void MediaItemDelegate::PaintCell(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The kind and the thumbnail are not item roles, so the cell needs the concrete model; with
    // another model nothing is painted.
    const auto* model = qobject_cast<const MediaDayModel*>(index.model());
    if (!model) return;
    PaintBackdrop(*p, option.rect, Backdrop::Thumbnail);
    const QRect box = BoxRect(option.rect);
    const QRect inner = box.adjusted(1, 1, -1, -1);
    p->save();
    switch (model->Kind()) {
    case MediaItemKind::Photo: {
        const QImage thumb = model->Thumbnail(index);
        if (!thumb.isNull()) {
            // Fits the picture into the smaller of the two boxes without distorting it: 200 x 100
            // in an 80 x 80 box becomes 80 x 40. A smaller picture is enlarged by the same rule.
            const QSize size = thumb.size().scaled(kThumbnailBox.boundedTo(inner.size()), Qt::KeepAspectRatio);
            const QRect target(inner.x() + (inner.width() - size.width()) / 2,
                               inner.y() + (inner.height() - size.height()) / 2, size.width(), size.height());
            p->setRenderHint(QPainter::SmoothPixmapTransform);
            p->drawImage(target, thumb);
        } else {
            // Shown while the thumbnail is awaited and also when it has failed, as both give a
            // null image.
            DrawPicture(p, "photoload.png", QRectF(inner).center());
        }
        break;
    }
    case MediaItemKind::Video:
        p->fillRect(inner, kVideoFill);
        DrawPicture(p, "media_play_bt.png", QRectF(inner).center());
        break;
    case MediaItemKind::Music:
        DrawPicture(p, "voice_item.png", QPointF(QRectF(inner).center().x(), inner.top() + 42));
        DrawPicture(p, "media_play_bt.png", QPointF(QRectF(inner).center().x(), inner.bottom() - 30));
        break;
    }
    // Drops the smooth-scaling hint; the view uses one painter for all the items of a paint event.
    p->restore();

    const QRect line = CheckRect(option.rect);
    const QRect indicator(line.x(), line.center().y() - 8, 16, 16);
    DrawCheck(p, indicator, index.data(Qt::CheckStateRole).toInt() == Qt::Checked, option.widget);
    // The 16 of the indicator and a gap of 6.
    const QRect textRect = line.adjusted(22, 0, 0, 0);
    const QString text =
        option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, textRect.width());
    p->save();
    p->setPen(AppColor::Text());
    p->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text);
    p->restore();
}

// Acts on the release of the left button only, so one click gives one toggle. The view passes the
// item's visualRect as option.rect, which makes the rectangles here match the painted ones.
bool MediaItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const QPoint at = mouse->position().toPoint();
    const bool day = MediaDayModel::IsDay(index);
    const QRect check = day ? HeaderCheckRect(option.rect) : CheckRect(option.rect);
    // The whole strip is the target, so a click on the name or the day's text ticks as well as one
    // on the box.
    if (check.contains(at)) {
        const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        return true;
    }
    if (!day && BoxRect(option.rect).contains(at)) {
        emit PreviewRequested(index);
        return true;
    }
    return false;
}

// ---- view -------------------------------------------------------------------------------------

MediaGridView::MediaGridView(QWidget* parent) : QAbstractItemView(parent)
{
    pDelegate = new MediaItemDelegate(this);
    setItemDelegate(pDelegate);
    // Ticks live in the model's check states, so Qt's own item selection is switched off.
    setSelectionMode(NoSelection);
    // No editor ever opens, yet mouse events still reach the delegate's editorEvent, which is all
    // the ticks and previews need.
    setEditTriggers(NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerPixel);
    setMouseTracking(false);
    viewport()->setAutoFillBackground(true);
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Base, AppColor::White());
    viewport()->setPalette(palette);
    viewport()->setBackgroundRole(QPalette::Base);
    connect(pDelegate, &MediaItemDelegate::PreviewRequested, this, &MediaGridView::PreviewRequested);
}

void MediaGridView::setModel(QAbstractItemModel* model)
{
    if (auto* old = qobject_cast<MediaDayModel*>(this->model())) disconnect(old, nullptr, this, nullptr);
    QAbstractItemView::setModel(model);
    if (auto* m = qobject_cast<MediaDayModel*>(model)) {
        connect(m, &MediaDayModel::ThumbnailsChanged, viewport(), qOverload<>(&QWidget::update));
    }
    Relayout();
}

// Rebuilds everything that depends on the row counts or the viewport's width. Days are stacked
// from content y 0, and a missing model gives an empty grid with DayTop {0}.
void MediaGridView::Relayout()
{
    const int width = std::max(0, viewport()->width() - 2 * kMargin);
    // At least one column even in a very narrow view, since the row sums here and in CellRect
    // divide by it.
    nColumns = std::max(1, width / kCellWidth);
    DayTop.clear();
    int y = 0;
    if (QAbstractItemModel* m = model()) {
        const int days = m->rowCount();
        DayTop.reserve(size_t(days) + 1);
        for (int d = 0; d < days; ++d) {
            DayTop.push_back(y);
            const int n = m->rowCount(m->index(d, 0));
            // Rounds up so that a part-filled last row counts: 7 files in 3 columns give (7 + 2) /
            // 3 = 3 rows. A day without files gives 0.
            const int rows = (n + nColumns - 1) / nColumns;
            y += kHeaderHeight + rows * kCellHeight + 8;
        }
    }
    // One entry past the last day marks the end of the content, so DayTop holds one more entry
    // than there are days. The loops and range tests below count on it.
    DayTop.push_back(y);
    nContentHeight = y;
    // Has to follow nContentHeight, from which the scroll range is taken.
    updateGeometries();
    viewport()->update();
}

void MediaGridView::updateGeometries()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(40);
    bar->setPageStep(std::max(1, viewport()->height()));
    // Content 1000 high in a viewport of 600 scrolls from 0 to 400; content that fits leaves the
    // range at 0.
    bar->setRange(0, std::max(0, nContentHeight - viewport()->height()));
    QAbstractItemView::updateGeometries();
}

int MediaGridView::verticalOffset() const { return verticalScrollBar()->value(); }

// Moves the pixels already painted, so only the uncovered strip comes to paintEvent.
void MediaGridView::scrollContentsBy(int, int dy) { viewport()->scroll(0, dy); }

void MediaGridView::resizeEvent(QResizeEvent* event)
{
    QAbstractItemView::resizeEvent(event);
    const int width = std::max(0, viewport()->width() - 2 * kMargin);
    // Day positions depend on the width only through the column count. While that stays the same,
    // just the scroll range and page step need renewing.
    if (std::max(1, width / kCellWidth) != nColumns) {
        Relayout();
    } else {
        updateGeometries();
    }
}

void MediaGridView::reset()
{
    QAbstractItemView::reset();
    // The old offset has no meaning for the new rows, so the view goes back to the top.
    verticalScrollBar()->setValue(0);
    Relayout();
}

void MediaGridView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    Relayout();
}

// Repaints the viewport whatever the range. Qt merges pending updates, so the many signals of a
// select-all end in few repaints.
void MediaGridView::dataChanged(const QModelIndex&, const QModelIndex&, const QList<int>&) { viewport()->update(); }

// The day that covers a content y, or -1 outside the content. With DayTop {0, 300, 500}, y 299
// gives day 0, 300 gives day 1 and 500 gives -1. The end entry is left out of the search, and the
// gap below a day's cells belongs to that day.
int MediaGridView::DayAt(int y) const
{
    if (DayTop.size() < 2 || y < 0 || y >= DayTop.back()) return -1;
    const auto it = std::upper_bound(DayTop.begin(), DayTop.end() - 1, y);
    return int(it - DayTop.begin()) - 1;
}

QRect MediaGridView::DayHeaderRect(int day) const
{
    return QRect(0, DayTop[size_t(day)] - verticalOffset(), viewport()->width(), kHeaderHeight);
}

// Items fill the rows from left to right: with 3 columns, item 7 is in row 2, column 1. Neither
// argument is checked, so the day must be within DayTop.
QRect MediaGridView::CellRect(int day, int item) const
{
    const int row = item / nColumns;
    const int col = item % nColumns;
    return QRect(kMargin + col * kCellWidth, DayTop[size_t(day)] + kHeaderHeight + row * kCellHeight - verticalOffset(),
                 kCellWidth, kCellHeight);
}

QRect MediaGridView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != model()) return QRect();
    if (!index.parent().isValid()) {
        // The model may have more days than the last layout knows; those have no place yet.
        if (index.row() >= int(DayTop.size()) - 1) return QRect();
        return DayHeaderRect(index.row());
    }
    const int day = index.parent().row();
    if (day >= int(DayTop.size()) - 1) return QRect();
    return CellRect(day, index.row());
}

QModelIndex MediaGridView::indexAt(const QPoint& point) const
{
    QAbstractItemModel* m = model();
    if (!m) return QModelIndex();
    const int y = point.y() + verticalOffset();
    const int day = DayAt(y);
    if (day < 0) return QModelIndex();
    const QModelIndex head = m->index(day, 0);
    const int inDay = y - DayTop[size_t(day)];
    if (inDay < kHeaderHeight) return head;
    const int col = (point.x() - kMargin) / kCellWidth;
    // The left margin needs its own test because integer division rounds towards zero: 5 pixels
    // left of the first cell would otherwise count as column 0.
    if (point.x() < kMargin || col >= nColumns) return QModelIndex();
    const int item = ((inDay - kHeaderHeight) / kCellHeight) * nColumns + col;
    // Also drops the empty places after the last file and the gap below the rows, where the
    // computed item is not below the row count.
    return item < m->rowCount(head) ? m->index(item, 0, head) : QModelIndex();
}

// Scrolls just far enough to show the item, whatever the hint. The rectangle is in viewport
// coordinates, so a negative top is exactly the distance to scroll up.
void MediaGridView::scrollTo(const QModelIndex& index, ScrollHint)
{
    const QRect r = visualRect(index);
    if (!r.isValid()) return;
    QScrollBar* bar = verticalScrollBar();
    if (r.top() < 0) {
        bar->setValue(bar->value() + r.top());
    } else if (r.bottom() > viewport()->height()) {
        // With a viewport of 600 and a bottom at 650 the offset grows by 51, which puts the bottom
        // on 599, the last visible line.
        bar->setValue(bar->value() + r.bottom() - viewport()->height() + 1);
    }
}

// Keys do not move the current item.
QModelIndex MediaGridView::moveCursor(CursorAction, Qt::KeyboardModifiers) { return currentIndex(); }

QModelIndexList MediaGridView::VisibleFiles() const
{
    QModelIndexList out;
    QAbstractItemModel* m = model();
    if (!m) return out;
    const int top = verticalOffset();
    const int bottom = top + viewport()->height();
    // DayAt gives -1 for an empty grid, where the start at 0 meets the size test and the loop does
    // not run.
    for (int day = std::max(0, DayAt(top)); day >= 0 && day < int(DayTop.size()) - 1 && DayTop[size_t(day)] < bottom;
         ++day) {
        const QModelIndex head = m->index(day, 0);
        const int n = m->rowCount(head);
        const int firstY = DayTop[size_t(day)] + kHeaderHeight;
        // Skips the rows above the viewport without visiting them. While the day's first row is
        // still below the top the difference is negative, and max brings it back to 0.
        const int firstRow = std::max(0, (top - firstY) / kCellHeight);
        for (int item = firstRow * nColumns; item < n; ++item) {
            const QRect r = CellRect(day, item);
            // Cell tops never go back up as the item number grows, so nothing after this one can
            // be visible.
            if (r.top() >= viewport()->height()) break;
            if (r.bottom() >= 0) out.append(m->index(item, 0, head));
        }
    }
    return out;
}

void MediaGridView::paintEvent(QPaintEvent* event)
{
    QAbstractItemModel* m = model();
    if (!m) return;
    QPainter p(viewport());
    const QRect dirty = event->rect();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const int top = verticalOffset() + dirty.top();
    const int bottom = verticalOffset() + dirty.bottom();
    // The comparison includes bottom because QRect::bottom() is the last line inside the
    // rectangle. If the dirty area lies wholly below the content, the walk starts at day 0 and the
    // intersects tests reject every item.
    for (int day = std::max(0, DayAt(top)); day >= 0 && day < int(DayTop.size()) - 1 && DayTop[size_t(day)] <= bottom;
         ++day) {
        const QModelIndex head = m->index(day, 0);
        option.rect = DayHeaderRect(day);
        if (option.rect.intersects(dirty)) itemDelegate()->paint(&p, option, head);
        const int n = m->rowCount(head);
        const int firstY = DayTop[size_t(day)] + kHeaderHeight;
        const int firstRow = std::max(0, (top - firstY) / kCellHeight);
        for (int item = firstRow * nColumns; item < n; ++item) {
            option.rect = CellRect(day, item);
            if (option.rect.top() > dirty.bottom()) break;
            // Only cells that meet the dirty area reach the delegate, and painting a picture cell
            // is what requests its thumbnail, so a wider test here would load more pictures than
            // are seen.
            if (option.rect.intersects(dirty)) itemDelegate()->paint(&p, option, m->index(item, 0, head));
        }
    }
}
