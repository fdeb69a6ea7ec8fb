// The WeChat contacts page: accounts, groups and rooms, the deleted-only book, the two searches and
// their hand-over, ticks by contact and by group with the all-selected report over distinct
// records, and the CSV files per account.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

#include "PaintedColours.h"
#include "../results/ResultsTestSupport.h"
#include "NSLanguageText.h"
#include "NSSalvaneWXAddressBookView.h"
#include "NSSalvaneWXAddressBookWidget.h"
#include "WidgetTestApp.h"
#include "WxViewsTestSupport.h"

namespace {

using namespace wxviews;
using Page = NSSalvaneWXAddressBookView;

// Each test starts from a fresh fixture: a recorder, and a page already loaded with the two
// accounts and showing the first. The tests drive the page through its public calls, then compare
// the outline, the table and the recorded reports with literal lists.
class ContactsPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The delegate goes in before the load, so that the count reported while loading reaches
        // the recorder; CountsEachFriendAndRoomOnceAndShowsTheFirstAccount relies on that.
        page.setDelegate(&reports);
        page.StartUpdateUI();
        page.AddSalvaneFile(std::optional<NSWXAddressBook>(TwoAccounts()));
    }
    // Names of the groups of the outline (rooms indented by "  ").
    QStringList Outline() const
    {
        QStringList out;
        for (const Page::ViewGroup& g : page.OutlineGroups()) {
            // The outline entries carry only group numbers, which page.Group() turns into the
            // record with the name.
            out.append(page.Group(g.Group).AddressBookName);
            for (const Page::ViewGroup& r : g.Rooms)
                out.append(QStringLiteral("  ") + page.Group(r.Group).AddressBookName);
        }
        return out;
    }
    // Names of the rows of the contact table from top to bottom, so comparing this list checks the
    // order as well as the content.
    QStringList Table() const
    {
        QStringList out;
        for (int c : page.TableContacts()) out.append(page.Contact(c).Name);
        return out;
    }
    // The number of the contact of that name in the account on show (first found).
    int Find(const QString& name, const QString& group = QString()) const
    {
        for (size_t c = 0; c < page.Contacts().size(); ++c) {
            const auto& e = page.Contacts()[c];
            // Only the account on show is searched, so a test has to switch accounts before it can
            // find Dave. Without a group the first Bob wins; pass "Work" to get the other one.
            if (e.Account == page.CurrentAccount() && e.Data->Name == name &&
                (group.isEmpty() || page.Group(e.Group).AddressBookName == group))
                return int(c);
        }
        // The callers pass this result straight on, so a misspelt name reaches the page as -1
        // rather than failing here.
        return -1;
    }
    // Looks through the top-level groups and their rooms, and returns a reference into the page's
    // own outline. Fetch it again after a load, a search, a filter change or an account switch,
    // since these rebuild the outline.
    const Page::ViewGroup& OutlineGroup(const QString& name) const
    {
        for (const Page::ViewGroup& g : page.OutlineGroups()) {
            if (page.Group(g.Group).AddressBookName == name) return g;
            for (const Page::ViewGroup& r : g.Rooms)
                if (page.Group(r.Group).AddressBookName == name) return r;
        }
        // Static, so the returned reference stays valid after a miss; ADD_FAILURE marks the test
        // as failed but lets it run on.
        static const Page::ViewGroup none;
        ADD_FAILURE() << "no group " << name.toStdString();
        return none;
    }

    // Declared before the page, which keeps a pointer to it: members are destroyed in reverse
    // order, so the recorder outlives the page.
    RecordingDelegate reports;
    Page page;
};

// The eight contacts make six records: Bob and Carol of Friends, News and Dave count one each, and
// the rooms Family and Work count one each whatever their number of members.
TEST_F(ContactsPage, CountsEachFriendAndRoomOnceAndShowsTheFirstAccount)
{
    const std::vector<std::pair<long, unsigned long>> once = {{12, 6}};
    // Comparing the whole list also proves that the load reported its count exactly once.
    EXPECT_EQ(reports.Counts, once);
    EXPECT_EQ(page.RecordCount(), 6u);
    EXPECT_EQ(page.Contacts().size(), 8u);
    EXPECT_EQ(page.StatusText(), QString());
    EXPECT_EQ(page.CurrentAccount(), 0);
    EXPECT_EQ(Outline(), (QStringList{"Friends", "Official accounts", "Group chats", "  Family", "  Work"}));
    EXPECT_EQ(Table(), (QStringList{"Bob", "Carol"}));
    EXPECT_EQ(page.InfoContact(), Find("Bob", "Friends"));
    EXPECT_EQ(page.AccountHeadImageUrl(), QStringLiteral("http://127.0.0.1:9/me"));
}

TEST_F(ContactsPage, NoDictionaryOrAnEmptyOneSaysNothingFound)
{
    // The two cases differ: the first optional holds no book at all, the second holds a book
    // without accounts. Both are wrapped in SalvaneDelivery because the elements of a braced list
    // in a range-for must share one type.
    for (const SalvaneDelivery& d : {SalvaneDelivery(std::optional<NSWXAddressBook>()),
                                     SalvaneDelivery(std::optional<NSWXAddressBook>(NSWXAddressBook{}))}) {
        RecordingDelegate r;
        Page empty;
        empty.setDelegate(&r);
        empty.StartUpdateUI();
        empty.AddSalvaneFile(d);
        EXPECT_EQ(empty.StatusText(), NSLanguageText::TitleText("ScanNotData"));
        // A count of zero is still reported, once, rather than left out.
        EXPECT_EQ(r.Counts, (std::vector<std::pair<long, unsigned long>>{{12, 0}}));
        EXPECT_TRUE(empty.OutlineGroups().empty());
    }
}

TEST_F(ContactsPage, GroupClicksAndAccounts)
{
    // The group-chat group holds rooms only: clicking it changes nothing.
    page.SelectOutlineViewCell(OutlineGroup("Group chats").Group);
    EXPECT_EQ(Table(), (QStringList{"Bob", "Carol"}));
    page.SelectOutlineViewCell(OutlineGroup("Work").Group);
    EXPECT_EQ(Table(), (QStringList{"Boss", "Bob"}));
    // The argument is a row of the table on show, not a contact number: row 1 of Work is its Bob.
    page.SelectWXInfo(1);
    EXPECT_EQ(page.Contact(page.InfoContact()).Name, QStringLiteral("Bob"));
    EXPECT_NE(page.InfoContact(), Find("Bob", "Friends"));  // the member's own record
    // Work has only two rows, so row 5 leaves no contact in the info pane.
    page.SelectWXInfo(5);
    EXPECT_EQ(page.InfoContact(), -1);
    // The second account of the same name, then a chooser index out of range.
    page.SelectAccountEvent(1);
    EXPECT_EQ(page.CurrentAccount(), 1);
    EXPECT_EQ(Outline(), QStringList{"Friends"});
    EXPECT_EQ(Table(), QStringList{"Dave"});
    page.SelectAccountEvent(2);
    page.SelectAccountEvent(-1);
    EXPECT_EQ(page.CurrentAccount(), 1);
}

// Carol and Mum are the only deleted contacts, so Official accounts and Work disappear, while
// Group chats stays because Family still holds Mum.
TEST_F(ContactsPage, DeletedOnlyBookKeepsEveryAccountAndDropsGroupsWithoutDeletedContacts)
{
    page.SetShowDeleteFile(true);
    EXPECT_EQ(Outline(), (QStringList{"Friends", "Group chats", "  Family"}));
    EXPECT_EQ(Table(), QStringList{"Carol"});
    EXPECT_EQ(page.ShownCount(), 2u);  // Carol, and the room Family with Mum
    page.SelectAccountEvent(1);
    // The second account has nothing deleted, yet it can still be chosen and simply shows empty
    // lists.
    EXPECT_EQ(page.CurrentAccount(), 1);
    EXPECT_TRUE(page.OutlineGroups().empty());
    EXPECT_TRUE(Table().isEmpty());
    EXPECT_EQ(page.InfoContact(), -1);
    page.SetShowDeleteFile(false);
    EXPECT_EQ(Outline(), QStringList{"Friends"});
    EXPECT_EQ(Table(), QStringList{"Dave"});
}

TEST_F(ContactsPage, AllSelectedComparesDistinctRecordsNotTheShownCount)
{
    // Six records selected: as many as the count shows, but not every record.
    for (const char* name : {"Bob", "Carol", "News", "Dad", "Mum", "Boss"}) page.BookInfoSelect(Find(name));
    ASSERT_EQ(page.SelectedCount(), 6);
    EXPECT_EQ(reports.Selections.back(), std::make_pair(12L, false));
    page.BookInfoSelect(Find("Bob", "Work"));
    EXPECT_FALSE(reports.Selections.back().second);  // Dave of the second account is not selected
    page.SelectAccountEvent(1);
    // With the second account on show this ticks Dave, the eighth and last contact, and the report
    // turns true.
    page.AllSelectButtonEvent(true);
    EXPECT_EQ(reports.Selections.back(), std::make_pair(12L, true));
    // Needed before the next call, because Find sees Mum only while the first account is on show.
    page.SelectAccountEvent(0);
    page.BookInfoRemove(Find("Mum"));
    EXPECT_EQ(reports.Selections.back(), std::make_pair(12L, false));
}

TEST_F(ContactsPage, GroupTicksFollowTheirContactsAndRooms)
{
    // This reference is used across several ticks, which works because ticking leaves the outline
    // in place.
    const Page::ViewGroup& rooms = OutlineGroup("Group chats");
    EXPECT_FALSE(page.GroupTick(rooms));
    page.AddressBookSelect(OutlineGroup("Family"));
    EXPECT_TRUE(page.GroupTick(OutlineGroup("Family")));
    EXPECT_FALSE(page.GroupTick(rooms));
    page.AddressBookSelect(OutlineGroup("Work"));
    EXPECT_TRUE(page.GroupTick(rooms));
    EXPECT_FALSE(page.IsSelected(Find("Bob", "Friends")));  // the friend is another record
    page.BookInfoRemove(Find("Boss"));
    EXPECT_FALSE(page.GroupTick(rooms));
    page.AddressBookSelect(rooms);
    // Dad, Mum, Boss and the Bob of Work: ticking the parent group reaches the members of all its
    // rooms.
    EXPECT_EQ(page.SelectedCount(), 4);
    page.AddressBookRemove(rooms);
    EXPECT_EQ(page.SelectedCount(), 0);
    // A room without members keeps the group-chat group unticked.
    NSWXAddressBook book = TwoAccounts();
    // The book is keyed by account id, so book[1] is the account with id 1, and Groups[2] is its
    // group-chat group.
    book[1].Groups[2].NextObj.push_back(Group(QStringLiteral("Empty room"), {}, 0, QStringLiteral("Group_ico.png")));
    page.AddSalvaneFile(std::optional<NSWXAddressBook>(book));
    page.AddressBookSelect(OutlineGroup("Group chats"));
    EXPECT_EQ(page.SelectedCount(), 4);
    EXPECT_FALSE(page.GroupTick(OutlineGroup("Group chats")));
}

// One row of the search table: Name only labels a failure, Key and Deleted are the input, Outline
// and Table the expected result.
struct SearchCase {
    const char* Name;
    const char* Key;
    bool Deleted;
    QStringList Outline;
    QStringList Table;
};

// A match keeps its group and, for a room, the parent group too. The table stays empty when the
// first group left is Group chats, as with "id_dad", since that group has no contacts of its own.
TEST_F(ContactsPage, ResultsPageSearchMatchesIdSignaturePhoneAndName)
{
    const SearchCase cases[] = {
        {"by name, in capitals", "BOB", false, {"Friends", "Group chats", "  Work"}, {"Bob"}},
        {"by id", "id_dad", false, {"Group chats", "  Family"}, {}},
        {"by signature", "world", false, {"Friends"}, {"Carol"}},
        {"deleted only, by name", "mum", true, {"Group chats", "  Family"}, {}},
        {"deleted only, a live contact", "bob", true, {}, {}},
        {"nothing", "zzz", false, {}, {}},
    };
    for (const SearchCase& c : cases) {
        page.SetShowDeleteFile(c.Deleted);
        page.SearchKey(QString::fromUtf8(c.Key));
        // The key is kept in lower case, which is how "BOB" comes to match Bob.
        EXPECT_EQ(page.GetSearchKey(), QString::fromUtf8(c.Key).toLower()) << c.Name;
        EXPECT_EQ(Outline(), c.Outline) << c.Name;
        EXPECT_EQ(Table(), c.Table) << c.Name;
        // Both accounts stay in the chooser even when the match lies in one of them or in none.
        EXPECT_EQ(page.Accounts().size(), 2u) << c.Name;
        // Ends the search, so that the next case sets its filter on a page without a key.
        page.SearchKey(QString());
    }
    // The phone is matched as stored, spaces and country code included, in the second account.
    page.SearchKey(QStringLiteral("138 0013"));
    page.SelectAccountEvent(1);
    EXPECT_EQ(Table(), QStringList{"Dave"});
    EXPECT_TRUE(reports.Selections.empty());  // searches report nothing
}

TEST_F(ContactsPage, TheTwoSearchesHandOverAndTheFilterRebuilds)
{
    // This key would match Bob, Carol and Boss; the name search that follows replaces it instead
    // of narrowing it.
    page.SearchKey(QStringLiteral("o"));
    page.SearchKeyFGP(QStringLiteral("Mum"));
    EXPECT_EQ(Outline(), (QStringList{"Group chats", "  Family"}));
    // Clearing the results page's field runs the name search; clearing the name runs the key again.
    page.SearchKey(QString());
    EXPECT_TRUE(page.IsSearching());
    EXPECT_EQ(Outline(), (QStringList{"Group chats", "  Family"}));
    page.SearchKey(QStringLiteral("boss"));
    page.SearchKeyFGP(QString());
    EXPECT_EQ(Outline(), (QStringList{"Group chats", "  Work"}));
    // The filter during a search rebuilds it from the other book.
    page.SetShowDeleteFile(true);
    EXPECT_TRUE(page.OutlineGroups().empty());
    page.SetShowDeleteFile(false);
    EXPECT_EQ(Outline(), (QStringList{"Group chats", "  Work"}));
    // Clearing both ends the search.
    page.SearchKey(QString());
    EXPECT_FALSE(page.IsSearching());
    EXPECT_EQ(Outline(), (QStringList{"Friends", "Official accounts", "Group chats", "  Family", "  Work"}));
}

// The selection belongs to the contacts and not to the view: News stays ticked while the search
// hides it, and adds to the two Bobs to make three.
TEST_F(ContactsPage, SelectionSurvivesSearchesAndThePageBoxTakesOnlyWhatIsShown)
{
    page.BookInfoSelect(Find("News"));
    page.SearchKey(QStringLiteral("bob"));
    page.AllSelectButtonEvent(true);
    EXPECT_EQ(page.SelectedCount(), 3);  // News, and both Bobs found
    EXPECT_TRUE(page.AllSelectButtonState());
    page.SearchKey(QString());
    // Carol is on show again and not ticked, so the page box drops back to unticked.
    EXPECT_FALSE(page.AllSelectButtonState());
    EXPECT_TRUE(page.IsSelected(Find("News")));
    // The results page's category box selects the whole category, whatever is shown.
    page.SetShowDeleteFile(true);
    page.AllSelect();
    // All eight contacts are selected although the deleted-only filter shows just Carol and Mum.
    EXPECT_EQ(page.SelectedCount(), 8);
    page.ClearSelect();
    EXPECT_FALSE(page.isSelectData());
}

TEST_F(ContactsPage, SavesOneFilePerAccountInTheOrderOfTicking)
{
    FixedTimeZone tz("UTC");
    // Carol is ticked before Bob, the reverse of their order in the table, so the file can show
    // which order is used.
    page.BookInfoSelect(Find("Carol"));
    page.BookInfoSelect(Find("Bob", "Friends"));
    page.SelectAccountEvent(1);
    page.BookInfoSelect(Find("Dave"));
    // SaveSelection returns a job that writes once it is called with a folder; it is tested as a
    // bool before being run.
    const SalvaneSaveJob job = page.SaveSelection();
    ASSERT_TRUE(job);
    QTemporaryDir dir;
    const SalvaneSaveResult result = job(dir.path());
    // value(0) gives a default entry when the list is empty, so the message can be built whatever
    // the outcome.
    ASSERT_TRUE(result.ok()) << result.Failures.value(0).Path.toStdString();
    ASSERT_EQ(result.FilesWritten.size(), 2);
    const QString base = NSLanguageText::SavePCData("WXAddressBook");
    EXPECT_EQ(QFileInfo(result.FilesWritten[0]).fileName(), base + "(Alice).csv");
    // Both accounts are called Alice, so the second file gets " (2)" instead of overwriting the
    // first.
    EXPECT_EQ(QFileInfo(result.FilesWritten[1]).fileName(), base + "(Alice) (2).csv");
    const QByteArray header = NSLanguageText::SavePCData("WXAddressBookDataStruct").toUtf8() + "\n";
    // Carol's signature holds a comma and a line break, so it is quoted and the break stays inside
    // the field. Empty values keep their commas, which gives every row seven columns.
    EXPECT_EQ(ReadAll(result.FilesWritten[0]),
              header + "Carol,id_carol,Shanghai,,\"hello, world\nbye\",Deleted,http://127.0.0.1:9/avatar/carol\n"
                       "Bob,id_bob,,,,Not deleted,http://127.0.0.1:9/avatar/bob\n");
    EXPECT_EQ(ReadAll(result.FilesWritten[1]),
              header + "Dave,id_dave,,+86 138 0013 8000,,Not deleted,http://127.0.0.1:9/avatar/dave\n");
}

TEST_F(ContactsPage, NamesWithCommasLineBreaksAndPathsStayInTheirColumnsAndFolder)
{
    NSWXAccountAddressBook a;
    a.Id = 3;
    // The account name becomes part of the file name, so its separators and dots must not lead out
    // of the chosen folder.
    a.Account = QStringLiteral("../../evil\\name");
    NSAddressBookInfo c = Person(QStringLiteral("Lee, \"Jr\"\r\nII"));
    c.URLImage = QStringLiteral("http://x/a,b\rc");
    a.Groups = {Group(QStringLiteral("Friends"), {c})};
    NSWXAddressBook book;
    book.insert(a.Id, a);
    page.AddSalvaneFile(std::optional<NSWXAddressBook>(book));
    page.AllSelect();
    QTemporaryDir dir;
    // Saving into a subfolder lets the tree check below notice a file that lands beside it.
    const QString target = dir.filePath("target");
    ASSERT_TRUE(QDir().mkdir(target));
    const SalvaneSaveResult result = page.SaveSelection()(target);
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result.FilesWritten.size(), 1);
    EXPECT_EQ(QFileInfo(result.FilesWritten[0]).absolutePath(), QDir(target).absolutePath());
    EXPECT_EQ(TreeOf(dir.path()), (QStringList{"target", "target/" + QFileInfo(result.FilesWritten[0]).fileName()}));
    // Drops the header line and joins the rest again, so line breaks inside quoted fields survive
    // for the comparison.
    const QByteArray body = ReadAll(result.FilesWritten[0]).split('\n').mid(1).join('\n');
    // Quotes inside a field are doubled and the field is wrapped in quotes, while \r and \n are
    // kept as they are. The id repeats the name in lower case and needs the same treatment.
    EXPECT_EQ(body, "\"Lee, \"\"Jr\"\"\r\nII\",\"id_lee, \"\"jr\"\"\r\nii\",,,,Not deleted,\"http://x/a,b\rc\"\n");
}

TEST(ContactsWidget, ShowsTheAccountGroupsContactsAndInfoAndFollowsTheTicks)
{
    // The page comes first because the widget works on a reference to it and must be destroyed
    // before it.
    Page page;
    page.StartUpdateUI();
    NSSalvaneWXAddressBookWidget widget(page);
    EXPECT_EQ(widget.StatusLabel()->text(), NSLanguageText::TitleText("ScanLoading"));
    page.AddSalvaneFile(std::optional<NSWXAddressBook>(TwoAccounts()));
    EXPECT_EQ(widget.StatusLabel()->text(), QString());
    EXPECT_EQ(widget.AccountBox()->count(), 2);
    // Only the three top-level groups are counted; the rooms are child rows of Group chats.
    EXPECT_EQ(widget.Outline()->model()->rowCount(), 3);
    EXPECT_EQ(widget.ContactTable()->model()->rowCount(), 2);
    EXPECT_EQ(widget.InfoTexts().value(1), QStringLiteral("Bob"));
    // Ticking a room in the outline ticks its members in the page and in the table once shown.
    QAbstractItemModel* outline = widget.Outline()->model();
    const QModelIndex rooms = outline->index(2, 0);
    ASSERT_EQ(outline->rowCount(rooms), 2);
    const QModelIndex work = outline->index(1, 0, rooms);
    EXPECT_EQ(work.data().toString(), QStringLiteral("Work"));
    // Goes through the model, as a click on the tick box would, so the tick has to reach the page
    // and come back through data().
    ASSERT_TRUE(outline->setData(work, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(work.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(page.SelectedCount(), 2);
    // Emitted by hand because setData only ticks; the click is what puts Work into the table.
    emit widget.Outline()->clicked(work);
    EXPECT_EQ(widget.ContactTable()->model()->index(0, 0).data().toString(), QStringLiteral("Boss"));
    EXPECT_EQ(widget.ContactTable()->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    // Deleted contacts are red, readable on the list; avatars without network show the default
    // picture.
    emit widget.Outline()->clicked(outline->index(0, 0));
    const QModelIndex carol = widget.ContactTable()->model()->index(1, 0);
    const QColor red = carol.data(Qt::ForegroundRole).value<QColor>();
    EXPECT_TRUE(IsRed(red));
    EXPECT_GE(ContrastRatio(red, widget.ContactTable()->palette().color(QPalette::Base)), 4.5);
    EXPECT_FALSE(carol.data(Qt::DecorationRole).value<QPixmap>().isNull());
    // Choosing the second account.
    widget.AccountBox()->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt sends only for a choice by the user, so
    // the test emits it itself.
    emit widget.AccountBox()->activated(1);
    EXPECT_EQ(widget.ContactTable()->model()->index(0, 0).data().toString(), QStringLiteral("Dave"));
    page.ClearData();
    EXPECT_EQ(widget.AccountBox()->count(), 0);
    EXPECT_EQ(widget.Outline()->model()->rowCount(), 0);
    EXPECT_EQ(widget.ContactTable()->model()->rowCount(), 0);
    // The widget is never shown, so isVisible() would be false in any case; isVisibleTo tells
    // whether the pane itself was hidden.
    EXPECT_FALSE(widget.InfoPane()->isVisibleTo(&widget));
}

}  // namespace
