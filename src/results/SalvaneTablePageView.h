#pragma once
// A thin widget for a record page that shows its records in one table: the page's own select-all
// box above the table, and the page's status text ("ScanLoading", "ScanNotData") in place of the
// table while it has one. An optional notice line sits above everything, and an optional side pane
// (the details of the clicked record) to the right of the table.
//
// The widget keeps nothing of its own: it follows the page's LookChanged and the model's resets,
// hands the box's clicks to the page, and tells the page which row was clicked (SelectShowInfo).

#include <QWidget>

#include <initializer_list>

class QAbstractItemModel;
class QCheckBox;
class QHBoxLayout;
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
    // The select-all box's text (the "ui" text "AllSelectBt" by default).
    void SetBoxText(const QString& text);
    // Puts a pane to the right of the table (the widget takes it); a stretch above 0 lets it take
    // the room the table does not need.
    void SetSidePane(QWidget* pane, int stretch = 0);
    // Column widths in order (0 leaves a column as it is); the last column takes the rest.
    void SetColumnWidths(std::initializer_list<int> widths);
    // The column takes the room the others leave (instead of the last one).
    void StretchColumn(int column);
    // The column is as wide as the widest of these texts and its header, so they are never cut.
    void FitColumn(int column, const QStringList& samples);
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
    QWidget* pContent = nullptr;
    QHBoxLayout* pContentLayout = nullptr;
    QStackedWidget* pStack = nullptr;
};
