// The CSV writer and the rules of writing into the chosen folder: quoting (texts as they are), times,
// new files per save, names from record content, checked writes.

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <vector>

#include <gtest/gtest.h>

#include "CsvFile.h"
#include "NSLanguageText.h"
#include "ResultsTestSupport.h"
#include "SaveTarget.h"

namespace {

// A fresh chosen folder inside a temporary folder, so that anything written beside it shows.
class ChosenFolder {
public:
    // Dir is a member and so exists before this body runs; a single mkdir below it is enough.
    ChosenFolder() { QDir().mkdir(Path()); }
    QString Outer() const { return Dir.path(); }
    QString Path() const { return Dir.filePath(QStringLiteral("chosen")); }

private:
    // Removes the whole tree when the object dies, so a ChosenFolder must outlive the SaveTarget
    // that writes into it.
    QTemporaryDir Dir;
};

TEST(CsvWriter, WritesTextsAsTheyAreAndQuotesWhatNeedsIt)
{
    ChosenFolder folder;
    SaveTarget target(folder.Path());
    {
        // The header is handed over as one finished line with its commas, unlike the rows, whose
        // fields are quoted one by one.
        CsvFile csv(target, target.Root(), QStringLiteral("golden"), QStringLiteral("Name,Text,URL,Empty,Quote"));
        ASSERT_TRUE(csv.ok());
        // A comma, a line break or a double quote each forces quotes around the field, and inner
        // quotes are doubled. The empty field stays unquoted, with nothing between its commas.
        EXPECT_TRUE(csv.WriteRow({QStringLiteral("a,b"), QStringLiteral("x\r\ny"),
                                  QStringLiteral("https://example.org/a,b"), QString(), QStringLiteral("say \"hi\"")}));
        EXPECT_TRUE(csv.WriteRow({QStringLiteral("line\nbreak"), QStringLiteral("1,2\n3"), QStringLiteral("cr\ronly"),
                                  QStringLiteral("恢复"), QStringLiteral("plain")}));
        EXPECT_TRUE(csv.Close());
    }
    // The file starts directly with the header, without a byte order mark, and the Chinese text
    // stands as its UTF-8 bytes. The line break inside a field keeps its CR, while rows end in a
    // bare LF.
    const QByteArray expected = "Name,Text,URL,Empty,Quote\n"
                                "\"a,b\",\"x\r\ny\",\"https://example.org/a,b\",,\"say \"\"hi\"\"\"\n"
                                "\"line\nbreak\",\"1,2\n3\",\"cr\ronly\",\xE6\x81\xA2\xE5\xA4\x8D,plain\n";
    EXPECT_EQ(ReadAll(folder.Path() + "/golden.csv"), expected);
    EXPECT_TRUE(target.Result().ok());
    EXPECT_EQ(target.Result().FilesWritten, QStringList{folder.Path() + "/golden.csv"});
}

// A reader of RFC 4180 written apart from the writer: records of fields separated by commas; a
// field in double quotes may hold commas, line breaks and doubled quotes. Lines may end in CRLF
// or LF. False when the text is not well-formed CSV.
bool ReadCsv(const QByteArray& bytes, std::vector<QStringList>& records)
{
    records.clear();
    QStringList record;
    // Bytes are gathered raw and decoded when the field ends, so a character of several bytes is
    // never cut. The comma, quote and line break bytes cannot occur inside such a character in
    // UTF-8.
    QByteArray field;
    // QuoteInQuoted means a quote was just read inside a quoted field: the next byte decides
    // whether it closed the field or was the first half of a doubled quote.
    enum { FieldStart, Plain, Quoted, QuoteInQuoted } state = FieldStart;
    auto endField = [&] {
        record.append(QString::fromUtf8(field));
        field.clear();
    };
    auto endRecord = [&] {
        // The last field has no comma after it, so the line end must close it first; a line "a,"
        // therefore gives two fields, the second empty.
        endField();
        records.push_back(record);
        record.clear();
    };
    // A comma ends the field, a line end the record; true when bytes[i] was one of them.
    auto endsField = [&](qsizetype& i) {
        const char c = bytes[i];
        // A CR counts only together with the LF after it. The size test keeps a CR at the very end
        // of the text from reading past the bytes.
        const bool lineEnd = c == '\n' || (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n');
        if (c != ',' && !lineEnd) return false;
        // Moves from the CR to its LF, and the loop's own step then passes the LF; this is why the
        // index comes in by reference.
        if (c == '\r') ++i;
        if (c == ',') endField();
        else endRecord();
        state = FieldStart;
        return true;
    };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        switch (state) {
        case FieldStart:
        case Plain:
            // This break leaves the switch, not the loop: the separator is used up and must not be
            // stored as text.
            if (endsField(i)) break;
            // A quote opens a quoted field only as its first byte; later in a plain field it makes
            // the text malformed.
            if (c == '"' && state == FieldStart) {
                state = Quoted;
            } else if (c == '"' || c == '\r') {
                return false;  // a quote inside an unquoted field, or a lone CR outside quotes
            } else {
                field.append(c);
                state = Plain;
            }
            break;
        case Quoted:
            if (c == '"') state = QuoteInQuoted;
            else field.append(c);
            break;
        case QuoteInQuoted:
            if (endsField(i)) break;
            if (c != '"') return false;  // text after a closing quote
            // The second quote of a pair yields one quote and the field goes on: "a""b" in the
            // file is read as a"b.
            field.append('"');
            state = Quoted;
            break;
        }
    }
    if (state == Quoted) return false;  // an unclosed quote
    // Ends a last record that has no line end. After a proper line end the state is FieldStart and
    // the record is empty, so no extra empty record is added.
    if (state != FieldStart || !record.isEmpty()) endRecord();
    return true;
}

// Whatever a recovered text holds, a standard reader gets it back unchanged, field by field, and
// the deleted and live marks of the rows stay apart.
TEST(CsvWriter, AStandardReaderGetsEveryTextBackAsItWas)
{
    const QStringList header = {QStringLiteral("Name"), QStringLiteral("Text"), QStringLiteral("State")};
    // The reader refuses a lone CR or a stray quote outside quotes, so these texts also prove that
    // the writer quotes them.
    const QStringList texts = {
        QStringLiteral("plain"),
        QString(),
        QStringLiteral("a,b"),
        QStringLiteral(","),
        QStringLiteral("say \"hi\""),
        QStringLiteral("\""),
        QStringLiteral("\"\""),
        QStringLiteral("\"starts quoted\" then not"),
        QStringLiteral("x\r\ny"),
        QStringLiteral("line\nbreak"),
        QStringLiteral("cr\ronly"),
        QStringLiteral("ends in a break\n"),
        QStringLiteral("  spaces kept  "),
        QStringLiteral("tab\there"),
        QStringLiteral("\u6062\u590d \u2014 \U0001F600"),
        QStringLiteral("https://example.org/a?b=1,2&c=\"3\""),
    };
    std::vector<QStringList> rows;
    // The second column runs through the texts backwards, so each text is tried in two positions
    // and beside another one: row 0 pairs "plain" with the URL. Even rows are marked deleted, odd
    // rows live.
    for (qsizetype i = 0; i < texts.size(); ++i)
        rows.push_back({texts[i], texts[texts.size() - 1 - i], CsvDeleteMark(i % 2 == 0)});

    ChosenFolder folder;
    SaveTarget target(folder.Path());
    {
        CsvFile csv(target, target.Root(), QStringLiteral("roundtrip"), header.join(QLatin1Char(',')));
        ASSERT_TRUE(csv.ok());
        for (const QStringList& row : rows) EXPECT_TRUE(csv.WriteRow(row));
        EXPECT_TRUE(csv.Close());
    }
    ASSERT_TRUE(target.Result().ok());

    std::vector<QStringList> read;
    ASSERT_TRUE(ReadCsv(ReadAll(folder.Path() + "/roundtrip.csv"), read));
    // One record more than the rows, for the header. A mismatch stops the test here, before the
    // indexing below could run past the end.
    ASSERT_EQ(read.size(), rows.size() + 1);
    EXPECT_EQ(read[0], header);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(read[i + 1], rows[i]) << "row " << i;
    EXPECT_NE(read[1][2], read[2][2]);  // a deleted row reads apart from a live one
}

TEST(CsvWriter, TimesAreTwentyFourHourLocalTimeAndNoDateIsEmpty)
{
    // All the cases are offsets from this midnight, so the expected clock times can be checked by
    // hand.
    const qint64 midnightUtc = 1462060800;  // 2016-05-01 00:00:00 UTC
    struct Case {
        const char* Zone;
        qint64 Time;
        const char* Text;
    };
    // In a POSIX zone string the sign is reversed: "CST-8" lies eight hours east of UTC, so 07:30
    // UTC reads 15:30. The case at minus 8 hours plus 30 minutes is 16:30 UTC on April 30 and
    // already 00:30 on May 1 there. Zero and negative times count as no date.
    const Case cases[] = {
        {"UTC0", midnightUtc + 30 * 60, "2016-05-01 00:30:00"},
        {"UTC0", midnightUtc + 12 * 3600 + 30 * 60, "2016-05-01 12:30:00"},
        {"UTC0", midnightUtc + 15 * 3600 + 30 * 60, "2016-05-01 15:30:00"},
        {"CST-8", midnightUtc + 7 * 3600 + 30 * 60, "2016-05-01 15:30:00"},
        {"CST-8", midnightUtc - 8 * 3600 + 30 * 60, "2016-05-01 00:30:00"},
        {"UTC0", 0, ""},
        {"UTC0", -1, ""},
    };
    for (const Case& c : cases) {
        // Lives for one turn of the loop, so the old zone is back before the next case saves and
        // replaces it.
        FixedTimeZone zone(c.Zone);
        EXPECT_EQ(CsvTime(c.Time), QString::fromLatin1(c.Text)) << c.Zone << " " << c.Time;
    }
}

TEST(CsvWriter, EachSaveWritesANewFileAndNeverAppends)
{
    ChosenFolder folder;
    for (int save = 0; save < 3; ++save) {
        // A new SaveTarget for each turn: the number in the name has to come from the files
        // already in the folder, not from something the object remembers.
        SaveTarget target(folder.Path());
        CsvFile csv(target, target.Root(), QStringLiteral("Calendar"), QStringLiteral("Title,Time"));
        csv.WriteRow({QStringLiteral("event %1").arg(save), QString()});
        EXPECT_TRUE(csv.Close());
    }
    // TreeOf sorts by character, and a space comes before a dot, so the numbered names stand ahead
    // of "Calendar.csv".
    EXPECT_EQ(TreeOf(folder.Path()), (QStringList{"Calendar (2).csv", "Calendar (3).csv", "Calendar.csv"}));
    EXPECT_EQ(ReadAll(folder.Path() + "/Calendar.csv"), "Title,Time\nevent 0,\n");
    EXPECT_EQ(ReadAll(folder.Path() + "/Calendar (2).csv"), "Title,Time\nevent 1,\n");
}

TEST(SaveNames, NamesFromRecordContentAreMadeSafe)
{
    const QString nines(300, QLatin1Char('9'));
    // The limit of 200 counts UTF-8 bytes, not characters: 66 of these take 198 bytes, and a 67th
    // would need 201, so the cut falls between whole characters.
    const QString chinese(100, QChar(0x6062));  // 3 bytes each in UTF-8
    struct Case {
        QString In, Out;
    };
    // Separators and control characters each become "_", and a name starting with a dot gets "_"
    // in front: "../x" turns into ".._x" and then "_.._x". The NUL case gives its length, since
    // the text would otherwise end at the NUL.
    const Case cases[] = {
        {"12345", "12345"},
        {"../x", "_.._x"},
        {"a/b", "a_b"},
        {"a\\b", "a_b"},
        {QString::fromUtf8("a\0b", 3), "a_b"},
        {"tab\tnew\nline", "tab_new_line"},
        {".", "_."},
        {"..", "_.."},
        {"...", "_..."},
        {".hidden", "_.hidden"},
        {nines, QString(200, QLatin1Char('9'))},
        {chinese, QString(66, QChar(0x6062))},
        {"", "Unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SafeFileName(c.In, QStringLiteral("Unknown")), c.Out) << c.In.toStdString();
        EXPECT_LE(SafeFileName(c.In).toUtf8().size(), 200);
    }
    // Without a second argument an empty name falls back to "_".
    EXPECT_EQ(SafeFileName(QString()), QStringLiteral("_"));
    // The slash is replaced, which leaves a name that is not empty, so the fallback ".." is not
    // used.
    EXPECT_EQ(SafeFileName(QStringLiteral("/"), QStringLiteral("..")), QStringLiteral("_"));
}

TEST(SaveNames, HostileNamesStayInsideTheChosenFolder)
{
    ChosenFolder folder;
    SaveTarget target(folder.Path());
    const QString names[] = {"../x", "a/b", QString(300, QLatin1Char('9')), ".", "..", "/etc/passwd", "../../y"};
    for (const QString& name : names) {
        // Each name is tried on three roads: as a CSV file, as a folder, and as a copy inside that
        // folder.
        CsvFile csv(target, target.Root(), name, QStringLiteral("h"));
        EXPECT_TRUE(csv.Close()) << name.toStdString();
        const QString sub = target.UseFolder(target.Root(), name);
        ASSERT_FALSE(sub.isEmpty()) << name.toStdString();
        // The source is the CSV file just closed, found again by its cleaned name. This works
        // because the names stay distinct after cleaning, so no file got a number.
        EXPECT_TRUE(target.CopyFile(folder.Path() + "/" + SafeFileName(name) + ".csv", sub, name + ".jpg"))
            << name.toStdString();
    }
    // The pattern below keeps entries without a slash, the direct children of the outer folder; a
    // file that escaped would be listed next to "chosen".
    EXPECT_TRUE(target.Result().ok());
    // Nothing beside the chosen folder.
    EXPECT_EQ(TreeOf(folder.Outer()).filter(QRegularExpression("^[^/]*$")), QStringList{"chosen"});
    for (const QString& file : target.Result().FilesWritten) {
        // Canonical paths have links and ".." resolved, so a path that only begins with the right
        // text does not pass. The added slash keeps out a neighbour whose name merely starts with
        // "chosen".
        EXPECT_TRUE(QFileInfo(file).canonicalFilePath().startsWith(QFileInfo(folder.Path()).canonicalFilePath() + "/"))
            << file.toStdString();
    }
    EXPECT_TRUE(TreeOf(folder.Path()).contains("_.._x/_.._x.jpg"));
    // No hidden name among them.
    for (const QString& entry : TreeOf(folder.Path()))
        EXPECT_FALSE(entry.section(QLatin1Char('/'), -1).startsWith(".")) << entry.toStdString();
}

TEST(SaveFolders, AnExistingFolderIsSharedAndANewFolderIsNumbered)
{
    ChosenFolder folder;
    SaveTarget target(folder.Path());
    EXPECT_EQ(target.UseFolder(target.Root(), "SMS"), folder.Path() + "/SMS");
    EXPECT_EQ(target.UseFolder(target.Root(), "SMS"), folder.Path() + "/SMS");
    // UseFolder gave the same folder twice above; NewFolder must never share one, so its second
    // call adds a number.
    EXPECT_EQ(target.NewFolder(target.Root(), "account"), folder.Path() + "/account");
    EXPECT_EQ(target.NewFolder(target.Root(), "account"), folder.Path() + "/account (2)");
    EXPECT_TRUE(target.Result().ok());
}

TEST(SaveFolders, WhatIsNotARealFolderInsideIsRefused)
{
    ChosenFolder folder;
    QTemporaryDir outside;
    {
        QFile blocker(folder.Path() + "/SMS");
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(outside.path(), folder.Path() + "/link"));

    SaveTarget target(folder.Path());
    EXPECT_EQ(target.UseFolder(target.Root(), "SMS"), QString());   // a file is in the way
    EXPECT_EQ(target.UseFolder(target.Root(), "link"), QString());  // a link is in the way
    EXPECT_EQ(target.UseFolder(outside.path(), "x"), QString());    // not below the chosen folder
    QFile file;
    // The path begins with the chosen folder as text, but its last part is a link leading outside,
    // so comparing texts would not be enough.
    EXPECT_FALSE(target.OpenNewFile(file, folder.Path() + "/link", "x", ".csv"));
    // Each of the four refusals leaves one failure in the result, besides the empty path or false
    // it returns.
    EXPECT_EQ(target.Result().Failures.size(), 4);
    EXPECT_TRUE(QDir(outside.path()).isEmpty());

    // A link in the place of a file is passed over, never written through.
    ASSERT_TRUE(QFile::link(outside.filePath("target.csv"), folder.Path() + "/Notes.csv"));
    // The link's target does not exist, so an existence test that follows links would call
    // "Notes.csv" free, and opening it would create the file outside. The next number is taken
    // instead.
    CsvFile csv(target, target.Root(), "Notes", "h");
    EXPECT_TRUE(csv.Close());
    EXPECT_EQ(csv.Path(), folder.Path() + "/Notes (2).csv");
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
}

TEST(SaveWrites, AShortWriteIsAFailureAndTheFileDoesNotCountAsWritten)
{
    ChosenFolder folder;
    SaveTarget target(folder.Path());
    {
        FileSizeLimit limit(4096);  // the disk is full after 4 KiB
        CsvFile csv(target, target.Root(), "big", "header");
        bool wrote = true;
        // A row is 101 bytes with its line end, so the 41st row crosses 4096 bytes. The bound is
        // far higher because buffering may let the error show only some rows later.
        for (int i = 0; i < 100000 && wrote; ++i) wrote = csv.WriteRow({QString(100, QLatin1Char('x'))});
        EXPECT_FALSE(csv.Close());
        EXPECT_FALSE(csv.ok());

        // The limit holds for each file by itself, so a short file still succeeds and shows that
        // one failure does not stop the target.
        CsvFile small(target, target.Root(), "small", "header");
        EXPECT_TRUE(small.Close());
    }
    EXPECT_EQ(target.Result().FilesWritten, QStringList{folder.Path() + "/small.csv"});
    // The failed write and the failed Close of one file count as a single failure.
    ASSERT_EQ(target.Result().Failures.size(), 1);
    EXPECT_EQ(target.Result().Failures[0].Path, folder.Path() + "/big.csv");
}

TEST(SaveWrites, AReadOnlyFolderIsAFailure)
{
    ChosenFolder folder;
    // QTemporaryDir makes its folder for the owner alone; others need to read and enter it, or the
    // unprivileged user could not even reach the chosen folder.
    QFile::setPermissions(folder.Outer(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    QFile::setPermissions(folder.Path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    // Declared outside the block because the target dies with it, while the checks come after the
    // old identity is back.
    SalvaneSaveResult result;
    {
        // Root ignores permission bits, so without this the writes would succeed when the tests
        // run as root.
        UnprivilegedFiles nobody;
        SaveTarget target(folder.Path());
        CsvFile csv(target, target.Root(), "Bookmarks", "h");
        EXPECT_FALSE(csv.ok());
        EXPECT_FALSE(csv.Close());
        EXPECT_EQ(target.UseFolder(target.Root(), "SMS"), QString());
        result = target.TakeResult();
    }
    // Must come after the block: the unprivileged user does not own the folder and could not
    // change its permissions.
    QFile::setPermissions(folder.Path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(result.FilesWritten.isEmpty());
    // One failure for the CSV file, though both ok and Close said false, and one for the folder.
    EXPECT_EQ(result.Failures.size(), 2);
    EXPECT_TRUE(TreeOf(folder.Path()).isEmpty());
}

TEST(SaveWrites, CopiesAreWholeAndASourceThatCannotBeReadIsAFailure)
{
    ChosenFolder folder;
    QTemporaryDir source;
    // The 17 odd bytes make the last piece of a copy in blocks a partial one, which must arrive
    // too.
    QByteArray bytes(3 * 1024 * 1024 + 17, '\0');
    // The cast keeps the low eight bits, so the pattern runs through all 256 byte values: at index
    // 37 the product 259 is stored as 3.
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
    {
        QFile f(source.filePath("IMG_0001.JPG"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    SaveTarget target(folder.Path());
    EXPECT_TRUE(target.CopyFile(source.filePath("IMG_0001.JPG"), target.Root(), "IMG_0001.JPG"));
    // Copying the same name again gives a second file, with the number placed before the
    // extension.
    EXPECT_TRUE(target.CopyFile(source.filePath("IMG_0001.JPG"), target.Root(), "IMG_0001.JPG"));
    EXPECT_FALSE(target.CopyFile(source.filePath("missing"), target.Root(), "missing.png"));
    EXPECT_EQ(ReadAll(folder.Path() + "/IMG_0001.JPG"), bytes);
    EXPECT_EQ(ReadAll(folder.Path() + "/IMG_0001 (2).JPG"), bytes);
    EXPECT_EQ(target.Result().Failures.size(), 1);
    // Only the two good copies are there; the failed one left no empty "missing.png" behind.
    EXPECT_EQ(TreeOf(folder.Path()), (QStringList{"IMG_0001 (2).JPG", "IMG_0001.JPG"}));
}

}  // namespace
