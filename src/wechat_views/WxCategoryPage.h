#pragma once
// What the two WeChat pages (NSSalvaneWXAddressBookView.h, NSSalvaneWXChatRecordView.h) share: one
// own WeChat account on show at a time, picked in the account chooser that shows its avatar; the
// status text; the count of the delivery; the deleted-only filter; the results page's search key
// and the page's own name search field; and the selection of the page's items (contacts or
// conversations, numbered by their place in the delivery), kept in the order they were ticked,
// which is the order they are saved in. Each page keeps its own lists and fills these in; the frame
// of its widget (WxPageFrame.h) works the chooser, the select-all box and the search field of
// either page through this class.

#include <QString>
#include <QStringList>

#include "WxTickOrder.h"
#include "results/NSSalvaneCategoryPage.h"

class WxCategoryPage : public NSSalvaneCategoryPage {
    Q_OBJECT

public:
    using NSSalvaneCategoryPage::NSSalvaneCategoryPage;

    // ---- the contract -----------------------------------------------------------------------
    // The loading look: every record dropped (ClearData), the filter and both searches ended.
    void StartUpdateUI() override;
    QString StatusText() const override { return Status; }
    unsigned long RecordCount() const override { return AllSelectNum; }
    bool GetShowDeleteFile() const override { return ShowDeleteFile; }
    QString GetSearchKey() const override { return Key; }
    bool isSelectData() const override { return Ticks.Count() > 0; }
    void ClearSelect() override;

    // ---- accounts -----------------------------------------------------------------------------
    // The entries of the account chooser, one per own account in delivery order: the account's
    // name, or its WeChat ID where it has none.
    virtual QStringList AccountNames() const = 0;
    // The account on show (an index of AccountNames(); -1 when none), and its avatar's address.
    int CurrentAccount() const { return nAccount; }
    virtual QString AccountHeadImageUrl() const = 0;
    // The account chooser: another account comes on show; an index out of range changes nothing.
    virtual void SelectAccountEvent(int index) = 0;

    // ---- the page's own search field ------------------------------------------------------------
    virtual void SearchKeyFGP(const QString& text) = 0;
    QString NameSearchText() const { return NameKey; }
    bool IsSearching() const { return isSearchKey; }

    // ---- selection ---------------------------------------------------------------------------
    bool IsSelected(int item) const { return Ticks.IsTicked(item); }
    int SelectedCount() const { return Ticks.Count(); }

signals:
    // The account chooser's entries changed (a delivery, ClearData).
    void AccountsReset();
    // Ticks changed.
    void TicksChanged();

protected:
    // What ClearData drops of this class: the selection, the count,
    // the account on show, the name search and the status; with `filtersToo`, also the deleted-only
    // filter and the results page's search, which the contacts page keeps.
    void ForgetLoad(bool filtersToo);
    // After a selection the person made on the page: ticks repainted, the look followed, and
    // ViewisAllSelect reported (true when every item of the delivery is ticked).
    void ReportSelection();

    QString Status;
    unsigned long AllSelectNum = 0;  // the count reported for the delivery
    bool ShowDeleteFile = false;
    bool isSearchKey = false;  // a search decides what is shown
    QString Key;               // the results page's search, lower case
    QString NameKey;           // the page's own field
    int nAccount = -1;
    WxTickOrder Ticks;
};
