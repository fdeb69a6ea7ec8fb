#pragma once
// The category list of the results page: the categories chosen for the scan in three groups,
// each under its head row (101 personal data, 102 photos and media, 103 app data), a row per
// chosen category in the group's order. Each row keeps its check state and, once its page has
// loaded, its record count, so a reset or a repaint never loses them.
//
// The rows are also the order in which a save walks the categories.
//
// Check boxes: the person's click on a row's box is not applied here; the model sends
// UserChecked(type, on) and the results page applies the whole change (SetChecked and
// CheckSelectState here, AllSelect / ClearSelect on the pages).

#include <QAbstractListModel>
#include <QString>

#include <array>
#include <optional>
#include <vector>

struct NSSelectSalvaneTypeListData {
    bool isTypeHead = false;
    QString TypeIcon;  // picture name; "" for heads
    QString TypeName;  // the shown name
    long Type = 0;     // category 0..16, or 101..103 for heads
    bool Checked = false;
    std::optional<unsigned long> Count;  // the page's count once it has loaded
};

class SalvaneTypeListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        TypeRole = Qt::UserRole + 1,  // long
        IsHeadRole,                   // bool
        IconRole,                     // QString picture name
        NameRole,                     // QString name without count
        CountTextRole,                // QString count text; "" before the page has loaded
    };

    explicit SalvaneTypeListModel(QObject* parent = nullptr);

    // The count as the list shows it: "0".."10000", above that the number of ten-thousands, the
    // "Title" text "NumUnit" and "+" (10001 -> "1万+").
    static QString CountText(unsigned long count);

    // Rows for a selection (slots 0..16 on or off), replacing the rows held; every box off, no
    // counts.
    void LoadSalvaneTypeList(const std::array<bool, 17>& selection);
    void ClearData();

    const std::vector<NSSelectSalvaneTypeListData>& Rows() const { return Data; }
    // The row of a type, -1 when none.
    int RowOf(long type) const;

    // The count of a category, shown after its name.
    void SetTypeNum(long type, unsigned long count);
    // Sets the boxes of every row of the type.
    void SetChecked(long type, bool on);
    bool IsChecked(long type) const;
    // The boxes of a group head and the rows of its group follow each other (head on: every row
    // on; a row on: the head on when every row of its group is on; off the same way).
    void CheckSelectState(long type, bool on);
    // Whether every head row is on (true with no heads).
    bool AllHeadsChecked() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The person set a row's box.
    void UserChecked(long type, bool on);

private:
    void ChangedRow(int row, const QList<int>& roles);

    std::vector<NSSelectSalvaneTypeListData> Data;
};
