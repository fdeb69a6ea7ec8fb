#pragma once
// The WeChat contacts page (category 12): the contacts of every own WeChat account, one account on
// show at a time, in an outline of groups (friends, official accounts, group chats with one
// sub-group per chat room holding its members), a table of one group's contacts and a pane with
// one contact in full. Logic without widgets; CreateView makes its widget.
//
// Records are told apart by their place in the delivery: every contact and every chat-room member
// is a record of its own with a number (0 .. ContactCount-1) in delivery order (account by account,
// each top group's own contacts, then the members of its rooms). The selection holds those numbers,
// so a contact ticked in one view (all, deleted only, a search) is ticked in every view.
//
// The page shows one of three books of the same shape (account -> top groups -> rooms), built from
// the delivery: all contacts; the deleted ones only (a group or room without a deleted contact is
// left out, every account stays); the search result (the contacts that match, from the deleted-only
// book while that filter is on). Two searches share the result: the results page's (WeChat ID,
// signature, phone or name) and the page's own field (name only); emptying one hands over to the
// other, emptying both ends the search.
//
// Counts and reports:
//   UpdateSalvaneFileNum(12, n)  once per delivery; n counts each friend and official account once
//                                and each chat room once (not its members).
//   ViewisAllSelect(12, all)     after each selection the person makes on the page; `all` is true
//                                when every contact record of the delivery (room members included)
//                                is selected.
//
// Saving writes one CSV file per own account, "<WXAddressBook>(<account>)", with the selected
// contacts of that account in the order they were ticked.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include "WxCategoryPage.h"
#include "bridge/WxRecordObjects.h"

class NSSalvaneWXAddressBookView : public WxCategoryPage {
    Q_OBJECT

public:
    // A group as a book shows it: the group (its number in Groups()), the contacts it shows (numbers)
    // and, for the group-chat group, its rooms.
    struct ViewGroup {
        int Group = -1;
        std::vector<int> Contacts;
        std::vector<ViewGroup> Rooms;
    };
    struct ViewAccount {
        int Account = -1;  // index into Accounts()
        std::vector<ViewGroup> Groups;
    };
    using ViewBook = std::vector<ViewAccount>;  // one entry per account, in delivery order

    struct GroupEntry {
        const NSWXAddressBookData* Data = nullptr;
        int Account = -1;
        int Parent = -1;  // the top group of a room; -1 for a top group
    };
    struct ContactEntry {
        const NSAddressBookInfo* Data = nullptr;
        int Account = -1;
        int Group = -1;  // its group or room
    };

    explicit NSSalvaneWXAddressBookView(QObject* parent = nullptr);
    ~NSSalvaneWXAddressBookView() override;

    // ---- the contract (the rest is WxCategoryPage's) ------------------------------------------
    void AddSalvaneFile(const SalvaneDelivery& delivery) override;
    void ClearData() override;
    // Entries of the book on show, counted as RecordCount counts them.
    unsigned long ShownCount() const override;
    void SetShowDeleteFile(bool show) override;
    // The results page's search (WeChat ID, signature, phone, name).
    void SearchKey(const QString& text) override;
    // The category's box on the results page: every contact, whatever the page shows.
    void AllSelect() override;
    // The page's box: every contact of the account on show (in the book on show) is selected.
    bool AllSelectButtonState() const override;
    void AllSelectButtonEvent(bool on) override;
    SalvaneSaveJob SaveSelection() const override;
    QWidget* CreateView(QWidget* parent) override;

    // ---- the page's own search field (names only) ---------------------------------------------
    void SearchKeyFGP(const QString& text) override;

    // ---- what the widget shows ---------------------------------------------------------------
    const std::vector<NSWXAccountAddressBook>& Accounts() const { return AccountList; }
    const std::vector<GroupEntry>& Groups() const { return GroupList; }
    const std::vector<ContactEntry>& Contacts() const { return ContactList; }
    const NSAddressBookInfo& Contact(int contact) const { return *ContactList[size_t(contact)].Data; }
    const NSWXAddressBookData& Group(int group) const { return *GroupList[size_t(group)].Data; }
    // The book on show.
    const ViewBook& CurrentBook() const;
    // The groups of the account on show (CurrentAccount, an index of Accounts()) in the book on show.
    const std::vector<ViewGroup>& OutlineGroups() const;
    // The account chooser.
    QStringList AccountNames() const override;
    void SelectAccountEvent(int index) override;
    QString AccountHeadImageUrl() const override;
    // The group whose contacts the table shows (a number of Groups(), -1 when none), and its rows.
    int TableGroup() const { return nTableGroup; }
    const std::vector<int>& TableContacts() const { return TableRows; }
    // A click on a group: a group with contacts of its own (or a room) fills the table; the
    // group-chat group, which holds only rooms, changes nothing.
    void SelectOutlineViewCell(int group);
    // The contact in the info pane (-1 when none); a click on a table row.
    int InfoContact() const { return nInfo; }
    void SelectWXInfo(int row);

    // ---- selection (IsSelected: a contact's tick) ------------------------------------------------
    // The tick of a group of the book on show: on when it shows contacts of its own and all are
    // selected; else on when it shows rooms, every room shows members and all are selected.
    bool GroupTick(const ViewGroup& group) const;
    // The person ticks a contact / a group (its own contacts and its rooms' members as shown).
    void BookInfoSelect(int contact);
    void BookInfoRemove(int contact);
    void AddressBookSelect(const ViewGroup& group);
    void AddressBookRemove(const ViewGroup& group);
    // The view group of a group number in the outline on show; null when not shown.
    const ViewGroup* FindOutlineGroup(int group) const;

signals:
    // The outline, the table and the info pane must be read again.
    void OutlineReset();
    void TableReset();
    void InfoChanged();

private:
    void Build(const NSWXAddressBook& book);
    ViewBook Filter(const ViewBook& source, const std::function<bool(int contact)>& keep) const;
    void RunSearch(const std::function<bool(int contact)>& match);
    void EndSearch();
    void ShowAccount(int account, bool keepTableGroup);
    void ShowTableGroup(int group);
    void SetSelected(int contact, bool on);
    void CollectGroup(const ViewGroup& group, std::vector<int>& out) const;
    bool MatchesKey(int contact, const QString& key) const;
    bool MatchesName(int contact, const QString& key) const;

    std::vector<NSWXAccountAddressBook> AccountList;
    std::vector<GroupEntry> GroupList;
    std::vector<ContactEntry> ContactList;
    ViewBook AllBook;
    ViewBook DeletedBook;
    ViewBook SearchBook;
    int nTableGroup = -1;
    std::vector<int> TableRows;
    int nInfo = -1;
};

// The CSV line of a contact: name, WeChat ID, region, phone, signature, state, avatar address, each
// text as recovered.
QStringList WxContactCsvFields(const NSAddressBookInfo& contact);
