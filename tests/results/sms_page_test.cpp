// The SMS page: conversations by key, the search (whole conversations or their matching rows),
// the deleted-only filter, ticking by key, the message list of the clicked conversation, the rows
// drawn on demand, and the files saved per conversation.

#include <QAbstractItemModel>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QImage>
#include <QListView>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppLook.h"
#include "NSLanguageText.h"
#include "NSSalvaneSMSView.h"
#include "PaintedColours.h"
#include "ResultsTestSupport.h"
#include "SMSBubbleGeometry.h"
#include "SMSConversationView.h"
#include "WidgetTestApp.h"

namespace {

// A message at `time` ("yyyy/MM/dd HH:mm:ss" in the local time zone, "" for no date); the page
// shows it with a time row before it.
void AddMessage(NSSMSHeadData& head, const QString& text, bool sent, bool deleted, const QString& time)
{
    NSSMSData row;
    row.nType = sent ? 1 : 0;
    row.bDelete = deleted;
    row.Content = text;
    if (!time.isEmpty()) {
        const QDateTime local = QDateTime::fromString(time, QStringLiteral("yyyy/MM/dd HH:mm:ss"));
        EXPECT_TRUE(local.isValid()) << time.toStdString();
        row.lDataTime = local.toSecsSinceEpoch();
    }
    head.SMSDataList << row;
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
        for (qsizetype i = 0; i < qsizetype(Page.MessageRows().size()); ++i) texts << Page.MessageRow(i).Content();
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
    EXPECT_FALSE(model->index(1, 0).data(Qt::ForegroundRole).isValid());
    // As painted: the deleted conversation's texts in red and every row's text at 4.5:1 or more on
    // its row.
    view->resize(900, 500);
    view->show();
    const QImage image = table->viewport()->grab().toImage();
    for (const int row : {1, 2}) {
        for (const int column : {0, 1}) {
            if (model->index(row, column).data().toString().isEmpty()) continue;
            const QRect cell = table->visualRect(model->index(row, column)).adjusted(24 * (column == 0), 2, -2, -2);
            const QColor fill = MostCommonColour(image, cell);
            const QColor ink = StrongestInk(image, cell, fill);
            EXPECT_EQ(IsRed(ink), row == 2) << row << "," << column << " " << ink.name().toStdString();
            EXPECT_GE(ContrastRatio(ink, fill), 4.5) << row << "," << column << " " << ink.name().toStdString();
        }
    }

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
    EXPECT_EQ(ReadAll(file), "Number,Name,Time,Direction,Status,Content\n"
                             "12345,,2016/05/01 03:04:05,Received,Not deleted,hello\n"
                             "12345,,2016/05/01 15:04:05,Sent,Deleted,\"a,b\nc\"\n"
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
    for (const QString& f : result.FilesWritten) EXPECT_TRUE(f.startsWith(chosen + "/Messages/")) << f.toStdString();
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

// The time rows are not delivered: the page makes each from its message's time, in the local time
// zone with the 24-hour hour, the same in every edition, and saves the message with the same text.
// A message without a date shows an empty time row and saves an empty time.
TEST_F(SMSPage, TimeRowsAreMadeFromTheMessageTimeInEveryEdition)
{
    FixedTimeZone zone("CST-8");
    NSSMSDictionary d;
    NSSMSHeadData h = Head("12345", "");
    NSSMSData m;
    m.Content = QStringLiteral("see you");
    m.nType = 1;
    m.lDataTime = 1457067909;  // 2016-03-04 05:05:09 UTC
    h.SMSDataList << m;
    m.Content = QStringLiteral("gone");
    m.nType = 0;
    m.bDelete = true;
    m.lDataTime = 1457067909 + 60;
    h.SMSDataList << m;
    m.Content = QStringLiteral("no date");
    m.bDelete = false;
    m.lDataTime = 0;
    h.SMSDataList << m;
    h.bDelete = true;
    d.insert(h.Phone, h);

    for (const qint64 edition : {0, 1, 2}) {
        SetTestEdition(edition);
        Page.StartUpdateUI();
        Load(d);
        Page.SelectShowInfo(0);
        SMSMessageModel model(Page);
        QStringList rows;
        for (int r = 0; r < model.rowCount(); ++r) {
            const QModelIndex i = model.index(r);
            rows << QString::number(i.data(SMSMessageModel::AlignmentRole).toULongLong()) + "/" +
                        QString::number(i.data(SMSMessageModel::TypeRole).toInt()) + "/" +
                        (i.data(SMSMessageModel::DeletedRole).toBool() ? "D" : "L") + "/" + i.data().toString();
        }
        EXPECT_EQ(rows, QStringList({"2/1/L/2016/03/04 13:05:09", "1/1/L/see you", "2/0/L/2016/03/04 13:06:09",
                                     "0/0/D/gone", "2/0/L/", "0/0/L/no date"}))
            << edition;

        Page.AllSelect();
        QTemporaryDir dir;
        const SalvaneSaveResult r = Save(dir.path());
        ASSERT_TRUE(r.ok()) << edition;
        ASSERT_EQ(r.FilesWritten.size(), 1) << edition;
        QList<QByteArray> lines = ReadAll(r.FilesWritten[0]).split('\n');
        ASSERT_EQ(lines.size(), 5) << edition;
        for (const auto& [line, time] : {std::pair{1, "2016/03/04 13:05:09"}, {2, "2016/03/04 13:06:09"}, {3, ""}})
            EXPECT_EQ(lines[line].split(',').value(2), QByteArray(time)) << edition << " line " << line;
    }
}

// A message that carries only an attachment (no text, or only the object replacement character
// that marks one) shows the edition's word for an attachment in its bubble and is saved so; a
// text beside an attachment, or of white space alone, is shown and saved as it is.
TEST_F(SMSPage, AMessageOfOnlyAnAttachmentShowsAndSavesTheWordForOne)
{
    const QString mark(QChar::ObjectReplacementCharacter);
    struct Case {
        QString Content;
        bool Word;  // shown as the word for an attachment
    } const cases[] = {
        {mark, true},           {mark + mark, true}, {" " + mark + "\n", true}, {"", true},
        {"look" + mark, false}, {"  ", false},       {"text", false},
    };
    NSSMSDictionary d;
    NSSMSHeadData h = Head("12345", "");
    for (const Case& c : cases) AddMessage(h, c.Content, false, false, "2016/05/01 03:04:05");
    d.insert(h.Phone, h);
    for (const qint64 edition : {0, 1, 2}) {
        SCOPED_TRACE(edition);
        SetTestEdition(edition);
        const QString word = NSLanguageText::TitleText("AttachmentMessage");
        ASSERT_FALSE(word.isEmpty());
        Page.StartUpdateUI();
        Load(d);
        Page.SelectShowInfo(0);
        SMSMessageModel model(Page);
        ASSERT_EQ(model.rowCount(), 2 * int(std::size(cases)));
        Page.AllSelect();
        QTemporaryDir dir;
        const SalvaneSaveResult r = Save(dir.path());
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(r.FilesWritten.size(), 1);
        const QList<QByteArray> lines = ReadAll(r.FilesWritten[0]).split('\n');
        ASSERT_EQ(lines.size(), qsizetype(std::size(cases)) + 2);  // the header, the rows, the end
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.Content.toStdString());
            const QString expected = c.Word ? word : c.Content;
            EXPECT_EQ(model.index(int(2 * i + 1)).data().toString(), expected);
            if (c.Word || !c.Content.trimmed().isEmpty()) {
                EXPECT_EQ(QString::fromUtf8(lines[qsizetype(i) + 1].split(',').last()), expected);
            }
        }
    }
    SetTestEdition(0);
}

// Each piece of a time text finds its time row, whatever part of the text it is (the search passes
// over time rows only for keys that could be in one); keys that cannot be in any time text find none.
TEST_F(SMSPage, EveryPieceOfATimeTextFindsItsTimeRow)
{
    FixedTimeZone zone("UTC-14");  // fourteen hours ahead: the last second there is has a year of five digits
    NSSMSDictionary d;
    NSSMSHeadData h = Head("x@example.com", "");
    AddMessage(h, "alpha", false, false, "2016/05/03 12:00:00");
    NSSMSData last;
    last.Content = QStringLiteral("omega");
    last.lDataTime = 253402300799;  // 9999-12-31 23:59:59 UTC
    h.SMSDataList << last;
    AddMessage(h, "no date", false, false, "");
    d.insert(h.Phone, h);
    Load(d);
    const QStringList times = {"2016/05/03 12:00:00", "10000/01/01 13:59:59"};
    const QStringList all = {times[0], "alpha", times[1], "omega", "", "no date"};
    Page.SelectShowInfo(0);
    ASSERT_EQ(MessageTexts(), all);

    for (const QString& time : times) {
        for (qsizetype at = 0; at < time.size(); ++at) {
            for (qsizetype n = 1; at + n <= time.size(); ++n) {
                const QString key = time.mid(at, n);
                Page.SearchKey(key);
                ASSERT_EQ(ShownKeys(), QStringList{"x@example.com"}) << key.toStdString();
                Page.SelectShowInfo(0);
                QStringList expected;  // the rows that hold the key (" " is in a message too)
                for (const QString& row : all)
                    if (!row.isEmpty() && row.contains(key)) expected << row;
                ASSERT_EQ(MessageTexts(), expected) << key.toStdString();
            }
        }
    }
    for (const char* key : {"123456", "2016/05/03  12", "2016-05", "a2016", "12:00:00 ", "00/00/00/00"}) {
        Page.SearchKey(QString::fromLatin1(key));
        EXPECT_TRUE(ShownKeys().isEmpty()) << key;
    }
}

// The page's widget, `size` large, showing the rows of its one conversation 10086 (`fill` adds them).
struct ShownConversation {
    ShownConversation(QSize size, const std::function<void(NSSMSHeadData&)>& fill)
    {
        Page.StartUpdateUI();
        NSSMSHeadData h = Head("10086", "");
        fill(h);
        NSSMSDictionary d;
        d.insert(h.Phone, h);
        Page.AddSalvaneFile(d);
        View.reset(Page.CreateView(nullptr));
        View->resize(size);
        View->show();
        Page.SelectShowInfo(0);
        List = View->findChild<QListView*>();
    }

    NSSalvaneSMSView Page;
    std::unique_ptr<QWidget> View;
    QListView* List = nullptr;
};

// Message texts with what they show: one line, wrapped lines, line breaks of every kind, Chinese,
// nothing, and a word longer than a line.
struct TextCase {
    const char* Why;
    QString Text;
    int Lines;              // the lines it takes at the widest wrap width
    bool AtLeast = false;   // Lines is a least number (wrapping depends on the font)
    bool NoSpaces = false;  // one word: broken anywhere, as Qt::TextWrapAnywhere breaks it
};

std::vector<TextCase> TextCases()
{
    const QString sentence = QStringLiteral(
        "Here is the address for Saturday: 221B Baker Street, second floor, the door on the left. Ring twice and wait, "
        "the bell is slow, and bring the cake.");
    return {
        {"one line", "Are we still on for dinner tonight?", 1},
        {"wrapped lines", sentence, 3, true},
        {"a line feed", "first line\nsecond line", 2},
        {"CR LF, CR and LF", "one\r\ntwo\rthree\nfour", 4},
        {"an empty line between", "above\n\nbelow", 3},
        {"a short Chinese text", QStringLiteral("好的，明天见！"), 1},
        {"a long Chinese text", QStringLiteral("我们一起去看电影吧").repeated(6), 2, true},
        {"no text", "", 1},
        {"a word longer than a line", QString(120, QLatin1Char('W')), 3, true, true},
    };
}

// The text as Qt's own wrapped-text drawing shows it (it breaks lines only at line feeds).
QString WithLineFeeds(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// The bubble's text frame holds the text as QPainter::drawText wraps it (between words, or anywhere
// in a word longer than a line) in the font the bubble is painted with, at the frame's width: no line is cut and at
// most one line's height is to spare; the frame is no wider than the text and no wider than the row allows; the row and
// the bubble are the text's height plus their margins.
TEST(SMSRows, TheTextFrameHoldsTheTextAsPaintedWithNoMoreThanALineToSpare)
{
    const QFont viewFont = QApplication::font();
    const QFontMetricsF metrics(SMSBubbleDelegate::BubbleFont(viewFont));
    for (const double cellWidth : {600.0, 260.0}) {
        const double wrap = SMSWrapWidth(cellWidth);
        for (const TextCase& c : TextCases()) {
            for (const quint64 alignment : {SMSALIGN_RECEIVED, SMSALIGN_SENT}) {
                const std::string why = std::string(c.Why) +
                                        (alignment == SMSALIGN_SENT ? ", sent, " : ", received, ") +
                                        std::to_string(int(cellWidth)) + " wide";
                const SMSCellLayout cell =
                    SMSBubbleDelegate::RowLayout(c.Text, alignment, qint32(alignment), viewFont, cellWidth);
                const QRectF frame = cell.TextFrame;
                const int wrapping = c.NoSpaces ? Qt::TextWrapAnywhere : Qt::TextWordWrap;
                const QRectF text = metrics.boundingRect(
                    QRectF(0, 0, frame.width(), 1e6), Qt::AlignLeft | Qt::AlignTop | wrapping, WithLineFeeds(c.Text));
                EXPECT_LE(text.width(), frame.width() + 0.01) << why;
                EXPECT_LT(frame.width() - text.width(), 1.0) << why;
                EXPECT_LE(frame.width(), wrap) << why;
                EXPECT_LE(text.height(), frame.height() + 0.01) << why;
                EXPECT_LT(frame.height() - text.height(), metrics.lineSpacing()) << why;
                const double lines = std::round(frame.height() / metrics.lineSpacing());
                if (cellWidth == 600 && !c.AtLeast) {
                    EXPECT_EQ(lines, c.Lines) << why;
                }
                if (c.AtLeast) {
                    EXPECT_GE(lines, c.Lines) << why;
                }

                const double height = SMSBubbleDelegate::RowHeight(c.Text, alignment, viewFont, cellWidth);
                EXPECT_EQ(height, frame.height() + 20) << why;
                ASSERT_TRUE(cell.HasBubble) << why;
                EXPECT_EQ(cell.Bubble.height(), frame.height() + (alignment == SMSALIGN_SENT ? 20 : 10)) << why;
                EXPECT_GE(cell.Bubble.left(), 10) << why;
                EXPECT_LE(cell.Bubble.right(), cellWidth - 10) << why;
            }
        }
    }
    // Time rows keep their one-line height.
    EXPECT_EQ(SMSBubbleDelegate::RowHeight("2016/05/01 13:04:05", SMSALIGN_TIME, viewFont, 600), 40);
}

// Each row of the list is as high as its geometry, at a wide and at a narrow list; each bubble is
// painted over exactly the height the geometry gives it, and the text painted in it fills its
// frame down to the last line: no empty band under the last line.
TEST(SMSRows, PaintedRowsAndBubblesAreAsHighAsTheirGeometry)
{
    ShownConversation shown(QSize(1100, 1400), [](NSSMSHeadData& h) {
        bool sent = false;
        for (const TextCase& c : TextCases()) {
            AddMessage(h, c.Text, sent, false, "2016/05/01 03:04:05");
            sent = !sent;
        }
    });
    QListView* list = shown.List;
    ASSERT_NE(list, nullptr);
    QAbstractItemModel* model = list->model();
    ASSERT_EQ(model->rowCount(), int(2 * TextCases().size()));

    const QFontMetricsF metrics(SMSBubbleDelegate::BubbleFont(list->font()));
    for (const int viewWidth : {1100, 680}) {
        shown.View->resize(viewWidth, 1400);
        const double cellWidth = SMSBubbleDelegate::CellWidth(list);
        // Each row as high as its geometry, right below the one before.
        auto heightsFollow = [&] {
            int top = list->visualRect(model->index(0, 0)).top();
            for (int row = 0; row < model->rowCount(); ++row) {
                const QModelIndex index = model->index(row, 0);
                const quint64 alignment = index.data(SMSMessageModel::AlignmentRole).toULongLong();
                const double height =
                    SMSBubbleDelegate::RowHeight(index.data().toString(), alignment, list->font(), cellWidth);
                const QRect rect = list->visualRect(index);
                if (rect.height() != height || rect.top() != top) return false;
                top = rect.bottom() + 1;
            }
            return true;
        };
        ASSERT_TRUE(WaitUntil(heightsFollow)) << viewWidth << " wide";

        const QImage image = list->viewport()->grab().toImage();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            const quint64 alignment = index.data(SMSMessageModel::AlignmentRole).toULongLong();
            if (alignment == SMSALIGN_TIME) continue;
            const QRect rect = list->visualRect(index);
            ASSERT_LE(rect.bottom(), image.height()) << row;
            EXPECT_EQ(rect.width(), cellWidth) << row;
            const SMSCellLayout cell =
                SMSBubbleDelegate::RowLayout(index.data().toString(), alignment,
                                             index.data(SMSMessageModel::TypeRole).toInt(), list->font(), rect.width());
            const QRectF bubble = YDown(cell.Bubble, rect.height()).translated(rect.topLeft());
            // Down a column of the bubble's left padding, left of the text.
            const int x = int(bubble.left()) + 3;
            const QRgb fill = (alignment == SMSALIGN_SENT ? QColor(0, 240, 81) : QColor(228, 229, 235)).rgb();
            int first = -1, last = -1;
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                if (image.pixel(x, y) != fill) continue;
                if (first < 0) first = y;
                last = y;
            }
            const std::string why = std::to_string(viewWidth) + " wide, row " + std::to_string(row);
            EXPECT_NEAR(first, bubble.top(), 2) << why;
            EXPECT_NEAR(last + 1, bubble.bottom(), 2) << why;

            // The text's ink lies in its frame and reaches down into the frame's last line.
            const QRectF frame = YDown(cell.TextFrame, rect.height()).translated(rect.topLeft());
            QRect ink;
            const QRect inside = bubble.toRect().adjusted(2, 2, -2, -2);
            for (int y = inside.top(); y <= inside.bottom(); ++y)
                for (int x = inside.left(); x <= inside.right(); ++x)
                    if (image.pixel(x, y) != fill) ink |= QRect(x, y, 1, 1);
            if (index.data().toString().isEmpty()) {
                EXPECT_TRUE(ink.isNull()) << why;
                continue;
            }
            EXPECT_TRUE(frame.adjusted(-1, -1, 1, 1).contains(QRectF(ink))) << why;
            EXPECT_GT(ink.bottom() + 1, frame.bottom() - metrics.lineSpacing()) << why;
        }
    }
}

// Every kind of bubble as painted: its text reads at 4.5:1 or more on it, in the colours of the
// bubble look, and so does its time on the page; a deleted message's text is another colour than a live one's, and only
// a deleted message has the dark red edge.
TEST(SMSRows, EveryBubbleKindIsReadableAndDeletedOnesAreMarkedTwice)
{
    struct Kind {
        const char* Why;
        bool Sent;
        bool Deleted;
    };
    const Kind kinds[] = {{"received", false, false},
                          {"received deleted", false, true},
                          {"sent", true, false},
                          {"sent deleted", true, true}};
    ShownConversation shown(QSize(900, 700), [&](NSSMSHeadData& h) {
        for (const Kind& k : kinds)
            AddMessage(h, "Meet me at the station at nine", k.Sent, k.Deleted, "2016/05/01 03:04:05");
    });
    QListView* list = shown.List;
    ASSERT_NE(list, nullptr);
    QAbstractItemModel* model = list->model();
    ASSERT_EQ(model->rowCount(), 8);
    ASSERT_TRUE(WaitUntil([&] { return list->visualRect(model->index(7, 0)).height() > 20; }));
    const QImage image = list->viewport()->grab().toImage();
    QColor inks[2][2];
    for (int k = 0; k < 4; ++k) {
        const Kind& kind = kinds[k];
        // The time above the bubble, on the page.
        const QRect time = list->visualRect(model->index(2 * k, 0)).adjusted(0, 1, 0, -1);
        const QColor page = MostCommonColour(image, time);
        EXPECT_GE(ContrastRatio(StrongestInk(image, time, page), page), 4.5) << kind.Why << " time";
        const QModelIndex index = model->index(2 * k + 1, 0);  // after its time row
        ASSERT_EQ(index.data(SMSMessageModel::DeletedRole).toBool(), kind.Deleted) << kind.Why;
        const quint64 alignment = index.data(SMSMessageModel::AlignmentRole).toULongLong();
        const QRect rect = list->visualRect(index);
        const SMSCellLayout cell =
            SMSBubbleDelegate::RowLayout(index.data().toString(), alignment, 0, list->font(), rect.width());
        const QRect bubble = YDown(cell.Bubble, rect.height()).translated(rect.topLeft()).toRect();
        const QRect text = YDown(cell.TextFrame, rect.height()).translated(rect.topLeft()).toRect();
        const MessageBubbleLook look = BubbleLook(kind.Sent, kind.Deleted);

        const QColor fill = MostCommonColour(image, text);
        EXPECT_EQ(fill, look.fill) << kind.Why;
        // The text is painted in its colour (where antialiasing blends dark red into green, a
        // blended pixel can even stand out more than the text itself).
        EXPECT_GT(CountColour(image, text, look.text), 0) << kind.Why;
        EXPECT_GE(ContrastRatio(look.text, fill), 4.5) << kind.Why;
        inks[kind.Sent][kind.Deleted] = StrongestInk(image, text, fill);

        // The edge: inside the bubble's side without the tail, beside the text.
        const QRect band(kind.Sent ? bubble.left() + 1 : bubble.right() - 1, text.top(), 1, text.height());
        EXPECT_EQ(CountColour(image, band, AppColor::BubbleDeletedRed()), kind.Deleted ? band.height() : 0) << kind.Why;
    }
    for (const bool sent : {false, true}) EXPECT_NE(inks[sent][true], inks[sent][false]) << sent;
}

TEST(SMSRows, ALongConversationIsDrawnOnlyWhereItIsSeenAndMeasuredOncePerRow)
{
    ShownConversation shown(QSize(900, 600), [](NSSMSHeadData& h) {
        for (int i = 0; i < 5000; ++i)
            AddMessage(h, QStringLiteral("message number %1").arg(i), i % 2, false, "2016/05/01 03:04:05");
    });
    QListView* list = shown.List;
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

// A damaged backup can hold a message text megabytes long. Its bubble shows the start of the text
// with "…" and is measured and painted as fast as any other; the search still looks in the whole
// text and the saved file holds all of it.
TEST(SMSRows, AHugeMessageIsShownCutAndMeasuredAndPaintedFast)
{
    const QString huge =
        QStringLiteral("Start of it ") + QString(1000000, QLatin1Char('w')) + QStringLiteral(" tailword");
    ShownConversation shown(QSize(900, 600), [&](NSSMSHeadData& h) {
        AddMessage(h, "before", false, false, "2016/05/01 03:04:05");
        AddMessage(h, huge, true, false, "2016/05/01 03:04:06");
        AddMessage(h, "after", false, false, "2016/05/01 03:04:07");
    });
    QListView* list = shown.List;
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->model()->rowCount(), 6);

    const QString bubble = SMSShownText(huge);
    EXPECT_EQ(bubble.size(), 4097);
    EXPECT_TRUE(bubble.startsWith(QStringLiteral("Start of it www")));
    EXPECT_TRUE(bubble.endsWith(QChar(0x2026)));

    QElapsedTimer clock;
    clock.start();
    const double cellWidth = SMSBubbleDelegate::CellWidth(list);
    const double height = SMSBubbleDelegate::RowHeight(huge, SMSALIGN_SENT, list->font(), cellWidth);
    EXPECT_LT(clock.elapsed(), 2000);
    // As high as the shown text, and no higher.
    EXPECT_EQ(height, SMSBubbleDelegate::RowHeight(bubble, SMSALIGN_SENT, list->font(), cellWidth));
    const QModelIndex row = list->model()->index(3, 0);
    ASSERT_TRUE(WaitUntil([&] { return list->visualRect(row).height() == int(height); }));
    clock.restart();
    list->scrollTo(row, QAbstractItemView::PositionAtTop);
    EXPECT_FALSE(list->viewport()->grab().toImage().isNull());
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST_F(SMSPage, AHugeMessageAmongManyIsSearchedFastAndSavedWhole)
{
    FixedTimeZone zone("UTC0");
    const QString huge = QString(10 * 1000 * 1000, QLatin1Char('w')) + QStringLiteral(" needle");
    NSSMSDictionary d;
    for (int c = 0; c < 100; ++c) {
        NSSMSHeadData h = Head(QStringLiteral("1380000%1").arg(c, 4, 10, QLatin1Char('0')), "");
        for (int i = 0; i < 50; ++i)
            AddMessage(h, QStringLiteral("message %1").arg(i), i % 2, false, "2016/05/01 03:04:05");
        if (c == 42) AddMessage(h, huge, false, true, "2016/05/01 03:04:06");
        d.insert(h.Phone, h);
    }
    Load(d);
    QElapsedTimer clock;
    clock.start();
    Page.SearchKey("NEEDLE");
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(ShownKeys(), QStringList{"13800000042"});

    Page.SearchKey("");
    Page.SetShownSelected(RowOf("13800000042"), true);
    QTemporaryDir dir;
    const SalvaneSaveResult r = Save(dir.path());
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.FilesWritten.size(), 1);
    EXPECT_TRUE(ReadAll(r.FilesWritten[0]).contains(huge.toUtf8()));
}

}  // namespace
