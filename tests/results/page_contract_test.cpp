// The category page contract, over the page of every record category 0..14 as the page table
// makes it (placeholders until a category's own page is built).
//
// Each case delivers three records of the category's kind: a live one whose main text holds
// "Hello world", a deleted one whose main text holds the Chinese word "恢复" inside a longer text,
// and a deleted one with other text. A page whose records or counts differ (a page that counts
// other units than the delivered records) puts its own figures into its line of kCases.

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include "NSLanguageText.h"
#include "ResultsTestSupport.h"
#include "SalvaneCategory.h"
#include "SalvanePageFactory.h"

namespace {

// Runs one set of checks over the page of each record category. The helpers turn the same three
// samples into the record type a category takes, and kCases pairs each category with an empty and
// a filled delivery plus the figures its page must show. For each row the fixture makes a fresh
// page, attaches a recording delegate and starts the loading state; a test then delivers records
// and compares what the page shows with what the delegate was told. The page table itself is
// checked last, outside the fixture.
const QString kHello = QStringLiteral("Hello world");
// The searched word stands in the middle, so a search that matched only the start of the text
// would miss it.
const QString kChinese = QStringLiteral("我们的恢复数据很重要");
// Contains neither search word, so neither search counts it.
const QString kOther = QStringLiteral("something else");

// Three records of each kind: (text, deleted).
const std::pair<QString, bool> kSamples[] = {{kHello, false}, {kChinese, true}, {kOther, true}};

// Media files, each with its stored file in a backup folder of the test run.
QList<NSDeletedFile> Files()
{
    // Static, so the folder outlives the call: kCases is filled during static initialization, and
    // the stored files must still be there when the save test runs. Later calls write the same
    // three files again.
    static QTemporaryDir backup;
    QList<NSDeletedFile> files;
    int n = 0;
    for (const auto& [text, deleted] : kSamples) {
        NSDeletedFile f;
        f.FileName = text + QStringLiteral(".jpg");
        f.Suffix = QStringLiteral("*.jpg;");
        f.DeleteMark = deleted;
        // The stored path is made by plain concatenation, so the folder needs its trailing slash.
        f.BackUpPath = backup.path() + QLatin1Char('/');
        // Not a hash of the content but a unique name of 40 characters: the counter in hex, padded
        // with zeros. The first file is 39 zeros and a 1.
        f.SHA1 = QStringLiteral("%1").arg(++n, 40, 16, QLatin1Char('0'));
        QFile stored(f.BackUpPath + f.SHA1);
        if (stored.open(QIODevice::WriteOnly)) stored.write(text.toUtf8());
        files.append(f);
    }
    return files;
}

// Works for a Record that can be default-constructed and has bDelete; fill puts the sample text
// into the field that suits the type. Record can't be deduced from the argument, so callers name
// it.
template <class Record, class Fill>
QList<Record> Records(Fill fill)
{
    QList<Record> list;
    for (const auto& [text, deleted] : kSamples) {
        Record r;
        r.bDelete = deleted;
        fill(r, text);
        list.append(r);
    }
    return list;
}

// One conversation with a single message per sample, so conversations and messages give the same
// counts. The text is in the message alone, which means a search has to look inside the
// conversation to find it.
NSSMSDictionary Conversations()
{
    NSSMSDictionary d;
    int n = 0;
    for (const auto& [text, deleted] : kSamples) {
        NSSMSHeadData head;
        head.bDelete = deleted;
        // The counter gives each conversation its own key: 13800000001, 13800000002, 13800000003.
        head.Phone = QStringLiteral("1380000000%1").arg(++n);
        NSSMSData message;
        message.bDelete = deleted;
        message.Content = text;
        message.lDataTime = 1462107845;
        head.SMSDataList = {message};
        d.insert(head.Phone, head);
    }
    return d;
}

// Puts the three contacts into one group of one account. The count expected is that of the
// contacts, not of accounts or groups.
std::optional<NSWXAddressBook> WxContacts()
{
    NSWXAccountAddressBook account;
    account.Id = 1;
    account.Account = QStringLiteral("me");
    NSWXAddressBookData friends;
    friends.AddressBook = Records<NSAddressBookInfo>([](NSAddressBookInfo& c, const QString& t) { c.Name = t; });
    account.Groups = {friends};
    NSWXAddressBook book;
    book.insert(account.Id, account);
    return book;
}

// One account with three chats of one message each. The partner names hold none of the sample
// text, so a search hit can come only from the message.
QList<NSWXChatRecordData> WxChats()
{
    NSWXChatRecordData account;
    account.Id = 1;
    account.Account = QStringLiteral("me");
    int n = 0;
    for (const auto& [text, deleted] : kSamples) {
        NSWXChatFriendData c;
        c.csWxId = QStringLiteral("wxid_%1").arg(++n);
        c.FrinedAccount = QStringLiteral("partner %1").arg(n);
        c.bDelete = deleted;
        NSWXChatSMSData m;
        m.Content = text;
        m.bDelete = deleted;
        c.WXSMSData = {m};
        account.addWXChatFriendObj(c, c.csWxId);
    }
    return {account};
}

// A row that gives just the first four values gets the default figures, which follow from
// kSamples: 3 records, 2 of them deleted, 1 with "Hello", 1 with the Chinese word. Change the
// samples and these defaults change with them.
struct ContractCase {
    const char* Name;
    long Category;
    SalvaneDelivery Empty;
    SalvaneDelivery Sample;
    unsigned long Records = 3;  // delivered
    unsigned long Deleted = 2;  // shown with the deleted-only filter
    unsigned long Hello = 1;    // matching "HELLO"
    unsigned long Chinese = 1;  // matching "恢复"
};

// The SMS and note attachment rows split the files over the two lists as 1 + 2 and 2 + 1, and the
// WeChat row puts them all in the first; the total stays 3, so a page has to count both lists.
const ContractCase kCases[] = {
    {"photos", salvane::kPhoto, QList<NSDeletedFile>{}, Files()},
    {"videos", salvane::kVideo, QList<NSDeletedFile>{}, Files()},
    {"sms_attachments", salvane::kSMSAttachment, SalvaneAttachments{},
     SalvaneAttachments{Files().mid(0, 1), Files().mid(1)}},
    {"note_attachments", salvane::kMemoAttachment, SalvaneAttachments{},
     SalvaneAttachments{Files().mid(0, 2), Files().mid(2)}},
    {"voice", salvane::kMusic, QList<NSDeletedFile>{}, Files()},
    {"sms", salvane::kSMS, NSSMSDictionary{}, Conversations()},
    {"calls", salvane::kCallLog, QList<NSCallLogData>{}, Records<NSCallLogData>([](NSCallLogData& c, const QString& t) {
         c.Name = t;
         c.Phone = "10086";
         c.lDataTime = 1462107845;
     })},
    {"contacts", salvane::kContact, QList<NSContactData>{},
     Records<NSContactData>([](NSContactData& c, const QString& t) {
         c.Name = t;
         c.Phone = "10086";
     })},
    {"bookmarks", salvane::kBookmarks, QList<NSBookmarksData>{},
     Records<NSBookmarksData>([](NSBookmarksData& b, const QString& t) {
         b.BookMarks = t;
         b.Address = "https://example.org/";
     })},
    {"reminders", salvane::kReminders, QList<NSMemoData>{}, Records<NSMemoData>([](NSMemoData& r, const QString& t) {
         // The record type names are crossed: reminders are delivered as NSMemoData and notes as
         // NSRemindersData. Go by the category constant.
         r.Title = t;
         r.Type = "list";
     })},
    {"notes", salvane::kMemo, QList<NSRemindersData>{},
     Records<NSRemindersData>([](NSRemindersData& n, const QString& t) {
         n.Title = t;
         n.Content = "body";
         n.lDataTime = 1462107845;
     })},
    {"calendar", salvane::kCalendar, QList<NSCalendarData>{},
     Records<NSCalendarData>([](NSCalendarData& e, const QString& t) {
         e.Title = t;
         e.lStartTime = 1462107845;
     })},
    {"wechat_contacts", salvane::kWXAddressBook, std::optional<NSWXAddressBook>{}, WxContacts()},
    {"wechat_chats", salvane::kWXChat, QList<NSWXChatRecordData>{}, WxChats()},
    {"wechat_attachments", salvane::kWXAttachment, SalvaneAttachments{}, SalvaneAttachments{Files(), {}}},
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// ContractCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const ContractCase& c, std::ostream* os) { *os << c.Name; }

class PageContract : public ::testing::TestWithParam<ContractCase> {
protected:
    void SetUp() override
    {
        Page = MakeSalvanePage(GetParam().Category);
        // A fatal failure in SetUp keeps the test body from running, so the tests use Page without
        // a null check.
        ASSERT_NE(Page, nullptr);
        ASSERT_EQ(Page->Category(), GetParam().Category);
        // Set before the loading state starts, so that a count reported too early would be
        // recorded and fail the first test.
        Page->setDelegate(&Reports);
        Page->StartUpdateUI();
    }
    void Load() { Page->AddSalvaneFile(GetParam().Sample); }

    // Declared before Page and therefore destroyed after it, because the page is given a pointer
    // to this object.
    RecordingDelegate Reports;
    std::unique_ptr<NSSalvaneCategoryPage> Page;
};

TEST_P(PageContract, LoadingThenEmptyDeliveryCountsZeroAndSaysNothingFound)
{
    EXPECT_EQ(Page->StatusText(), NSLanguageText::TitleText("ScanLoading"));
    EXPECT_TRUE(Reports.Counts.empty());
    Page->AddSalvaneFile(GetParam().Empty);
    const std::vector<std::pair<long, unsigned long>> once = {{GetParam().Category, 0}};
    // An empty delivery is still reported, once, with the count 0; that is how the delegate learns
    // that the category is finished.
    EXPECT_EQ(Reports.Counts, once);
    EXPECT_EQ(Page->StatusText(), NSLanguageText::TitleText("ScanNotData"));
    EXPECT_EQ(Page->RecordCount(), 0u);
    EXPECT_FALSE(Page->isSelectData());
    // With nothing selected the returned job is empty and tests as false, so a caller must check
    // it before calling it.
    EXPECT_FALSE(Page->SaveSelection());
}

TEST_P(PageContract, DeliveryShowsAndCountsTheRecords)
{
    Load();
    const std::vector<std::pair<long, unsigned long>> once = {{GetParam().Category, GetParam().Records}};
    EXPECT_EQ(Reports.Counts, once);
    EXPECT_EQ(Page->StatusText(), QString());
    EXPECT_EQ(Page->ShownCount(), GetParam().Records);
    EXPECT_TRUE(Reports.Selections.empty());
}

TEST_P(PageContract, DeletedOnlyFilterShowsTheDeletedRecords)
{
    Load();
    if (!Page->HasShowDeleteFile()) {
        // Media pages have no deleted-only filter: they show every record delivered.
        EXPECT_EQ(Page->ShownCount(), GetParam().Records);
        return;
    }
    EXPECT_FALSE(Page->GetShowDeleteFile());
    Page->SetShowDeleteFile(true);
    EXPECT_TRUE(Page->GetShowDeleteFile());
    EXPECT_EQ(Page->ShownCount(), GetParam().Deleted);
    Page->SetShowDeleteFile(false);
    EXPECT_EQ(Page->ShownCount(), GetParam().Records);
}

TEST_P(PageContract, SearchIsCaseInsensitiveFindsChineseInsideTextAndFollowsTheFilter)
{
    Load();
    Page->SearchKey(QStringLiteral("HELLO"));
    // The key is kept in lower case. Chinese has no case, so the second key comes back unchanged.
    EXPECT_EQ(Page->GetSearchKey(), QStringLiteral("hello"));
    EXPECT_EQ(Page->ShownCount(), GetParam().Hello);
    // Each search starts from the whole base, not from the last matches: the record found by
    // "HELLO" doesn't hold this word.
    Page->SearchKey(QStringLiteral("恢复"));
    EXPECT_EQ(Page->GetSearchKey(), QStringLiteral("恢复"));
    EXPECT_EQ(Page->ShownCount(), GetParam().Chinese);
    if (Page->HasShowDeleteFile()) {
        // The live "Hello" record leaves the base: the search runs again on the deleted records.
        Page->SearchKey(QStringLiteral("Hello"));
        Page->SetShowDeleteFile(true);
        EXPECT_EQ(Page->ShownCount(), 0u);
        Page->SetShowDeleteFile(false);
        // The key outlives the filter change: the search runs over all records again without
        // another SearchKey call.
        EXPECT_EQ(Page->ShownCount(), GetParam().Hello);
    }
    Page->SearchKey(QString());
    EXPECT_EQ(Page->GetSearchKey(), QString());
    EXPECT_EQ(Page->ShownCount(), GetParam().Records);
}

// AllSelect and ClearSelect change the selection silently, while AllSelectButtonEvent in the next
// test tells the delegate.
TEST_P(PageContract, ResultsPageSelectionIsNotReportedBack)
{
    Load();
    Page->AllSelect();
    EXPECT_TRUE(Page->isSelectData());
    EXPECT_TRUE(Page->AllSelectButtonState());
    Page->ClearSelect();
    EXPECT_FALSE(Page->isSelectData());
    EXPECT_FALSE(Page->AllSelectButtonState());
    EXPECT_TRUE(Reports.Selections.empty());
}

TEST_P(PageContract, PageBoxReportsWhetherTheWholeLoadIsSelected)
{
    Load();
    Page->AllSelectButtonEvent(true);
    Page->AllSelectButtonEvent(false);
    // Selecting the matches of a search is not the whole load.
    Page->SearchKey(QStringLiteral("hello"));
    Page->AllSelectButtonEvent(true);
    EXPECT_TRUE(Page->isSelectData());
    const long c = GetParam().Category;
    // With the default figures the third value is 1 == 3, so false; it is true only where every
    // record matches. Exactly three entries also means that SearchKey reports no selection.
    const std::vector<std::pair<long, bool>> expected = {
        {c, true}, {c, false}, {c, GetParam().Hello == GetParam().Records}};
    EXPECT_EQ(Reports.Selections, expected);
}

TEST_P(PageContract, SavedSelectionNeedsNoPageAndWritesInsideTheFolder)
{
    Load();
    Page->AllSelect();
    const SalvaneSaveJob job = Page->SaveSelection();
    ASSERT_TRUE(job);
    Page.reset();  // the save thread works on its copy alone
    QTemporaryDir dir;
    // A subfolder, so that a file written beside the target shows up in the parent's listing at
    // the end.
    const QString target = dir.filePath(QStringLiteral("target"));
    ASSERT_TRUE(QDir().mkdir(target));
    const SalvaneSaveResult result = job(target);
    EXPECT_TRUE(result.ok()) << result.Failures.value(0).Path.toStdString();
    EXPECT_FALSE(result.FilesWritten.isEmpty());
    for (const QString& file : result.FilesWritten) {
        EXPECT_TRUE(file.startsWith(target + QLatin1Char('/'))) << file.toStdString();
        EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"target"});
}

TEST_P(PageContract, ClearDataLeavesNoStaleRowsInTheView)
{
    Load();
    // Made without a parent, so the pointer owns it; it is destroyed when the test body ends,
    // before the page.
    std::unique_ptr<QWidget> view(Page->CreateView(nullptr));
    ASSERT_NE(view, nullptr);
    // Collected before ClearData, so the check covers the tables that were showing the records.
    const auto tables = view->findChildren<QAbstractItemView*>();
    Page->ClearData();
    EXPECT_EQ(Page->RecordCount(), 0u);
    EXPECT_EQ(Page->ShownCount(), 0u);
    EXPECT_FALSE(Page->isSelectData());
    for (QAbstractItemView* table : tables) {
        if (table->model()) {
            EXPECT_EQ(table->model()->rowCount(), 0);
        }
    }
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(EveryRecordPage, PageContract, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ContractCase>& info) {
                             return std::string(info.param.Name);
                         });

TEST(PageTable, EveryRecordCategoryHasAPageAndNoOtherNumberHasOne)
{
    for (long c = 0; c <= salvane::kLastRecordCategory; ++c) {
        const auto page = MakeSalvanePage(c);
        ASSERT_NE(page, nullptr) << c;
        EXPECT_EQ(page->Category(), c);
        // Categories 0 to 4 and 14 have no deleted-only filter; for them the filter test returns
        // early.
        EXPECT_EQ(page->HasShowDeleteFile(), c >= 5 && c <= 13) << c;
        // The pages of the phone's own apps are the real ones, in the application too.
        if (c >= salvane::kSMS && c <= salvane::kCalendar) {
            EXPECT_FALSE(IsPlaceholderCategory(c)) << c;
        }
    }
    // -1 and 15 are the direct neighbours of the valid range 0..14.
    for (long c : {-1L, 15L, 16L, 17L, 101L}) EXPECT_EQ(MakeSalvanePage(c), nullptr) << c;
    // Categories start at 0, hence the + 1. A category added without a row in kCases fails here.
    EXPECT_EQ(std::size(kCases), size_t(salvane::kLastRecordCategory + 1));
}

}  // namespace
