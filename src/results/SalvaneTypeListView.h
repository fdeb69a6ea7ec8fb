#pragma once
// The category list's look: a head row shows its box and its name in bold; a category row is
// indented, with its box, its picture and its name with the count. The box is the row's check box:
// a click on it sets the row's check state in the model (which hands it to the results page).

#include <QListView>
#include <QRect>

#include "app/BDTableRowView.h"

class SalvaneTypeListDelegate : public BDTableRowView {
    Q_OBJECT

public:
    explicit SalvaneTypeListDelegate(QObject* parent = nullptr);

    // Where the box, the picture and the text of a row lie within the row's rectangle.
    static QRect BoxRect(const QRect& row, bool head);
    static QRect IconRect(const QRect& row);
    static QRect TextRect(const QRect& row, bool head);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

class SalvaneTypeListView : public QListView {
    Q_OBJECT

public:
    explicit SalvaneTypeListView(QWidget* parent = nullptr);
};
