/*
 * Draws a view's cells in two steps: paintSelection fills a selected cell, then Qt's base delegate
 * draws the content from a copy of the option with the selected and focus flags cleared. The fill
 * has to come first, or it would cover the content.
 */
#include "BDTableRowView.h"

#include "AppLook.h"

#include <QPainter>

BDTableRowView::BDTableRowView(QObject* parent) : QStyledItemDelegate(parent) {}

QColor BDTableRowView::selectionColor() const
{
    // A colour that is set but invalid falls back to the blue as well.
    return color_ && color_->isValid() ? *color_ : AppColor::SelectionBlue();
}

QStyleOptionViewItem BDTableRowView::paintSelection(QPainter* painter, const QStyleOptionViewItem& option) const
{
    QStyleOptionViewItem plain(option);
    if (option.state & QStyle::State_Selected) {
        painter->fillRect(option.rect, selectionColor());
        plain.state &= ~QStyle::State_Selected;
    }
    // The focus frame of the current cell is not drawn: the fill shows the selection.
    plain.state &= ~QStyle::State_HasFocus;
    return plain;
}

void BDTableRowView::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QStyleOptionViewItem plain = paintSelection(painter, option);
    QStyledItemDelegate::paint(painter, plain, index);
}
