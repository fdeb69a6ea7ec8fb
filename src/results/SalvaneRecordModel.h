#pragma once
// The table model of a record page's shown list (SalvaneRecordPage.h): one row per shown record,
// column 0 carries the record's check box (the person ticks it to select the record), and every
// column's text comes from the page class through CellText. Records read from deleted data are
// drawn in red. The model resets with the page's shown list and updates its check boxes with the
// page's selection, so a view never shows stale rows.
//
//   class SomeModel : public SalvaneRecordModel {
//   public:
//       explicit SomeModel(NSSalvaneSomeView& page)
//           : SalvaneRecordModel(page, {UiText(titleKey), UiText(addressKey)}), Page(page) {}
//       QString CellText(qsizetype row, int column) const override {
//           const NSSomeData& r = Page.ShownRecordAt(row);
//           return column == 0 ? r.Title : r.Address;
//       }
//       NSSalvaneSomeView& Page;
//   };

#include <QAbstractTableModel>
#include <QStringList>

#include <functional>

class SalvaneListPage;

class SalvaneRecordModel : public QAbstractTableModel {
    Q_OBJECT

public:
    SalvaneRecordModel(SalvaneListPage& page, QStringList headers, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

protected:
    // The text of a cell of a shown row.
    virtual QString CellText(qsizetype row, int column) const = 0;

    SalvaneListPage& ListPage;

private:
    QStringList Headers;
};

// A record model whose cell texts come from a function of the shown row and the column.
class SalvaneFunctionModel : public SalvaneRecordModel {
public:
    using CellFunction = std::function<QString(qsizetype row, int column)>;
    SalvaneFunctionModel(SalvaneListPage& page, QStringList headers, CellFunction cell, QObject* parent = nullptr)
        : SalvaneRecordModel(page, std::move(headers), parent), Cell(std::move(cell))
    {
    }

protected:
    QString CellText(qsizetype row, int column) const override { return Cell(row, column); }

private:
    CellFunction Cell;
};
