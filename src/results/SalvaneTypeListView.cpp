/*
 * Draws the category list and turns clicks on its boxes into check requests to the model. Painting
 * and hit testing take the box position from the same geometry helper, so the two agree as long as
 * both go through it. The delegate keeps no state: it reads the check state, name and icon from
 * the model's roles on each call.
 */
#include "SalvaneTypeListView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

#include "SalvaneTypeListModel.h"
#include "app/AppImages.h"
#include "app/AppLook.h"

namespace {

constexpr int kRowHeight = 30;
constexpr int kBox = 16;
constexpr int kIndent = 20;  // a category row against a head

}  // namespace

SalvaneTypeListDelegate::SalvaneTypeListDelegate(QObject* parent) : BDTableRowView(parent) {}

QRect SalvaneTypeListDelegate::BoxRect(const QRect& row, bool head)
{
    // In a row starting at 0, a head's box is at x = 8 and a category's at x = 28; the height
    // difference is halved to centre it.
    const int x = row.left() + 8 + (head ? 0 : kIndent);
    return QRect(x, row.top() + (row.height() - kBox) / 2, kBox, kBox);
}

QRect SalvaneTypeListDelegate::IconRect(const QRect& row)
{
    return QRect(row.left() + 8 + kIndent + kBox + 4, row.top() + (row.height() - kBox) / 2, kBox, kBox);
}

QRect SalvaneTypeListDelegate::TextRect(const QRect& row, bool head)
{
    // QRect::right() is left + width - 1, so with a row starting at 0 a head's text begins at 23 +
    // 6 = 29 and a category's at 63 + 6 = 69.
    const int left = head ? BoxRect(row, true).right() + 6 : IconRect(row).right() + 6;
    return QRect(left, row.top(), row.right() - left - 4, row.height());
}

void SalvaneTypeListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    const QStyleOptionViewItem plain = paintSelection(painter, option);
    const bool head = index.data(SalvaneTypeListModel::IsHeadRole).toBool();
    const QRect row = plain.rect;

    QStyleOptionButton box;
    box.rect = BoxRect(row, head);
    box.state = QStyle::State_Enabled;
    if (!(plain.state & QStyle::State_Enabled)) box.state &= ~QStyle::State_Enabled;
    box.state |= index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    const QWidget* widget = plain.widget;
    // The option may carry no widget, in which case the application's style draws the box.
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);

    if (!head) {
        const QPixmap icon = AppPixmap(index.data(SalvaneTypeListModel::IconRole).toString(), QSize(kBox, kBox));
        // Without a picture the place stays empty; the text does not move, since its rectangle
        // never depends on the icon.
        if (!icon.isNull()) painter->drawPixmap(IconRect(row), icon);
    }
    QFont font = plain.font;
    font.setBold(head);
    painter->setFont(font);
    painter->setPen(plain.palette.color(plain.state & QStyle::State_Enabled ? QPalette::Active : QPalette::Disabled,
                                        QPalette::Text));
    const QRect text = TextRect(row, head);
    // Cutting in the middle keeps the end of the text, where the count stands in brackets. The
    // width is measured with the font set above, because bold heads need more room.
    painter->drawText(
        text, Qt::AlignVCenter | Qt::AlignLeft,
        QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, text.width()));
}

QSize SalvaneTypeListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = BDTableRowView::sizeHint(option, index);
    size.setHeight(qMax(size.height(), kRowHeight));
    return size;
}

bool SalvaneTypeListDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                          const QModelIndex& index)
{
    // Only the release is handled, so one click asks for one change; other events return false and
    // are left to the view.
    if (event->type() != QEvent::MouseButtonRelease || !(index.flags() & Qt::ItemIsUserCheckable)) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const bool head = index.data(SalvaneTypeListModel::IsHeadRole).toBool();
    if (mouse->button() != Qt::LeftButton ||
        !BoxRect(option.rect, head).adjusted(-3, -3, 3, 3).contains(mouse->position().toPoint())) {
        return false;
    }
    const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // Asks for the opposite of the present state; the model passes it on as a signal.
    return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

SalvaneTypeListView::SalvaneTypeListView(QWidget* parent) : QListView(parent)
{
    setItemDelegate(new SalvaneTypeListDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    // No text editor opens, yet the boxes still work: the view offers mouse events to editorEvent
    // regardless of the edit triggers.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view may measure one row and use its size for the rest, so sizeHint has to give heads
    // and categories the same height.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
}
