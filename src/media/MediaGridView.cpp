#include "MediaGridView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>

#include "MediaDayModel.h"
#include "MediaImage.h"

namespace {

const QColor kHeaderPill(0xE3, 0xEF, 0xFA);
const QColor kHeaderText(0x2B, 0x3A, 0x4A);
const QColor kBoxBorder(0xD6, 0xD9, 0xDE);
const QColor kBoxFill(0xF2, 0xF3, 0xF5);
const QColor kVideoFill(0x3A, 0x3F, 0x47);

void DrawCheck(QPainter* p, const QRect& box, bool checked, const QWidget* widget)
{
    QStyleOptionButton opt;
    opt.rect = box;
    opt.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, p, widget);
}

void DrawPlayButton(QPainter* p, const QPointF& centre, qreal radius, const QColor& ring)
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(255, 255, 255, 230));
    p->drawEllipse(centre, radius, radius);
    p->setBrush(ring);
    QPainterPath triangle;
    const qreal s = radius * 0.45;
    triangle.moveTo(centre.x() - s * 0.7, centre.y() - s);
    triangle.lineTo(centre.x() + s * 1.1, centre.y());
    triangle.lineTo(centre.x() - s * 0.7, centre.y() + s);
    triangle.closeSubpath();
    p->drawPath(triangle);
    p->restore();
}

void DrawPlaceholder(QPainter* p, const QRect& box)
{
    // A simple picture sign: a frame with a hill and a sun.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF sign(box.center().x() - 22, box.center().y() - 16, 44, 32);
    p->setPen(QPen(QColor(0xB5, 0xBB, 0xC4), 2));
    p->setBrush(Qt::NoBrush);
    p->drawRoundedRect(sign, 4, 4);
    QPainterPath hill;
    hill.moveTo(sign.left() + 4, sign.bottom() - 4);
    hill.lineTo(sign.left() + 18, sign.top() + 14);
    hill.lineTo(sign.left() + 28, sign.bottom() - 10);
    hill.lineTo(sign.left() + 33, sign.bottom() - 14);
    hill.lineTo(sign.right() - 4, sign.bottom() - 4);
    p->drawPath(hill);
    p->drawEllipse(QPointF(sign.right() - 11, sign.top() + 10), 4, 4);
    p->restore();
}

void DrawNote(QPainter* p, const QRect& box)
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(0x4A, 0x90, 0xD9));
    const QPointF c(box.center().x(), box.top() + 44);
    p->drawEllipse(QPointF(c.x() - 8, c.y() + 14), 8, 6);
    p->drawRect(QRectF(c.x() - 1, c.y() - 18, 3, 32));
    QPainterPath flag;
    flag.moveTo(c.x() + 2, c.y() - 18);
    flag.cubicTo(c.x() + 16, c.y() - 12, c.x() + 16, c.y() - 4, c.x() + 10, c.y() + 2);
    flag.cubicTo(c.x() + 12, c.y() - 6, c.x() + 8, c.y() - 10, c.x() + 2, c.y() - 10);
    p->drawPath(flag);
    p->restore();
}

}  // namespace

// ---- delegate ---------------------------------------------------------------------------------

QRect MediaItemDelegate::BoxRect(const QRect& cell)
{
    return QRect(cell.x() + (cell.width() - kThumbnailBox.width()) / 2, cell.y() + 6, kThumbnailBox.width(),
                 kThumbnailBox.height());
}

QRect MediaItemDelegate::CheckRect(const QRect& cell)
{
    const QRect box = BoxRect(cell);
    return QRect(cell.x() + 4, box.bottom() + 6, cell.width() - 8, 22);
}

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
    const QFontMetrics fm(font);
    const QRect indicator(check.x(), check.center().y() - 8, 16, 16);
    // The header's title picture: a soft pill behind the day's text.
    const QRect pill(indicator.right() + 8, check.center().y() - 11, fm.horizontalAdvance(text) + 24, 22);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(kHeaderPill);
    p->drawRoundedRect(pill, 11, 11);
    p->restore();
    DrawCheck(p, indicator, index.data(Qt::CheckStateRole).toInt() == Qt::Checked, option.widget);
    p->save();
    p->setFont(font);
    p->setPen(kHeaderText);
    p->drawText(pill.adjusted(12, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
    p->restore();
}

void MediaItemDelegate::PaintCell(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const MediaDayModel*>(index.model());
    if (!model) return;
    const QRect box = BoxRect(option.rect);
    p->save();
    switch (model->Kind()) {
    case MediaItemKind::Photo: {
        p->fillRect(box, kBoxFill);
        const QImage thumb = model->Thumbnail(index);
        if (!thumb.isNull()) {
            const QSize size = thumb.size().scaled(box.size(), Qt::KeepAspectRatio);
            const QRect target(box.x() + (box.width() - size.width()) / 2, box.y() + (box.height() - size.height()) / 2,
                               size.width(), size.height());
            p->setRenderHint(QPainter::SmoothPixmapTransform);
            p->drawImage(target, thumb);
        } else {
            DrawPlaceholder(p, box);
        }
        break;
    }
    case MediaItemKind::Video:
        p->fillRect(box, kVideoFill);
        DrawPlayButton(p, QPointF(box.center()) + QPointF(0.5, 0.5), 22, kVideoFill);
        break;
    case MediaItemKind::Music:
        p->fillRect(box, kBoxFill);
        DrawNote(p, box);
        DrawPlayButton(p, QPointF(box.center().x() + 0.5, box.bottom() - 28), 18, QColor(0x4A, 0x90, 0xD9));
        break;
    }
    p->setPen(kBoxBorder);
    p->drawRect(box.adjusted(0, 0, -1, -1));
    p->restore();

    const QRect line = CheckRect(option.rect);
    const QRect indicator(line.x(), line.center().y() - 8, 16, 16);
    DrawCheck(p, indicator, index.data(Qt::CheckStateRole).toInt() == Qt::Checked, option.widget);
    const QRect textRect = line.adjusted(22, 0, 0, 0);
    const QString text = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle,
                                                       textRect.width());
    p->save();
    p->setPen(option.palette.color(QPalette::Text));
    p->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text);
    p->restore();
}

bool MediaItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const QPoint at = mouse->position().toPoint();
    const bool day = MediaDayModel::IsDay(index);
    const QRect check = day ? HeaderCheckRect(option.rect) : CheckRect(option.rect);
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
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerPixel);
    setMouseTracking(false);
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

void MediaGridView::Relayout()
{
    const int width = std::max(0, viewport()->width() - 2 * kMargin);
    nColumns = std::max(1, width / kCellWidth);
    DayTop.clear();
    int y = 0;
    if (QAbstractItemModel* m = model()) {
        const int days = m->rowCount();
        DayTop.reserve(size_t(days) + 1);
        for (int d = 0; d < days; ++d) {
            DayTop.push_back(y);
            const int n = m->rowCount(m->index(d, 0));
            const int rows = (n + nColumns - 1) / nColumns;
            y += kHeaderHeight + rows * kCellHeight + 8;
        }
    }
    DayTop.push_back(y);
    nContentHeight = y;
    updateGeometries();
    viewport()->update();
}

void MediaGridView::updateGeometries()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(40);
    bar->setPageStep(std::max(1, viewport()->height()));
    bar->setRange(0, std::max(0, nContentHeight - viewport()->height()));
    QAbstractItemView::updateGeometries();
}

int MediaGridView::verticalOffset() const { return verticalScrollBar()->value(); }

void MediaGridView::scrollContentsBy(int, int dy)
{
    viewport()->scroll(0, dy);
}

void MediaGridView::resizeEvent(QResizeEvent* event)
{
    QAbstractItemView::resizeEvent(event);
    const int width = std::max(0, viewport()->width() - 2 * kMargin);
    if (std::max(1, width / kCellWidth) != nColumns) {
        Relayout();
    } else {
        updateGeometries();
    }
}

void MediaGridView::reset()
{
    QAbstractItemView::reset();
    verticalScrollBar()->setValue(0);
    Relayout();
}

void MediaGridView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    Relayout();
}

void MediaGridView::dataChanged(const QModelIndex&, const QModelIndex&, const QList<int>&)
{
    viewport()->update();
}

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
    if (point.x() < kMargin || col >= nColumns) return QModelIndex();
    const int item = ((inDay - kHeaderHeight) / kCellHeight) * nColumns + col;
    return item < m->rowCount(head) ? m->index(item, 0, head) : QModelIndex();
}

void MediaGridView::scrollTo(const QModelIndex& index, ScrollHint)
{
    const QRect r = visualRect(index);
    if (!r.isValid()) return;
    QScrollBar* bar = verticalScrollBar();
    if (r.top() < 0) {
        bar->setValue(bar->value() + r.top());
    } else if (r.bottom() > viewport()->height()) {
        bar->setValue(bar->value() + r.bottom() - viewport()->height() + 1);
    }
}

QModelIndex MediaGridView::moveCursor(CursorAction, Qt::KeyboardModifiers) { return currentIndex(); }

QModelIndexList MediaGridView::VisibleFiles() const
{
    QModelIndexList out;
    QAbstractItemModel* m = model();
    if (!m) return out;
    const int top = verticalOffset();
    const int bottom = top + viewport()->height();
    for (int day = std::max(0, DayAt(top)); day >= 0 && day < int(DayTop.size()) - 1 && DayTop[size_t(day)] < bottom;
         ++day) {
        const QModelIndex head = m->index(day, 0);
        const int n = m->rowCount(head);
        const int firstY = DayTop[size_t(day)] + kHeaderHeight;
        const int firstRow = std::max(0, (top - firstY) / kCellHeight);
        for (int item = firstRow * nColumns; item < n; ++item) {
            const QRect r = CellRect(day, item);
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
            if (option.rect.intersects(dirty)) itemDelegate()->paint(&p, option, m->index(item, 0, head));
        }
    }
}
