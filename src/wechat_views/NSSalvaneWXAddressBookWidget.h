#pragma once
// The widget of the WeChat contacts page (NSSalvaneWXAddressBookView.h): the account chooser with
// the account's avatar, the page's own name search and its select-all box above an outline of the
// account's groups (each with its tick), the table of one group's contacts (tick, avatar, name) and
// the pane with one contact in full. The page's status text ("ScanLoading", "ScanNotData") stands
// in place of all of it while there is one. Avatars come from the network fetcher
// (NetImageFetcher.h); until one arrives, and when it cannot, the default picture shows.

#include <QAbstractItemModel>

#include "WxPageFrame.h"
#include "WxTickTableModel.h"

class NSSalvaneWXAddressBookView;
class QLabel;
class QTableView;
class QTreeView;

// The outline: the account's top groups, the group-chat group's rooms under it.
class WxGroupTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit WxGroupTreeModel(NSSalvaneWXAddressBookView& page, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The group number (NSSalvaneWXAddressBookView::Groups) of an index; -1 for none.
    int GroupOf(const QModelIndex& index) const;

private:
    void TicksChanged();

    NSSalvaneWXAddressBookView& Page;
};

// The contacts of the group on show: tick, avatar and name.
class WxContactTableModel : public WxTickTableModel {
    Q_OBJECT

public:
    explicit WxContactTableModel(NSSalvaneWXAddressBookView& page, QObject* parent = nullptr);

protected:
    const std::vector<int>& Items() const override;
    QVariant ItemData(int contact, int column, int role) const override;
    void SetTicked(int contact, bool on) override;

private:
    void ImageReady(const QString& address);

    NSSalvaneWXAddressBookView& Page;
};

class NSSalvaneWXAddressBookWidget : public WxPageWidget {
    Q_OBJECT

public:
    explicit NSSalvaneWXAddressBookWidget(NSSalvaneWXAddressBookView& page, QWidget* parent = nullptr);

    QTreeView* Outline() const { return pOutline; }
    QTableView* ContactTable() const { return pTable; }
    QWidget* InfoPane() const { return pInfo; }
    // The texts of the info pane: name line, then name, WeChat ID, region, phone, signature.
    QStringList InfoTexts() const;

private:
    void ShowInfo();
    void ImageReady(const QString& address);

    NSSalvaneWXAddressBookView& Page;
    WxGroupTreeModel* pOutlineModel = nullptr;
    WxContactTableModel* pTableModel = nullptr;
    QTreeView* pOutline = nullptr;
    QTableView* pTable = nullptr;
    QWidget* pInfo = nullptr;
    QLabel* pHeadImage = nullptr;
    QLabel* pHeadName = nullptr;
    QList<QLabel*> pInfoLines;  // name, WeChat ID, region, phone, signature
};
