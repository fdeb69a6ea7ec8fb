#pragma once
// The selection look of every results list: a selected row is filled with a light blue (or with
// the colour a page sets) and its texts keep their own colours, instead of the desktop's
// highlight. An item delegate: set it on a table, list or tree view.
//
//   auto* rows = new BDTableRowView(view);      // owned by the view
//   view->setItemDelegate(rows);
//   rows->setColor(AppColor::White());          // e.g. message rows: selection shows white
//   rows->setColor(std::nullopt);               // back to the light blue
//
// Subclass it for cells that paint their own content: paintSelection() fills the selection and
// the base paint() draws the cell without the desktop's highlight.

#include <QColor>
#include <QStyledItemDelegate>

#include <optional>

class BDTableRowView : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit BDTableRowView(QObject* parent = nullptr);

    // The selection colour; none means the light selection blue.
    std::optional<QColor> color() const { return color_; }
    void setColor(std::optional<QColor> color) { color_ = color; }
    // The colour a selected row is filled with now.
    QColor selectionColor() const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    // Fills the cell's rectangle with the selection colour when the cell is selected; returns the
    // option with the selected state taken off, for drawing the content.
    QStyleOptionViewItem paintSelection(QPainter* painter, const QStyleOptionViewItem& option) const;

private:
    std::optional<QColor> color_;
};
