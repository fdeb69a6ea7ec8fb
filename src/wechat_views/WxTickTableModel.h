#pragma once
// A table of a WeChat page's items (contacts or conversations, numbered as the page numbers them)
// with a tick in its first column that selects the item. The page's own model gives the rows, their
// texts and what a tick does; the rows are read again when the page's accounts change and the ticks
// repainted when the selection changes.

#include <QAbstractTableModel>

#include <vector>

class WxCategoryPage;

class WxTickTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The rows read again.
    void Reset();

protected:
    // headerKeys: the "UI" text keys of the column titles, one per column.
    WxTickTableModel(WxCategoryPage& page, std::vector<const char*> headerKeys, QObject* parent);

    // The items shown, one per row, in row order.
    virtual const std::vector<int>& Items() const = 0;
    // What a cell of an item shows (the tick is this class's).
    virtual QVariant ItemData(int item, int column, int role) const = 0;
    // The person ticks or unticks an item.
    virtual void SetTicked(int item, bool on) = 0;

private:
    // The item of a row; -1 for none.
    int ItemAt(const QModelIndex& index) const;

    WxCategoryPage& Page;
    std::vector<const char*> HeaderKeys;
};
