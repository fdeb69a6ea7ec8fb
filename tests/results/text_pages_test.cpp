// The reminders, notes, bookmarks and calendar pages: records selected each by itself (never by
// their title) and saved in the order of ticking, their saved files with commas and line breaks,
// dates that are absent or before 2001, and the calendar's own select-all box.

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include "NSLanguageText.h"
#include "NSSalvaneBookmarksView.h"
#include "NSSalvaneCalendarView.h"
#include "NSSalvaneMemoView.h"
#include "NSSalvaneRemindersView.h"
#include "ResultsTestSupport.h"
#include "ShownText.h"
#include "WidgetTestApp.h"

namespace {

// 2000-06-15 12:00:00 UTC: before 2001, the phone databases' epoch.
constexpr qint64 kBefore2001 = 961070400;
// 2016-05-01 15:30:00 UTC.
constexpr qint64 kAfternoon = 1462116600;

// Each of these four structs describes one page to the typed tests: the page class, its record
// type, a maker of records that differ only in title, and the saved file's name. The class names
// run crosswise here: NSSalvaneMemoView writes Reminders.csv, while NSSalvaneRemindersView writes
// Notes.csv.
struct Reminders {
    using Page = NSSalvaneMemoView;
    using Record = NSMemoData;
    static Record Titled(const QString& t)
    {
        Record r;
        r.Title = t;
        r.Content = "notes";
        return r;
    }
    static const char* File() { return "Reminders.csv"; }
};
struct Notes {
    using Page = NSSalvaneRemindersView;
    using Record = NSRemindersData;
    static Record Titled(const QString& t)
    {
        Record r;
        r.Title = t;
        r.Content = "body";
        return r;
    }
    static const char* File() { return "Notes.csv"; }
};
struct Bookmarks {
    using Page = NSSalvaneBookmarksView;
    using Record = NSBookmarksData;
    // A bookmark's title goes into BookMarks, and the address is the same for each record made
    // here, so a test that needs different addresses must set them itself.
    static Record Titled(const QString& t)
    {
        Record r;
        r.BookMarks = t;
        r.Address = "https://example.org/";
        return r;
    }
    static const char* File() { return "Bookmarks.csv"; }
};
struct Calendar {
    using Page = NSSalvaneCalendarView;
    using Record = NSCalendarData;
    static Record Titled(const QString& t)
    {
        Record r;
        r.Title = t;
        r.addres = "Home";
        return r;
    }
    static const char* File() { return "Calendar.csv"; }
};

// The fixture holds a fresh page and a recording delegate for each test. Tests call Load first,
// then tick records, and read the result through SelectedRecords, Reports or SavedLines.
template <class Kind>
class TextPage : public ::testing::Test {
protected:
    using Record = typename Kind::Record;
    // The delegate is set before the records arrive, so Reports can catch what the page tells it
    // from the start.
    void Load(const QList<Record>& records)
    {
        Page.setDelegate(&Reports);
        Page.StartUpdateUI();
        Page.AddSalvaneFile(records);
    }
    // The data lines of the saved file, without the header.
    QList<QByteArray> SavedLines()
    {
        QTemporaryDir dir;
        // EXPECT is used because a gtest ASSERT returns without a value and would not compile in a
        // function that returns a list.
        EXPECT_TRUE(Page.SalvaneAllSelect(dir.path()).ok());
        QList<QByteArray> lines = ReadAll(dir.filePath(Kind::File())).split('\n');
        // The file ends in a line break, so the split leaves an empty last part: a header and two
        // rows give four parts, and mid(1, 2) keeps the rows. This counts records correctly only
        // while no field holds a line break, which is true of the records made by Titled.
        return lines.mid(1, lines.size() - 2);
    }
    // Declared before Page so that it is destroyed after it: the page is given a pointer to this
    // object.
    RecordingDelegate Reports;
    typename Kind::Page Page;
};

using Kinds = ::testing::Types<Reminders, Notes, Bookmarks, Calendar>;
// Each TYPED_TEST below runs once for each of the four kinds. The fixture is a template base
// there, so its members must be reached through this->.
TYPED_TEST_SUITE(TextPage, Kinds);

TYPED_TEST(TextPage, RecordsWithOneTitleAreSelectedEachByItself)
{
    using K = TypeParam;
    // Two records titled "Same", two untitled, one other.
    auto second = K::Titled("Same");
    // Gives the second bookmark its own address, so it shares only the title with the first. The
    // two untitled bookmarks still agree in both title and address, and must count as two records
    // all the same.
    if constexpr (std::is_same_v<K, Bookmarks>) second.Address = "https://other.example/";
    this->Load({K::Titled("Same"), second, K::Titled(""), K::Titled(""), K::Titled("Other")});
    auto& page = this->Page;

    page.SetShownSelected(1, true);
    EXPECT_EQ(page.SelectedRecords(), (std::vector<qsizetype>{1}));
    EXPECT_FALSE(page.IsShownSelected(0));
    page.SetShownSelected(3, true);
    EXPECT_EQ(page.SelectedRecords(), (std::vector<qsizetype>{1, 3}));
    EXPECT_FALSE(page.IsShownSelected(2));
    // Ticking a ticked record again adds nothing.
    page.SetShownSelected(1, true);
    page.SetShownSelected(0, true);
    // The numbers are record positions in the order of ticking. The second tick of 1 neither adds
    // it nor moves it to the end: {1, 3} becomes {1, 3, 0}.
    EXPECT_EQ(page.SelectedRecords(), (std::vector<qsizetype>{1, 3, 0}));
    // Unticking takes only that record.
    page.SetShownSelected(1, false);
    EXPECT_EQ(page.SelectedRecords(), (std::vector<qsizetype>{3, 0}));
    EXPECT_FALSE(page.AllSelectButtonState());
    // Saved once each, in the order of ticking.
    const QList<QByteArray> lines = this->SavedLines();
    // Record 3 was ticked before record 0, so the untitled row comes first, and its empty title
    // makes the line start with a comma.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(",")) << lines[0].toStdString();  // untitled
    EXPECT_TRUE(lines[1].startsWith("Same,")) << lines[1].toStdString();

    // "Every record selected" compares sets: four of five never reads as all.
    page.SetShownSelected(1, true);
    page.SetShownSelected(2, true);
    // From {3, 0}, ticking 1 and 2 gives four records. This repeated tick is the fifth step, so a
    // page that counted ticks instead of records would wrongly report that all are selected.
    page.SetShownSelected(2, true);
    // A report pairs the page's category with whether every record is selected; back() is the
    // latest one.
    EXPECT_EQ(this->Reports.Selections.back(), (std::pair<long, bool>{page.Category(), false}));
    page.SetShownSelected(4, true);
    EXPECT_EQ(this->Reports.Selections.back(), (std::pair<long, bool>{page.Category(), true}));
    EXPECT_TRUE(page.AllSelectButtonState());
}

TYPED_TEST(TextPage, ThePageBoxTakesTheShownRecordsAndTheResultsPageEveryRecord)
{
    using K = TypeParam;
    this->Load({K::Titled("alpha"), K::Titled("beta"), K::Titled("alphabet")});
    auto& page = this->Page;
    // "beta" is ticked before the search hides it, so the box has a hidden selection to keep or to
    // drop.
    page.SetShownSelected(1, true);
    page.SearchKey(QStringLiteral("ALPHA"));
    // The key is kept in lower case, and "ALPHA" matches both "alpha" and "alphabet".
    EXPECT_EQ(page.GetSearchKey(), "alpha");
    ASSERT_EQ(page.ShownCount(), 2u);
    page.AllSelectButtonEvent(true);
    if constexpr (std::is_same_v<K, Calendar>) {
        // The calendar's box keeps the hidden "beta" and adds the shown ones after it.
        EXPECT_EQ(page.SelectedRecords(), (std::vector<qsizetype>{1, 0, 2}));
    } else {
        // On the other pages the box replaces the selection with the shown records, so the hidden
        // record 1 drops out.
        EXPECT_EQ(page.SelectedRecords(), (std::vector<qsizetype>{0, 2}));
    }
    // Clearing the box empties the whole selection while the search is still on, which on the
    // calendar includes the hidden "beta".
    page.AllSelectButtonEvent(false);
    EXPECT_TRUE(page.SelectedRecords().empty());
    // AllSelect ignores the search: record 1 is still hidden, yet it is selected, and the result
    // is in record order.
    page.AllSelect();
    EXPECT_EQ(page.SelectedRecords(), (std::vector<qsizetype>{0, 1, 2}));
}

// A damaged backup can hold a record whose title is megabytes long: its page lists it with the
// start of the title and finds it by a word at its end quickly, and its saved file holds all of it.
TYPED_TEST(TextPage, AHugeTitleIsListedAndSearchedFastAndSavedWhole)
{
    using K = TypeParam;
    // The word to search for stands after ten million letters, far past the part a cell shows, so
    // it is found only if the search reads the full title.
    const QString huge = QString(10 * 1000 * 1000, QLatin1Char('w')) + QStringLiteral(" tailword");
    this->Load({K::Titled("alpha"), K::Titled(huge), K::Titled("beta")});
    auto& page = this->Page;
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QWidget> view(page.CreateView(nullptr));
    view->resize(900, 600);
    view->show();
    // grab() makes the view paint itself, so the time limit covers laying out and drawing the row
    // as well as building the widgets.
    EXPECT_FALSE(view->grab().isNull());
    EXPECT_LT(clock.elapsed(), 2000);
    // Its cell holds the start of the title, cut with "…".
    const QTableView* table = view->findChild<QTableView*>();
    ASSERT_NE(table, nullptr);
    QStringList cells;
    // The title's column may differ between the pages, so all cells of the row are gathered and
    // the cut title is looked for among them.
    for (int column = 0; column < table->model()->columnCount(); ++column)
        cells << table->model()->index(1, column).data().toString();
    EXPECT_TRUE(cells.contains(QString(kShownTextLimit, QLatin1Char('w')) + QChar(0x2026)));
    clock.restart();
    page.SearchKey(QStringLiteral("TAILWORD"));
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(page.ShownCount(), 1u);
    // The search is cleared before ticking, so that position 1 is counted over the three loaded
    // records and means the huge one.
    page.SearchKey(QString());
    page.SetShownSelected(1, true);
    const QList<QByteArray> lines = this->SavedLines();
    ASSERT_EQ(lines.size(), 1);
    // The title has no comma, quote or line break and so stands unquoted at the start of the line.
    // The failure message is cut to 40 bytes to keep megabytes out of the log.
    EXPECT_TRUE(lines[0].startsWith(huge.toUtf8())) << lines[0].left(40).toStdString();
}

TEST(CalendarBox, EachShownEventOnceAndMovedToTheEnd)
{
    NSSalvaneCalendarView page;
    page.StartUpdateUI();
    page.AddSalvaneFile(QList<NSCalendarData>{Calendar::Titled("a"), Calendar::Titled("b"), Calendar::Titled("c")});
    page.SetShownSelected(1, true);
    page.SetShownSelected(0, true);
    page.AllSelectButtonEvent(true);
    // The ticks had left {1, 0}. The box takes the shown records out of that order and appends
    // them in list order, which gives {0, 1, 2} with no record twice.
    EXPECT_EQ(page.SelectedRecords(), (std::vector<qsizetype>{0, 1, 2}));
    page.SetShownSelected(0, false);
    page.SetShownSelected(0, true);
    // Unticking 0 leaves {1, 2}, and ticking it again puts it at the end instead of in its old
    // place.
    EXPECT_EQ(page.SelectedRecords(), (std::vector<qsizetype>{1, 2, 0}));
}

// The whole file is compared, which fixes the header, the column order, the quoting and the final
// line break together.
TEST(TextPageFiles, RemindersGolden)
{
    // Dates are written in local time, so the zone is fixed to UTC for the expected texts to hold
    // on any machine.
    FixedTimeZone zone("UTC0");
    NSMemoData done;
    done.Title = "Call Bob, then Ann";
    done.Type = "Work, home";
    done.Location = "Office\nfloor 2";
    done.Content = "ask, then\nwrite down";
    done.bComplete = true;
    done.lDataTime = kAfternoon;
    NSMemoData open;
    open.Title = "Old";
    open.bDelete = true;
    open.lDataTime = kBefore2001;
    // Its date is left at the default, which shows and saves as blank, unlike the old but real
    // date of the record before it.
    NSMemoData undated;
    undated.Title = "No date";
    NSSalvaneMemoView page;
    page.StartUpdateUI();
    page.AddSalvaneFile(QList<NSMemoData>{done, open, undated});
    // A table row has five texts and keeps line breaks as they are; the notes and the deleted
    // status appear only in the saved file.
    EXPECT_EQ(NSSalvaneMemoView::RowTexts(done),
              QStringList({"Call Bob, then Ann", "Work, home", "Office\nfloor 2", "Completed", "2016-05-01 15:30:00"}));
    EXPECT_EQ(NSSalvaneMemoView::RowTexts(open)[3], "Not completed");
    EXPECT_EQ(NSSalvaneMemoView::RowTexts(open)[4], "2000-06-15 12:00:00");
    EXPECT_EQ(NSSalvaneMemoView::RowTexts(undated)[4], "");
    page.AllSelect();
    QTemporaryDir dir;
    ASSERT_TRUE(page.SalvaneAllSelect(dir.path()).ok());
    // A line break alone is enough to quote a field, as "Office\nfloor 2" shows. The first record
    // has two such fields and so takes up three lines of the file.
    EXPECT_EQ(ReadAll(dir.filePath("Reminders.csv")),
              "Title,List,Location,Completion,Date,Notes,Status\n"
              "\"Call Bob, then Ann\",\"Work, home\",\"Office\nfloor 2\",Completed,2016-05-01 15:30:00,"
              "\"ask, then\nwrite down\",Not deleted\n"
              "Old,,,Not completed,2000-06-15 12:00:00,,Deleted\n"
              "No date,,,Not completed,,,Not deleted\n");
}

TEST(TextPageFiles, NotesGolden)
{
    FixedTimeZone zone("UTC0");
    NSRemindersData a;
    a.Title = "Plan, draft";
    a.Content = "line one,\nline two";
    a.lDataTime = kAfternoon;
    NSRemindersData b;
    b.Content = "untitled, old";
    b.bDelete = true;
    b.lDataTime = kBefore2001;
    NSSalvaneRemindersView page;
    page.StartUpdateUI();
    page.AddSalvaneFile(QList<NSRemindersData>{a, b});
    // The list shows the time to the minute, 15:30, while the saved file below has the seconds as
    // well, 15:30:00.
    EXPECT_EQ(NSSalvaneRemindersView::RowTexts(a), QStringList({"Plan, draft", "2016-05-01 15:30"}));
    // Ticked in reverse, so the file must begin with the second note; its missing title leaves the
    // first field empty.
    page.SetShownSelected(1, true);
    page.SetShownSelected(0, true);
    QTemporaryDir dir;
    ASSERT_TRUE(page.SalvaneAllSelect(dir.path()).ok());
    EXPECT_EQ(ReadAll(dir.filePath("Notes.csv")),
              "Title,Date,Content,Status\n"
              ",2000-06-15 12:00:00,\"untitled, old\",Deleted\n"
              "\"Plan, draft\",2016-05-01 15:30:00,\"line one,\nline two\",Not deleted\n");
}

TEST(TextPageFiles, BookmarksGolden)
{
    NSBookmarksData a;
    a.BookMarks = "Search, results";
    // Holds both a comma and quotes: the saved field is put in quotes and each inner quote is
    // doubled, so "d" becomes ""d"".
    a.Address = "https://search.example/?q=a,b&c=\"d\"";
    NSBookmarksData b;
    b.BookMarks = "Two\nlines";
    b.Address = "https://two.example/";
    b.bDelete = true;
    NSSalvaneBookmarksView page;
    page.StartUpdateUI();
    page.AddSalvaneFile(QList<NSBookmarksData>{a, b});
    page.AllSelect();
    QTemporaryDir dir;
    ASSERT_TRUE(page.SalvaneAllSelect(dir.path()).ok());
    EXPECT_EQ(ReadAll(dir.filePath("Bookmarks.csv")),
              "Title,Address,Status\n"
              "\"Search, results\",\"https://search.example/?q=a,b&c=\"\"d\"\"\",Not deleted\n"
              "\"Two\nlines\",https://two.example/,Deleted\n");
}

TEST(TextPageFiles, CalendarGolden)
{
    FixedTimeZone zone("UTC0");
    NSCalendarData a;
    a.Title = "Lunch, team";
    a.addres = "Canteen, level 1";
    a.Content = "bring, card\nand cash";
    a.lStartTime = kAfternoon;
    a.lEndTime = kAfternoon + 3600;
    NSCalendarData b;
    b.Title = "Birthday";
    b.bDelete = true;
    // Only the start is set: the end stays at its default and must come out blank both in the row
    // and in the file.
    b.lStartTime = kBefore2001;
    // An anniversary entered with its year, before 1970: shown and saved with its date.
    NSCalendarData c;
    c.Title = "Anniversary";
    // Times before 1970 are negative seconds and still count as dates, so a negative value must
    // not be taken for "no date". The end is 1800 seconds later, which turns 09:30 into 10:00.
    c.lStartTime = -1821277800;  // 1912-04-15 09:30 UTC
    c.lEndTime = -1821276000;
    NSSalvaneCalendarView page;
    page.StartUpdateUI();
    page.AddSalvaneFile(QList<NSCalendarData>{a, b, c});
    EXPECT_EQ(NSSalvaneCalendarView::RowTexts(a),
              QStringList({"Lunch, team", "Canteen, level 1", "2016-05-01 15:30", "2016-05-01 16:30"}));
    // A missing place reads "Unknown" in the row but stays empty in the file, where the line
    // starts "Birthday,,".
    EXPECT_EQ(NSSalvaneCalendarView::RowTexts(b), QStringList({"Birthday", "Unknown", "2000-06-15 12:00", ""}));
    EXPECT_EQ(NSSalvaneCalendarView::RowTexts(c),
              QStringList({"Anniversary", "Unknown", "1912-04-15 09:30", "1912-04-15 10:00"}));
    page.AllSelect();
    QTemporaryDir dir;
    ASSERT_TRUE(page.SalvaneAllSelect(dir.path()).ok());
    EXPECT_EQ(ReadAll(dir.filePath("Calendar.csv")),
              "Title,Location,Start,End,Description,Status\n"
              "\"Lunch, team\",\"Canteen, level 1\",2016-05-01 15:30:00,2016-05-01 16:30:00,"
              "\"bring, card\nand cash\",Not deleted\n"
              "Birthday,,2000-06-15 12:00:00,,,Deleted\n"
              "Anniversary,,1912-04-15 09:30:00,1912-04-15 10:00:00,,Not deleted\n");
}

// A locked note (its body encrypted on the phone) shows and is saved with the edition's word for a
// locked note where it gives no body; a note not locked keeps its empty body, and a body a locked
// note does give is shown as it is.
TEST(TextPageFiles, ALockedNoteShowsAndSavesTheWordForOne)
{
    // Word says whether the locked-note text is expected instead of Body. Titles must be unique
    // and free of commas, because the saved lines are matched to their cases by the first field.
    struct Case {
        const char* Title;
        bool Locked;
        const char* Body;
        bool Word;
    } const cases[] = {
        {"Bank codes", true, "", true},
        {"Diary", true, "read before it was locked", false},
        {"Empty", false, "", false},
    };
    QList<NSRemindersData> notes;
    for (const Case& c : cases) {
        NSRemindersData n;
        n.Title = c.Title;
        n.bLocked = c.Locked;
        n.Content = c.Body;
        n.lDataTime = kAfternoon;
        notes << n;
    }
    for (const qint64 edition : {0, 1}) {
        SCOPED_TRACE(edition);
        // The edition is set before the word is read and the page is made, so that the expected
        // and the shown text come from the same one.
        SetTestEdition(edition);
        const QString word = NSLanguageText::TitleText("LockedNote");
        ASSERT_FALSE(word.isEmpty());
        NSSalvaneRemindersView page;
        page.StartUpdateUI();
        page.AddSalvaneFile(notes);
        std::unique_ptr<QWidget> view(page.CreateView(nullptr));
        view->resize(800, 500);
        view->show();
        QTableView* table = view->findChild<QTableView*>();
        QPlainTextEdit* body = view->findChild<QPlainTextEdit*>();
        ASSERT_TRUE(table && body);
        for (int row = 0; row < int(std::size(cases)); ++row) {
            table->setCurrentIndex(table->model()->index(row, 0));
            // The case is picked by the record the page says it is showing, not by the row number,
            // so the check doesn't depend on how the table orders its rows.
            const Case& c = cases[page.ShowInfoRecord()];
            EXPECT_EQ(body->toPlainText(), c.Word ? word : QString::fromUtf8(c.Body)) << c.Title;
        }
        // The search finds a locked note by the word it shows.
        page.SearchKey(word);
        // Only "Bank codes" shows the word. "Diary" is locked too but shows its own body, so it
        // must not be found.
        EXPECT_EQ(page.ShownCount(), 1u);
        page.SearchKey(QString());

        page.AllSelect();
        QTemporaryDir dir;
        const SalvaneSaveResult r = page.SalvaneAllSelect(dir.path());
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(r.FilesWritten.size(), 1);
        const QList<QByteArray> lines = ReadAll(r.FilesWritten[0]).split('\n');
        // The two extra parts are the header and the empty text after the last line break: three
        // notes give five.
        ASSERT_EQ(lines.size(), qsizetype(std::size(cases)) + 2);
        for (const Case& c : cases) {
            bool found = false;
            for (const QByteArray& line : lines) {
                // A plain split at commas is enough because no title, body or date here has one;
                // field 2 is the content column.
                const QList<QByteArray> fields = line.split(',');
                if (fields.value(0) != c.Title) continue;
                found = true;
                EXPECT_EQ(QString::fromUtf8(fields.value(2)), c.Word ? word : QString::fromUtf8(c.Body)) << c.Title;
            }
            // Without this, a note absent from the file would go unnoticed, since the inner loop
            // would simply compare nothing.
            EXPECT_TRUE(found) << c.Title;
        }
    }
    // The loop ends with edition 1 set, so edition 0 is put back for the tests that run after this
    // one.
    SetTestEdition(0);
}

}  // namespace
