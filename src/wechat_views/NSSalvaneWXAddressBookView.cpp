/*
 * Keeps the contacts of one load in numbered lists and shows them through three books of those
 * numbers: all contacts, the deleted ones and the hits of a search. AddSalvaneFile empties the
 * page and has Build number the records; ShowAccount, ShowTableGroup and SelectWXInfo then narrow
 * the current book down to an account, the rows of a group and one contact. Changing the filter or
 * a search leads back through ShowAccount, so outline, table and details follow together. Ticks
 * belong to contact numbers and not to a book, so they outlast filtering, and SaveSelection turns
 * them into one CSV file per account.
 */
#include "NSSalvaneWXAddressBookView.h"

#include <algorithm>
#include <memory>
#include <map>

#include "app/NSLanguageText.h"
#include "results/CsvFile.h"
#include "results/SalvaneCategory.h"
#include "results/SalvanePageFactory.h"
#include "results/SaveTarget.h"

namespace {

bool Contains(const QString& field, const QString& lowerKey)
{
    return !field.isEmpty() && field.contains(lowerKey, Qt::CaseInsensitive);
}

}  // namespace

QStringList WxContactCsvFields(const NSAddressBookInfo& c)
{
    // The order of the fields is the order of the columns, so it has to agree with the header line
    // that SaveSelection fetches.
    return {c.Name, c.WxId, c.Address, c.Phone, c.Signature, CsvDeleteMark(c.bDelete), c.URLImage};
}

NSSalvaneWXAddressBookView::NSSalvaneWXAddressBookView(QObject* parent)
    : WxCategoryPage(salvane::kWXAddressBook, parent)
{
}

NSSalvaneWXAddressBookView::~NSSalvaneWXAddressBookView() = default;

// ---- loading --------------------------------------------------------------------------------------

void NSSalvaneWXAddressBookView::ClearData()
{
    // GroupList and ContactList point into AccountList, and the books and TableRows hold positions
    // in those two, so all of them are emptied together. The signals come last, so that a listener
    // reading the page back finds no stale number.
    AccountList.clear();
    GroupList.clear();
    ContactList.clear();
    AllBook.clear();
    DeletedBook.clear();
    SearchBook.clear();
    ForgetLoad(false);  // the filter and the results page's search stay as they are
    nTableGroup = -1;
    TableRows.clear();
    nInfo = -1;
    emit AccountsReset();
    emit OutlineReset();
    emit TableReset();
    emit InfoChanged();
    emit LookChanged();
}

// Expects empty lists, as ClearData leaves them, because a record's number is the size of its list
// just before it is added. If the first group has two contacts and the second only a room of three
// members, the groups are 0 and 1, the room is group 2 and its members are contacts 2 to 4.
void NSSalvaneWXAddressBookView::Build(const NSWXAddressBook& book)
{
    AccountList.reserve(size_t(book.size()));
    for (auto it = book.constBegin(); it != book.constEnd(); ++it) AccountList.push_back(it.value());
    // Every record's place; the lists are not changed again, so pointers into them stay valid.
    for (int a = 0; a < int(AccountList.size()); ++a) {
        const NSWXAccountAddressBook& account = AccountList[size_t(a)];
        ViewAccount view{a, {}};
        for (const NSWXAddressBookData& group : account.Groups) {
            ViewGroup top;
            top.Group = int(GroupList.size());
            // The -1 marks a top group; a room is stored with the number of the group it belongs
            // to.
            GroupList.push_back({&group, a, -1});
            for (const NSAddressBookInfo& c : group.AddressBook) {
                top.Contacts.push_back(int(ContactList.size()));
                ContactList.push_back({&c, a, top.Group});
            }
            for (const NSWXAddressBookData& room : group.NextObj) {
                ViewGroup sub;
                sub.Group = int(GroupList.size());
                GroupList.push_back({&room, a, top.Group});
                for (const NSAddressBookInfo& c : room.AddressBook) {
                    sub.Contacts.push_back(int(ContactList.size()));
                    ContactList.push_back({&c, a, sub.Group});
                }
                top.Rooms.push_back(std::move(sub));
            }
            // A room counts as one here, however many members it has: a group with no contacts of
            // its own and two rooms of five members adds 2. ShownCount counts the same way,
            // whereas ticks are kept for each member.
            AllSelectNum += static_cast<unsigned long>(group.AddressBook.size() + qsizetype(group.NextObj.size()));
            view.Groups.push_back(std::move(top));
        }
        AllBook.push_back(std::move(view));
    }
    // Has to follow the loops, since the ticks are sized by the finished ContactList.
    Ticks.Reset(ContactList.size());
    DeletedBook = Filter(AllBook, [this](int c) { return Contact(c).bDelete; });
}

void NSSalvaneWXAddressBookView::AddSalvaneFile(const SalvaneDelivery& delivery)
{
    ClearData();
    // A delivery of another kind, or one without a book, leaves the page empty, and the status
    // text below then says so.
    if (const auto* value = std::get_if<std::optional<NSWXAddressBook>>(&delivery); value && *value) Build(**value);
    // Filter and search are switched off before ShowAccount, which reads CurrentBook: with
    // isSearchKey still set it would look into the emptied SearchBook and find no account.
    ShowDeleteFile = false;
    isSearchKey = false;
    Key.clear();
    Status = ContactList.empty() && GroupList.empty() ? NSLanguageText::TitleText("ScanNotData") : QString();
    emit AccountsReset();
    ShowAccount(AccountList.empty() ? -1 : 0, false);
    if (delegate()) delegate()->UpdateSalvaneFileNum(Category(), AllSelectNum);
    emit LookChanged();
}

// ---- books ----------------------------------------------------------------------------------------

NSSalvaneWXAddressBookView::ViewBook NSSalvaneWXAddressBookView::Filter(const ViewBook& source,
                                                                        const std::function<bool(int)>& keep) const
{
    // The result keeps the numbers and the order of the source. A room without a kept contact is
    // dropped, and so is a group left with neither contacts nor rooms.
    ViewBook out;
    out.reserve(source.size());
    for (const ViewAccount& account : source) {
        ViewAccount a{account.Account, {}};
        for (const ViewGroup& group : account.Groups) {
            ViewGroup g;
            g.Group = group.Group;
            for (int c : group.Contacts)
                if (keep(c)) g.Contacts.push_back(c);
            for (const ViewGroup& room : group.Rooms) {
                ViewGroup r;
                r.Group = room.Group;
                for (int c : room.Contacts)
                    if (keep(c)) r.Contacts.push_back(c);
                if (!r.Contacts.empty()) g.Rooms.push_back(std::move(r));
            }
            if (!g.Contacts.empty() || !g.Rooms.empty()) a.Groups.push_back(std::move(g));
        }
        // Accounts are added even when nothing of them is left, so an account has the same index
        // in AllBook, DeletedBook and SearchBook, and nAccount stays right when the book changes.
        out.push_back(std::move(a));
    }
    return out;
}

const NSSalvaneWXAddressBookView::ViewBook& NSSalvaneWXAddressBookView::CurrentBook() const
{
    // A search comes first because SearchBook was already filtered from the base that
    // ShowDeleteFile selects.
    if (isSearchKey) return SearchBook;
    return ShowDeleteFile ? DeletedBook : AllBook;
}

unsigned long NSSalvaneWXAddressBookView::ShownCount() const
{
    unsigned long n = 0;
    for (const ViewAccount& a : CurrentBook())
        for (const ViewGroup& g : a.Groups) n += static_cast<unsigned long>(g.Contacts.size() + g.Rooms.size());
    return n;
}

const std::vector<NSSalvaneWXAddressBookView::ViewGroup>& NSSalvaneWXAddressBookView::OutlineGroups() const
{
    // Gives the reference something lasting to refer to when no account is shown.
    static const std::vector<ViewGroup> kNone;
    const ViewBook& book = CurrentBook();
    if (nAccount < 0 || size_t(nAccount) >= book.size()) return kNone;
    return book[size_t(nAccount)].Groups;
}

const NSSalvaneWXAddressBookView::ViewGroup* NSSalvaneWXAddressBookView::FindOutlineGroup(int group) const
{
    // Looks through both levels, groups and their rooms. The pointer leads into the current book,
    // so it must not be kept across a new search or load; the group number may be. Null means the
    // group is not in that book, for instance because the filter dropped it.
    for (const ViewGroup& g : OutlineGroups()) {
        if (g.Group == group) return &g;
        for (const ViewGroup& r : g.Rooms)
            if (r.Group == group) return &r;
    }
    return nullptr;
}

QStringList NSSalvaneWXAddressBookView::AccountNames() const
{
    QStringList names;
    // One name for each account in list order, so a position in the result can be passed to
    // SelectAccountEvent.
    for (const NSWXAccountAddressBook& a : AccountList) names << (a.Account.isEmpty() ? a.WxID : a.Account);
    return names;
}

QString NSSalvaneWXAddressBookView::AccountHeadImageUrl() const
{
    if (nAccount < 0 || size_t(nAccount) >= AccountList.size()) return {};
    return AccountList[size_t(nAccount)].HeadImageUrl;
}

// ---- showing ----------------------------------------------------------------------------------------

void NSSalvaneWXAddressBookView::ShowAccount(int account, bool keepTableGroup)
{
    // An index outside the current book becomes -1, for which OutlineGroups is empty; the table
    // and the details are then emptied as well.
    nAccount = (account >= 0 && size_t(account) < CurrentBook().size()) ? account : -1;
    emit OutlineReset();
    int group = -1;
    // The group shown before is kept only if the current book still has it under this account.
    // Otherwise the first group takes its place, and if that one holds rooms only, the table
    // starts empty.
    if (keepTableGroup && nTableGroup >= 0 && FindOutlineGroup(nTableGroup)) group = nTableGroup;
    if (group < 0 && !OutlineGroups().empty()) group = OutlineGroups().front().Group;
    ShowTableGroup(group);
}

void NSSalvaneWXAddressBookView::ShowTableGroup(int group)
{
    nTableGroup = group;
    TableRows.clear();
    if (const ViewGroup* g = group >= 0 ? FindOutlineGroup(group) : nullptr) TableRows = g->Contacts;
    // nInfo is a contact number and not a row, so a table showing contacts 7 and 9 starts with 7
    // as its contact in the details.
    nInfo = TableRows.empty() ? -1 : TableRows.front();
    emit TableReset();
    emit InfoChanged();
}

void NSSalvaneWXAddressBookView::SelectAccountEvent(int index)
{
    if (index < 0 || size_t(index) >= CurrentBook().size()) return;
    ShowAccount(index, false);
}

void NSSalvaneWXAddressBookView::SelectOutlineViewCell(int group)
{
    const ViewGroup* g = FindOutlineGroup(group);
    if (!g || g->Contacts.empty()) return;  // the group-chat group holds rooms only
    ShowTableGroup(group);
}

void NSSalvaneWXAddressBookView::SelectWXInfo(int row)
{
    nInfo = (row >= 0 && size_t(row) < TableRows.size()) ? TableRows[size_t(row)] : -1;
    emit InfoChanged();
}

// ---- filter and searches ------------------------------------------------------------------------

void NSSalvaneWXAddressBookView::SetShowDeleteFile(bool show)
{
    if (show == ShowDeleteFile) return;
    ShowDeleteFile = show;
    // While isSearchKey is set at least one of the two keys is not empty, so an empty Key means
    // that the search by name is the one running.
    if (isSearchKey) {
        // The search runs again on the new base.
        if (!Key.isEmpty()) SearchKey(Key);
        else SearchKeyFGP(NameKey);
    } else {
        ShowAccount(nAccount, true);
    }
    emit LookChanged();
}

bool NSSalvaneWXAddressBookView::MatchesKey(int contact, const QString& key) const
{
    // The results page's search looks at the id, the signature, the phone and the name, and one
    // match is enough. The page's own field goes by MatchesName alone.
    const NSAddressBookInfo& c = Contact(contact);
    return Contains(c.WxId, key) || Contains(c.Signature, key) || Contains(c.Phone, key) || Contains(c.Name, key);
}

bool NSSalvaneWXAddressBookView::MatchesName(int contact, const QString& key) const
{
    return Contains(Contact(contact).Name, key);
}

void NSSalvaneWXAddressBookView::RunSearch(const std::function<bool(int)>& match)
{
    isSearchKey = true;
    // Starts from the full or the deleted book and never from the previous hits, so shortening the
    // key brings contacts back. The old SearchBook is replaced here, which ends the life of
    // pointers FindOutlineGroup gave into it.
    SearchBook = Filter(ShowDeleteFile ? DeletedBook : AllBook, match);
    ShowAccount(nAccount, true);
}

void NSSalvaneWXAddressBookView::EndSearch()
{
    // Must come before ShowAccount, so that CurrentBook is the base book again. The table can keep
    // its group, because group numbers mean the same in every book.
    isSearchKey = false;
    SearchBook.clear();
    ShowAccount(nAccount, true);
}

void NSSalvaneWXAddressBookView::SearchKey(const QString& text)
{
    Key = text.toLower();
    if (!Key.isEmpty()) {
        const QString key = Key;
        // The lambda holds its own copy of the key, so the match does not depend on the member.
        RunSearch([this, key](int c) { return MatchesKey(c, key); });
    } else if (isSearchKey) {
        // SearchKey and SearchKeyFGP call each other only with a key that is not empty, so the
        // second call starts a search and cannot come back here. With Key "an" and NameKey "li",
        // clearing the first leaves the contacts whose name contains "li".
        if (!NameKey.isEmpty()) SearchKeyFGP(NameKey);  // the page's own field takes over
        else EndSearch();
    }
    emit LookChanged();
}

void NSSalvaneWXAddressBookView::SearchKeyFGP(const QString& text)
{
    NameKey = text;
    const QString key = text.toLower();
    if (!key.isEmpty()) {
        RunSearch([this, key](int c) { return MatchesName(c, key); });
    } else if (isSearchKey) {
        if (!Key.isEmpty()) SearchKey(Key);  // the results page's search takes over
        else EndSearch();
    }
    emit LookChanged();
}

// ---- selection ----------------------------------------------------------------------------------------

void NSSalvaneWXAddressBookView::SetSelected(int contact, bool on)
{
    Ticks.Set(contact, on, true);  // a contact ticked again moves to the end, as it is saved
}

void NSSalvaneWXAddressBookView::CollectGroup(const ViewGroup& group, std::vector<int>& out) const
{
    // Appends without clearing out, which AllSelectButtonEvent relies on to gather several groups
    // into one list.
    out.insert(out.end(), group.Contacts.begin(), group.Contacts.end());
    for (const ViewGroup& room : group.Rooms) out.insert(out.end(), room.Contacts.begin(), room.Contacts.end());
}

bool NSSalvaneWXAddressBookView::GroupTick(const ViewGroup& group) const
{
    // A group with contacts of its own is judged by those alone. One made of rooms is ticked only
    // when every member of every room is: with rooms of two and three members, four ticks are not
    // enough. A group without any contact is never ticked.
    if (!group.Contacts.empty())
        return std::all_of(group.Contacts.begin(), group.Contacts.end(), [this](int c) { return IsSelected(c); });
    if (group.Rooms.empty()) return false;
    for (const ViewGroup& room : group.Rooms) {
        if (room.Contacts.empty()) return false;
        for (int c : room.Contacts)
            if (!IsSelected(c)) return false;
    }
    return true;
}

void NSSalvaneWXAddressBookView::BookInfoSelect(int contact)
{
    SetSelected(contact, true);
    ReportSelection();
}

void NSSalvaneWXAddressBookView::BookInfoRemove(int contact)
{
    SetSelected(contact, false);
    ReportSelection();
}

void NSSalvaneWXAddressBookView::AddressBookSelect(const ViewGroup& group)
{
    // The numbers are gathered first and the selection is reported once after the loop, not for
    // each contact. The group comes from a book, so under a filter or search it brings only the
    // contacts kept there.
    std::vector<int> contacts;
    CollectGroup(group, contacts);
    for (int c : contacts) SetSelected(c, true);
    ReportSelection();
}

void NSSalvaneWXAddressBookView::AddressBookRemove(const ViewGroup& group)
{
    std::vector<int> contacts;
    CollectGroup(group, contacts);
    for (int c : contacts) SetSelected(c, false);
    ReportSelection();
}

void NSSalvaneWXAddressBookView::AllSelect()
{
    // The category's box on the results page: the whole category, whatever the page shows.
    Ticks.Clear();
    // With the ticks cleared first, the tick order becomes the order of ContactList, and
    // SaveSelection writes the rows in that order.
    for (size_t c = 0; c < Ticks.Size(); ++c) SetSelected(int(c), true);
    emit TicksChanged();
    emit LookChanged();
}

bool NSSalvaneWXAddressBookView::AllSelectButtonState() const
{
    // Stays false when the outline has no contact at all, so an empty page does not count as fully
    // selected.
    bool any = false;
    for (const ViewGroup& g : OutlineGroups()) {
        std::vector<int> contacts;
        CollectGroup(g, contacts);
        for (int c : contacts) {
            if (!IsSelected(c)) return false;
            any = true;
        }
    }
    return any;
}

void NSSalvaneWXAddressBookView::AllSelectButtonEvent(bool on)
{
    std::vector<int> contacts;
    // Covers only what the outline shows of the current account. Ticks of other accounts and of
    // contacts filtered out stay as they are.
    for (const ViewGroup& g : OutlineGroups()) CollectGroup(g, contacts);
    for (int c : contacts) SetSelected(c, on);
    ReportSelection();
}

// ---- saving ----------------------------------------------------------------------------------------

SalvaneSaveJob NSSalvaneWXAddressBookView::SaveSelection() const
{
    // Without ticks the job is empty, so a caller can tell that there is nothing to save before
    // choosing a folder.
    if (Ticks.Count() == 0) return {};
    // Per account (in delivery order) its selected contacts in the order they were ticked.
    std::map<int, QList<NSAddressBookInfo>> byAccount;
    // The map is sorted by account index, which gives the accounts their order, while appending
    // keeps the tick order within each.
    for (int c : Ticks.InTickOrder()) byAccount[ContactList[size_t(c)].Account].append(Contact(c));
    struct AccountFile {
        QString Name;
        QList<NSAddressBookInfo> Contacts;
    };
    QList<AccountFile> files;
    const QString base = NSLanguageText::SavePCData("WXAddressBook");
    for (auto& [account, contacts] : byAccount) {
        const NSWXAccountAddressBook& a = AccountList[size_t(account)];
        const QString name = a.Account.isEmpty() ? a.WxID : a.Account;
        files.append({QStringLiteral("%1(%2)").arg(base, name), std::move(contacts)});
    }
    const QString header = NSLanguageText::SavePCData("WXAddressBookDataStruct");
    // The job owns copies of the contacts and the header and does not capture this, so clearing or
    // reloading the page afterwards does not change what is written.
    return [files = std::move(files), header](const QString& folder) {
        SaveTarget target(folder);
        for (const AccountFile& f : files) {
            CsvFile csv(target, target.Root(), SafeFileName(f.Name), header);
            if (!csv.ok()) continue;  // recorded; the other accounts are still saved
            // A row that fails ends this account's file only; it is still closed, and the loop
            // goes on with the next account.
            for (const NSAddressBookInfo& c : f.Contacts)
                if (!csv.WriteRow(WxContactCsvFields(c))) break;
            csv.Close();
        }
        return target.TakeResult();
    };
}

namespace {

// The number passed in is not used, as there is only one kind of page to make.
std::unique_ptr<NSSalvaneCategoryPage> MakePage(long) { return std::make_unique<NSSalvaneWXAddressBookView>(); }

// No other line here uses kPage; its construction is what ties the category to MakePage.
const SalvanePageEntry kPage{{salvane::kWXAddressBook}, &MakePage};

}  // namespace
