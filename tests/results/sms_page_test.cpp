// The SMS page: conversations by key, the search (whole conversations or their matching rows),
// the deleted-only filter, ticking by key, the message list of the clicked conversation, the rows
// drawn on demand, and the files saved per conversation.

#include <QAbstractItemModel>
#include <QApplication>
#include <QListView>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "NSLanguageText.h"
#include "NSSalvaneSMSView.h"
#include "ResultsTestSupport.h"
#include "SMSBubbleGeometry.h"
#include "SMSConversationView.h"
#include "WidgetTestApp.h"

namespace {

// A message row and the time row before it.
void AddMessage(NSSMSHeadData& head, const QString& text, bool sent, bool deleted, const QString& time)
{
    NSSMSData timeRow;
    timeRow.nType = sent ? 1 : 0;
    timeRow.Time = time;
    timeRow.Content = time;
    timeRow.Alignment = SMSALIGN_TIME;
    NSSMSData row;
    row.nType = sent ? 1 : 0;
    row.bDelete = deleted;
    row.Content = text;
    row.Time = time;
    row.Alignment = sent ? SMSALIGN_SENT : SMSALIGN_RECEIVED;
    head.SMSDataList << timeRow << row;
    head.bDelete = head.bDelete || deleted;
}

NSSMSHeadData Head(const QString& key, const QString& name)
{
    NSSMSHeadData h;
    h.Phone = key;
    h.Name = name;
    return h;
}

// Four conversations in key order: 10086 (two live messages), 13800001111 "Alice" (one deleted),
// 13900002222 (none deleted), "Unknown_1" without a number.
NSSMSDictionary Sample()
{
    NSSMSDictionary d;
    NSSMSHeadData op = Head("10086", "");
    AddMessage(op, "Your balance is low", false, false, "2016/05/01 10:00:00");
    AddMessage(op, "ABC offer inside", false, false, "2016/06/02 11:00:00");
    d.insert(op.Phone, op);
    NSSMSHeadData alice = Head("13800001111", "Alice");
    AddMessage(alice, "hello there", false, false, "2016/05/03 12:00:00");
    AddMessage(alice, "the secret", true, true, "2016/07/04 13:00:00");
    d.insert(alice.Phone, alice);
    NSSMSHeadData bob = Head("13900002222", "Bob abc");
    AddMessage(bob, "see you", true, false, "2017/01/01 09:00:00");
    d.insert(bob.Phone, bob);
    NSSMSHeadData none = Head("Unknown_1", "");
    AddMessage(none, "from nowhere", false, false, "2018/01/01 08:00:00");
    d.insert(none.Phone, none);
    return d;
}

class SMSPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        Page.setDelegate(&Reports);
        Page.StartUpdateUI();
    }
    void Load(const NSSMSDictionary& d = Sample()) { Page.AddSalvaneFile(d); }
    QStringList ShownKeys() const
    {
        QStringList keys;
        for (qsizetype row = 0; row < qsizetype(Page.ShownCount()); ++row) keys << Page.ShownRecordAt(row).Key;
        return keys;
    }
    QStringList MessageTexts() const
    {
        QStringList texts;
        for (qsizetype i = 0; i < qsizetype(Page.MessageRows().size()); ++i) texts << Page.MessageRow(i).Content;
        return texts;
    }
    QStringList SelectedKeys() const
    {
        QStringList keys;
        for (qsizetype record : Page.SelectedRecords()) keys << Page.Records().at(record).Key;
        return keys;
    }
    qsizetype RowOf(const QString& key) const
    {
        for (qsizetype row = 0; row < qsizetype(Page.ShownCount()); ++row)
            if (Page.ShownRecordAt(row).Key == key) return row;
        return -1;
    }
    SalvaneSaveResult Save(const QString& folder) const { return Page.SalvaneAllSelect(folder); }

    RecordingDelegate Reports;
    NSSalvaneSMSView Page;
};

TEST_F(SMSPage, CountsConversationsInKeyOrder)
{
    Load();
    const std::vector<std::pair<long, unsigned long>> counts = {{5, 4}};
    EXPECT_EQ(Reports.Counts, counts);
    EXPECT_EQ(ShownKeys(), QStringList({"10086", "13800001111", "13900002222", "Unknown_1"}));
}

TEST_F(SMSPage, SearchFindsWholeConversationsByKeyOrNameAndCutsTheRestToMatchingRows)
{
    Load();
    struct Case {
        const char* Key;
        QStringList Shown;
        // For each shown conversation, clicked: the texts of the rows the message list shows.
        std::vector<QStringList> Rows;
    };
    const Case cases[] = {
        {"1380000", {"13800001111"}, {{"2016/05/03 12:00:00", "hello there", "2016/07/04 13:00:00", "the secret"}}},
        {"ALICE", {"13800001111"}, {{"2016/05/03 12:00:00", "hello there", "2016/07/04 13:00:00", "the secret"}}},
        // "abc": a message of 10086, and Bob's name (whole conversation).
        {"abc", {"10086", "13900002222"}, {{"ABC offer inside"}, {"2017/01/01 09:00:00", "see you"}}},
        // A date prefix finds time rows, alone.
        {"2016/05", {"10086", "13800001111"}, {{"2016/05/01 10:00:00"}, {"2016/05/03 12:00:00"}}},
        {"SECRET", {"13800001111"}, {{"the secret"}}},
        {"nothing like it", {}, {}},
    };
    for (const Case& c : cases) {
        Page.SearchKey(QString::fromUtf8(c.Key));
        EXPECT_EQ(ShownKeys(), c.Shown) << c.Key;
        for (qsizetype row = 0; row < qsizetype(c.Rows.size()); ++row) {
            Page.SelectShowInfo(row);
            EXPECT_EQ(MessageTexts(), c.Rows[size_t(row)]) << c.Key << " row " << row;
        }
    }
    // Clearing the key gives every conversation back and empties the message list.
    Page.SelectShowInfo(0);
    Page.SearchKey(QString());
    EXPECT_EQ(ShownKeys().size(), 4);
    EXPECT_TRUE(Page.MessageRows().empty());
    // Clearing it again, with no search in force, keeps the list.
    Page.SelectShowInfo(1);
    Page.SearchKey(QString());
    EXPECT_EQ(MessageTexts().size(), 4);
}

TEST_F(SMSPage, DeletedOnlyFilterKeepsConversationsWithDeletedMessagesWhole)
{
    Load();
    Page.SelectShowInfo(0);
    Page.SetShowDeleteFile(true);
    EXPECT_TRUE(Page.MessageRows().empty());  // the filter empties the message list
    EXPECT_EQ(ShownKeys(), QStringList({"13800001111"}));
    Page.SelectShowInfo(0);
    EXPECT_EQ(MessageTexts(), QStringList({"2016/05/03 12:00:00", "hello there", "2016/07/04 13:00:00", "the secret"}));
    // A search under the filter looks only at those.
    Page.SearchKey(QStringLiteral("see"));
    EXPECT_TRUE(ShownKeys().isEmpty());
    Page.SetShowDeleteFile(false);
    EXPECT_EQ(ShownKeys(), QStringList({"13900002222"}));
}

TEST_F(SMSPage, ConversationCellsShowTheKeyAndTickingSelectsByKey)
{
    NSSMSDictionary d = Sample();
    NSSMSHeadData empty = Head("", "");
    AddMessage(empty, "no number at all", false, false, "2019/01/01 00:00:00");
    d.insert(QString(), empty);
    Load(d);
    std::unique_ptr<QWidget> view(Page.CreateView(nullptr));
    QTableView* table = view->findChild<QTableView*>();
    ASSERT_NE(table, nullptr);
    QAbstractItemModel* model = table->model();
    ASSERT_EQ(model->rowCount(), 5);
    // The empty key comes first and shows "Unknown"; names beside the keys.
    EXPECT_EQ(model->index(0, 0).data().toString(), NSLanguageText::TitleText("Unknown"));
    EXPECT_EQ(model->index(2, 0).data().toString(), "13800001111");
    EXPECT_EQ(model->index(2, 1).data().toString(), "Alice");
    EXPECT_EQ(model->index(2, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_FALSE(model->index(1, 0).data(Qt::ForegroundRole).isValid());

    // Ticking the "Unknown" row selects the conversation of the empty key, in every edition.
    SetTestEdition(2);
    ASSERT_TRUE(model->setData(model->index(0, 0), Qt::Checked, Qt::CheckStateRole));
    ASSERT_TRUE(model->setData(model->index(3, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(SelectedKeys(), QStringList({"", "13900002222"}));
    EXPECT_EQ(model->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    ASSERT_TRUE(model->setData(model->index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(SelectedKeys(), QStringList({"13900002222"}));
    const std::vector<std::pair<long, bool>> reports = {{5, false}, {5, false}, {5, false}};
    EXPECT_EQ(Reports.Selections, reports);
}

TEST_F(SMSPage, GoldenFileOfAConversation)
{
    FixedTimeZone zone("UTC0");
    NSSMSDictionary d;
    NSSMSHeadData h = Head("12345", "");
    AddMessage(h, "hello", false, false, "2016/05/01 03:04:05");
    AddMessage(h, "a,b\nc", true, true, "2016/05/01 15:04:05");
    AddMessage(h, "say \"hi\"", false, false, "");
    d.insert(h.Phone, h);
    Load(d);
    Page.AllSelect();
    QTemporaryDir dir;
    const SalvaneSaveResult result = Save(dir.path());
    ASSERT_TRUE(result.ok());
    const QString file = dir.filePath(NSLanguageText::SavePCData("SMS") + "/12345.csv");
    EXPECT_EQ(result.FilesWritten, QStringList{file});
    EXPECT_EQ(ReadAll(file),
              "Number,Name,Time,Direction,Status,Content\n"
              "12345,,2016/05/01 03:04:05,Received,Not deleted,hello\n"
              "12345,,2016/05/01 15:04:05,Sent,Deleted,a\xEF\xBC\x8C" "b c\n"
              "12345,,,Received,Not deleted,\"say \"\"hi\"\"\"\n");
    // A second save writes a new file beside it.
    ASSERT_TRUE(Save(dir.path()).ok());
    EXPECT_EQ(TreeOf(dir.path()), QStringList({"Messages", "Messages/12345 (2).csv", "Messages/12345.csv"}));
}

TEST_F(SMSPage, HostileKeysStayInsideTheFolder)
{
    NSSMSDictionary d;
    for (const QString& key : {QStringLiteral("../../escape"), QStringLiteral(".."), QStringLiteral("/etc/passwd"),
                               QStringLiteral("a\nb")}) {
        NSSMSHeadData h = Head(key, "");
        AddMessage(h, "text", false, false, "2016/05/01 03:04:05");
        d.insert(key, h);
    }
    Load(d);
    Page.AllSelect();
    QTemporaryDir dir;
    const QString chosen = dir.filePath("chosen");
    ASSERT_TRUE(QDir().mkdir(chosen));
    const SalvaneSaveResult result = Save(chosen);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.FilesWritten.size(), 4);
    for (const QString& f : result.FilesWritten)
        EXPECT_TRUE(f.startsWith(chosen + "/Messages/")) << f.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"chosen"});
    // Never a hidden file.
    EXPECT_EQ(QDir(chosen + "/Messages").entryList(QDir::Files | QDir::Hidden),
              QStringList({"_...csv", "_.._.._escape.csv", "_etc_passwd.csv", "a_b.csv"}));
}

TEST_F(SMSPage, SelectAllDuringASearchSavesWhatTheSearchShows)
{
    Load();
    QTemporaryDir dir;
    const QString messages = dir.filePath("Messages/");
    auto lines = [&](const QString& key) {
        const QList<QByteArray> l = ReadAll(messages + key + ".csv").split('\n');
        return l.mid(1, l.size() - 2);  // without the header and the end
    };

    // "abc": Bob whole (his name), 10086 cut down to one message.
    Page.SearchKey(QStringLiteral("abc"));
    Page.AllSelectButtonEvent(true);
    ASSERT_TRUE(Save(dir.path()).ok());
    EXPECT_EQ(TreeOf(dir.path()), QStringList({"Messages", "Messages/10086.csv", "Messages/13900002222.csv"}));
    EXPECT_EQ(lines("10086"), QList<QByteArray>{"10086,,2016/06/02 11:00:00,Received,Not deleted,ABC offer inside"});
    EXPECT_EQ(lines("13900002222").size(), 1);

    // Ticked by its own box during the search, a conversation is saved whole.
    QTemporaryDir dir2;
    Page.AllSelectButtonEvent(false);
    Page.SetShownSelected(RowOf("10086"), true);
    ASSERT_TRUE(Page.SalvaneAllSelect(dir2.path()).ok());
    EXPECT_EQ(ReadAll(dir2.filePath("Messages/10086.csv")).count('\n'), 3);

    // A date prefix matches only time rows: nothing to write, no header-only file.
    QTemporaryDir dir3;
    Page.SearchKey(QStringLiteral("2016/05"));
    Page.AllSelectButtonEvent(true);
    EXPECT_TRUE(Page.isSelectData());
    const SalvaneSaveResult r3 = Page.SalvaneAllSelect(dir3.path());
    EXPECT_TRUE(r3.ok());
    EXPECT_TRUE(r3.FilesWritten.isEmpty());
    EXPECT_TRUE(TreeOf(dir3.path()).isEmpty());

    // AllSelect from the results page takes every conversation whole.
    QTemporaryDir dir4;
    Page.AllSelect();
    const SalvaneSaveResult r4 = Page.SalvaneAllSelect(dir4.path());
    EXPECT_EQ(r4.FilesWritten.size(), 4);
    EXPECT_EQ(ReadAll(dir4.filePath("Messages/10086.csv")).count('\n'), 3);
}

TEST_F(SMSPage, SelectionIsSavedInTheOrderOfTicking)
{
    Load();
    Page.SetShownSelected(RowOf("13900002222"), true);
    Page.SetShownSelected(RowOf("10086"), true);
    Page.SetShownSelected(RowOf("13900002222"), true);  // once only
    EXPECT_EQ(SelectedKeys(), QStringList({"13900002222", "10086"}));
    QTemporaryDir dir;
    const SalvaneSaveResult r = Save(dir.path());
    ASSERT_EQ(r.FilesWritten.size(), 2);
    EXPECT_TRUE(r.FilesWritten[0].endsWith("/13900002222.csv"));
    EXPECT_TRUE(r.FilesWritten[1].endsWith("/10086.csv"));
}

TEST(SMSRows, RealTextThatNeedsMoreRoomThanItsEstimateGetsIt)
{
    const QFont font = QApplication::font();
    // 33 letters are estimated as one line; wide letters need two in any font.
    const QString wide = QString(33, QLatin1Char('W'));
    EXPECT_EQ(SMSRowHeight(wide), 40);
    EXPECT_GT(SMSBubbleDelegate::RowHeight(wide, SMSALIGN_RECEIVED, font), 40);
    // Never below the estimate; time rows keep it.
    EXPECT_GE(SMSBubbleDelegate::RowHeight(QString(19, QChar(0x6C49)), SMSALIGN_SENT, font), 58);
    EXPECT_EQ(SMSBubbleDelegate::RowHeight("2016/05/01 13:04:05", SMSALIGN_TIME, font), 40);
}

TEST(SMSRows, ALongConversationIsDrawnOnlyWhereItIsSeenAndMeasuredOncePerRow)
{
    NSSalvaneSMSView page;
    page.StartUpdateUI();
    NSSMSDictionary d;
    NSSMSHeadData h = Head("10086", "");
    for (int i = 0; i < 5000; ++i) AddMessage(h, QStringLiteral("message number %1").arg(i), i % 2, false, "2016/05/01 03:04:05");
    d.insert(h.Phone, h);
    page.AddSalvaneFile(d);
    std::unique_ptr<QWidget> view(page.CreateView(nullptr));
    view->resize(900, 600);
    view->show();
    page.SelectShowInfo(0);
    QListView* list = view->findChild<QListView*>();
    ASSERT_NE(list, nullptr);
    auto* delegate = qobject_cast<SMSBubbleDelegate*>(list->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    ASSERT_EQ(list->model()->rowCount(), 10000);
    ASSERT_TRUE(WaitUntil([&] { return delegate->HeightsComputed() == 10000; }, 20000));
    const qsizetype painted = delegate->RowsPainted();
    list->viewport()->grab();
    const qsizetype visible = list->viewport()->height() / 40 + 2;
    EXPECT_LE(delegate->RowsPainted() - painted, visible);
    list->scrollToBottom();
    list->viewport()->grab();
    EXPECT_EQ(delegate->HeightsComputed(), 10000);  // no row measured twice
    EXPECT_LE(delegate->RowsPainted() - painted, 2 * visible);
}

}  // namespace
