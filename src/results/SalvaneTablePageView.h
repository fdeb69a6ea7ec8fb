#pragma once
// A thin widget for a record page that shows its records in one table: the page's own select-all
// box above the table, and the page's status text ("ScanLoading", "ScanNotData") in place of the
// table while it has one. An optional notice line sits above everything.
//
// The widget keeps nothing of its own: it follows the page's LookChanged and the model's resets,
// and hands the box's clicks to the page.

#include <QWidget>

class QAbstractItemModel;
class QCheckBox;
class QLabel;
class QStackedWidget;
class QTableView;
class SalvaneListPage;

class SalvaneTablePageView : public QWidget {
    Q_OBJECT

public:
    // The model belongs to the caller (usually a child of the page).
    SalvaneTablePageView(SalvaneListPage& page, QAbstractItemModel* model, QWidget* parent = nullptr);

    void SetNotice(const QString& text);
    QTableView* Table() const { return pTable; }
    QCheckBox* AllSelectBox() const { return pBox; }
    QLabel* StatusLabel() const { return pStatus; }

private:
    void Follow();

    SalvaneListPage& Page;
    QLabel* pNotice = nullptr;
    QCheckBox* pBox = nullptr;
    QLabel* pStatus = nullptr;
    QTableView* pTable = nullptr;
    QStackedWidget* pStack = nullptr;
};
