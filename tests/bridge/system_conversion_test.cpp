// The record objects of the phone's own apps and of media files, built from engine records made in
// the test: SMS conversations with their time rows, contacts with pictures, calls, bookmarks,
// notes, reminders, calendar events, media dated by day and attachments split by kind.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

#include "../scan/ScanFakes.h"
#include "BridgeTestSupport.h"
#include "SystemConversions.h"

using namespace bridgetest;

namespace {

// 2016-03-04 13:05:09 in UTC+8 (the zone of LocalZone("CST-8")).
constexpr int64_t kAfternoon = 1457067909;

SSMSHead* Conversation(CRecordList<SSMSHead>& list, const std::string& phone, const std::string& name, int handle,
                       bool deleted = false)
{
    SSMSHead* h = Append(list);
    h->Phone = phone;
    h->Name = name;
    h->HandleId = handle;
    h->Deleted = deleted;
    return h;
}

void Message(SSMSHead* h, const std::string& text, int64_t date, bool fromMe, bool deleted = false)
{
    SSMSItem* m = Append(h->Messages);
    m->Text = text;
    m->Date = date;
    m->FromMe = fromMe;
    m->Deleted = deleted;
}

// One message as "type/deleted/date/content".
std::string Row(const NSSMSData& r)
{
    return std::to_string(r.nType) + "/" + (r.bDelete ? "D" : "L") + "/" + std::to_string(r.lDataTime) + "/" +
           r.Content.toStdString();
}

std::vector<std::string> Rows(const NSSMSHeadData& h)
{
    std::vector<std::string> out;
    for (const NSSMSData& r : h.SMSDataList) out.push_back(Row(r));
    return out;
}

struct CountingGate {
    int Count = 0;
    PauseGate Gate()
    {
        return [this] { ++Count; };
    }
};

// The two ways of converting SMS: reading the engine's records, or taking them (each message let
// go once converted, as the application does). Both give the same record objects.
struct SSmsConversion {
    const char* Name;
    bool Takes;
};

void PrintTo(const SSmsConversion& c, std::ostream* os) { *os << c.Name; }

// The messages each conversation holds.
std::vector<int> Held(const CRecordList<SSMSHead>& list)
{
    std::vector<int> out;
    for (const SSMSHead* h = list.GetHead(); h; h = h->Next) out.push_back(h->Messages.Count);
    return out;
}

class SmsConverted : public testing::TestWithParam<SSmsConversion> {
protected:
    // The conversion of the parameter. At each wait (once per conversation) the conversations
    // before hold no message any more when taken, all of theirs when read; afterwards none or all.
    NSSMSDictionary Convert(CRecordList<SSMSHead>& list, const PauseGate& gate)
    {
        const std::vector<int> before = Held(list);
        size_t waits = 0;
        const PauseGate checking = [&] {
            std::vector<int> expected = before;
            if (GetParam().Takes) std::fill(expected.begin(), expected.begin() + waits, 0);
            EXPECT_EQ(Held(list), expected) << "at wait " << waits;
            ++waits;
            if (gate) gate();
        };
        const NSSMSDictionary out =
            GetParam().Takes ? TakeRecords(list.GetHead(), checking) : ConvertRecords(list.GetHead(), checking);
        EXPECT_EQ(waits, before.size());
        EXPECT_EQ(Held(list), GetParam().Takes ? std::vector<int>(before.size(), 0) : before);
        return out;
    }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(ReadOrTaken, SmsConverted,
                         testing::Values(SSmsConversion{"Read", false}, SSmsConversion{"Taken", true}),
                         [](const testing::TestParamInfo<SSmsConversion>& info) {
                             return std::string(info.param.Name);
                         });

// The text of each record's bytes, whatever their script, kept without spare room: the records stay
// with the pages for as long as they show them, and decoding leaves room for one character per byte
// (three times the room a Chinese text needs).
TEST(SystemConversion, TextsAreWholeAndKeepNoSpareRoom)
{
    const struct {
        std::string Bytes;
        QString Text;
    } cases[] = {
        {"plain ASCII", QStringLiteral("plain ASCII")},
        {"caf\xc3\xa9 \xc3\xbc"
         "ber",
         QStringLiteral(u"café über")},
        {"\xe4\xbb\x8a\xe5\xa4\xa9\xe5\x90\x83\xe9\xa5\xad\xe4\xba\x86\xe5\x90\x97", QStringLiteral(u"今天吃饭了吗")},
        {"ok \xf0\x9f\x91\x8d", QStringLiteral(u"ok 👍")},
        {"bad \xff\xfe end", QStringLiteral(u"bad \ufffd\ufffd end")},
    };
    for (const auto& c : cases) {
        const QString text = TextOf(c.Bytes);
        EXPECT_EQ(text, c.Text) << c.Bytes;
        EXPECT_EQ(text.capacity(), text.size()) << c.Bytes;
    }
    EXPECT_FALSE(TextOf("").isNull());
    EXPECT_TRUE(TextOf("").isEmpty());
}

TEST_P(SmsConverted, ConversationsKeepTheirMessagesWithText)
{
    LocalZone zone("CST-8");
    CRecordList<SSMSHead> list;
    SSMSHead* alice = Conversation(list, "13800001111", "Alice", 4);
    Message(alice, "see you", kAfternoon, true);
    Message(alice, "gone", kAfternoon + 60, false, true);
    Message(alice, "", kAfternoon + 61, false);  // dropped
    SSMSHead* none1 = Conversation(list, "", "", 7);
    Message(none1, "from a mail address", kAfternoon, false);
    SSMSHead* empty = Conversation(list, "555", "", 8);  // only empty texts: no conversation
    Message(empty, "", kAfternoon, false);
    Conversation(list, "556", "", 9);                                   // no message at all
    SSMSHead* alice2 = Conversation(list, "13800001111", "", 5, true);  // the same number again
    Message(alice2, "caf\xE9 \xF0\x9F\x98\x80", 0, false, true);
    SSMSHead* none2 = Conversation(list, "", "", 10);
    Message(none2, "x", kAfternoon, false);
    SSMSHead* none3 = Conversation(list, "", "", 11);
    Message(none3, "y", kAfternoon, true);

    CountingGate gate;
    const NSSMSDictionary out = Convert(list, gate.Gate());
    EXPECT_EQ(gate.Count, 7);  // once per conversation, not per message

    const QString unknown = Title("Unknown");
    ASSERT_FALSE(unknown.isEmpty());
    EXPECT_EQ(out.keys(), (QStringList{"13800001111", unknown + "_1", unknown + "_2", unknown + "_3"}));

    const NSSMSHeadData& a = out["13800001111"];
    EXPECT_EQ(a.Phone, "13800001111");
    EXPECT_EQ(a.Name, "Alice");
    EXPECT_EQ(a.nHandleId, 4);
    EXPECT_TRUE(a.bDelete);  // the second record with this number holds a deleted message
    EXPECT_EQ(Rows(a), (std::vector<std::string>{"1/L/" + std::to_string(kAfternoon) + "/see you",
                                                 "0/D/" + std::to_string(kAfternoon + 60) + "/gone",
                                                 // Text that is not UTF-8 keeps its bytes as replacement characters,
                                                 // the valid rest stays.
                                                 "0/D/0/caf\xEF\xBF\xBD \xF0\x9F\x98\x80"}));

    EXPECT_EQ(out[unknown + "_1"].Phone, unknown + "_1");
    EXPECT_EQ(out[unknown + "_1"].nHandleId, 7);
    EXPECT_EQ(Rows(out[unknown + "_3"]).back(), "1/L/" + std::to_string(kAfternoon) + "/y");
}

TEST_P(SmsConverted, EmailPartnersStayApartUnderTheirAddresses)
{
    LocalZone zone("CST-8");
    CRecordList<SSMSHead> list;
    Message(Conversation(list, "anna@example.com", "Anna Berg", 1), "from anna", kAfternoon, false);
    Message(Conversation(list, "bert@example.com", "", 2), "from bert", kAfternoon + 1, false);
    Message(Conversation(list, "betty100@icloud.com", "", 3), "from betty", kAfternoon + 2, false);
    Message(Conversation(list, "100", "Bank", 4), "code 1234", kAfternoon + 3, false);
    // The same address under a second handle is the same partner.
    Message(Conversation(list, "anna@example.com", "Anna Berg", 5, true), "anna deleted", kAfternoon + 4, true, true);

    const NSSMSDictionary out = Convert(list, PauseGate());
    EXPECT_EQ(out.keys(), (QStringList{"100", "anna@example.com", "bert@example.com", "betty100@icloud.com"}));
    EXPECT_EQ(out["anna@example.com"].Phone, "anna@example.com");
    EXPECT_EQ(out["anna@example.com"].Name, "Anna Berg");
    EXPECT_TRUE(out["anna@example.com"].bDelete);
    EXPECT_EQ(out["anna@example.com"].SMSDataList.size(), 2);
    EXPECT_EQ(out["bert@example.com"].Phone, "bert@example.com");
    EXPECT_EQ(Rows(out["bert@example.com"]).back(), "0/L/" + std::to_string(kAfternoon + 1) + "/from bert");
    EXPECT_EQ(Rows(out["betty100@icloud.com"]).back(), "0/L/" + std::to_string(kAfternoon + 2) + "/from betty");
    EXPECT_EQ(out["100"].Name, "Bank");
    EXPECT_EQ(out["100"].SMSDataList.size(), 1);
}

TEST(SystemConversion, ContactsWithPicturesScaledTo106High)
{
    QTemporaryDir dir;
    auto file = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dir.filePath(name).toStdString();
    };
    QByteArray zeroHigh = ImageBytes(4, 4, "PNG");
    zeroHigh[20] = zeroHigh[21] = zeroHigh[22] = zeroHigh[23] = 0;  // the header's height

    const struct {
        const char* Name;
        std::string Path;
        QSize Size;  // invalid: no picture
    } cases[] = {
        {"tall jpeg", file("tall.jpg", ImageBytes(212, 424, "JPG")), QSize(53, 106)},
        {"wide png", file("wide.png", ImageBytes(300, 150, "PNG")), QSize(212, 106)},
        {"png named .jpg", file("png.jpg", ImageBytes(10, 10, "PNG")), QSize(106, 106)},
        {"no picture", "", QSize()},
        {"missing file", dir.filePath("missing.jpg").toStdString(), QSize()},
        {"not an image", file("text.jpg", "just text"), QSize()},
        {"zero height", file("zero.png", zeroHigh), QSize()},
        {"absurdly wide", file("line.png", ImageBytes(20000, 1, "PNG")), QSize()},
    };
    CRecordList<SContact> list;
    for (const auto& c : cases) {
        SContact* s = Append(list);
        s->Name = c.Name;
        s->Phone = "10086";
        s->Email = "a@example.com";
        s->ImagePath = c.Path;
        s->Deleted = c.Size.isValid();
    }
    CountingGate gate;
    const QList<NSContactData> out = ConvertRecords(list.GetHead(), gate.Gate());
    EXPECT_EQ(gate.Count, static_cast<int>(std::size(cases)));
    ASSERT_EQ(out.size(), static_cast<qsizetype>(std::size(cases)));  // a bad picture drops no contact
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].Name);
        const NSContactData& d = out[static_cast<qsizetype>(i)];
        EXPECT_EQ(d.Name, cases[i].Name);
        EXPECT_EQ(d.Phone, "10086");
        EXPECT_EQ(d.Email, "a@example.com");
        EXPECT_EQ(d.bDelete, cases[i].Size.isValid());
        EXPECT_EQ(d.nRecordId, 0);
        if (cases[i].Size.isValid()) {
            EXPECT_EQ(d.image.size(), cases[i].Size);
        } else EXPECT_TRUE(d.image.isNull());
    }
    // The picture is the image, not a blank: its colour survived the scaling.
    EXPECT_EQ(QColor(out[1].image.pixel(100, 50)).red(), 255);
}

// A card is shown by the person's name; without one by its organisation, else by its e-mail
// address; with none of them the name stays empty (the contacts page shows "Unknown" for it). A
// person without a number keeps the empty number.
TEST(SystemConversion, ContactsNamedByNameOrganisationOrAddress)
{
    const struct {
        const char *Name, *Organization, *Email, *Phone, *Shown;
    } cases[] = {
        {"Ann Lee", "Initech", "ann@example.com", "4155550101", "Ann Lee"},
        {"", "Acme Ltd", "office@example.com", "8005550100", "Acme Ltd"},
        {"", "", "only@example.com", "", "only@example.com"},
        {"", "Bygone Ltd", "", "", "Bygone Ltd"},
        {"", "", "", "", ""},
    };
    CRecordList<SContact> list;
    for (const auto& c : cases) {
        SContact* s = Append(list);
        s->Name = c.Name;
        s->Organization = c.Organization;
        s->Email = c.Email;
        s->Phone = c.Phone;
    }
    const QList<NSContactData> out = ConvertRecords(list.GetHead(), PauseGate());
    ASSERT_EQ(out.size(), static_cast<qsizetype>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const NSContactData& d = out[static_cast<qsizetype>(i)];
        EXPECT_EQ(d.Name, cases[i].Shown) << i;
        EXPECT_EQ(d.Phone, cases[i].Phone) << i;
        EXPECT_EQ(d.Email, cases[i].Email) << i;
    }
}

TEST(SystemConversion, CallsBookmarksNotesRemindersAndCalendar)
{
    CRecordList<SCallLog> calls;
    SCallLog* out1 = Append(calls);
    out1->Outgoing = true;
    out1->Phone = "10010";
    out1->Name = "Operator";
    out1->Date = 1600000000;
    out1->Duration = 62;
    SCallLog* in1 = Append(calls);
    in1->Deleted = true;
    in1->Phone = "10086";
    CountingGate gate;
    const QList<NSCallLogData> c = ConvertRecords(calls.GetHead(), gate.Gate());
    ASSERT_EQ(c.size(), 2);
    EXPECT_EQ(c[0].nType, 1);
    EXPECT_EQ(c[0].Name, "Operator");
    EXPECT_EQ(c[0].Phone, "10010");
    EXPECT_EQ(c[0].lDataTime, 1600000000);
    EXPECT_EQ(c[0].lDuration, 62);
    EXPECT_FALSE(c[0].bDelete);
    EXPECT_EQ(c[1].nType, 0);
    EXPECT_TRUE(c[1].bDelete);
    EXPECT_EQ(c[1].Name, "");

    CRecordList<SBookMark> marks;
    const std::pair<std::string, std::string> bookmarkCases[] = {
        {"Kept", "https://kept.example/"}, {"", "https://untitled.example/"}, {"No address", ""}, {"Gone", "g"}};
    for (const auto& [title, url] : bookmarkCases) {
        SBookMark* b = Append(marks);
        b->Title = title;
        b->Url = url;
        b->Deleted = title == "Gone";
    }
    const QList<NSBookmarksData> b = ConvertRecords(marks.GetHead(), gate.Gate());
    ASSERT_EQ(b.size(), 2);
    EXPECT_EQ(b[0].BookMarks, "Kept");
    EXPECT_EQ(b[0].Address, "https://kept.example/");
    EXPECT_FALSE(b[0].bDelete);
    EXPECT_EQ(b[1].BookMarks, "Gone");
    EXPECT_TRUE(b[1].bDelete);

    CRecordList<SMemo> memos;
    const std::pair<std::string, std::string> noteCases[] = {{"Title", "Body"}, {"", ""}, {"", "only a body"}};
    for (const auto& [title, body] : noteCases) {
        SMemo* m = Append(memos);
        m->Title = title;
        m->Content = CPackedText(body);
        m->Time = 1500000000;
        m->Deleted = body.empty();
    }
    // A locked note without title or text is still a note: its lock says what it held.
    Append(memos)->Locked = true;
    const QList<NSRemindersData> n = ConvertRecords(memos.GetHead(), gate.Gate());
    ASSERT_EQ(n.size(), 3);
    EXPECT_TRUE(n[2].bLocked);
    EXPECT_TRUE(n[2].Content.isEmpty());
    EXPECT_FALSE(n[0].bLocked);
    EXPECT_EQ(n[0].Title, "Title");
    EXPECT_EQ(n[0].Content, "Body");
    EXPECT_EQ(n[0].lDataTime, 1500000000);
    EXPECT_TRUE(n[1].Title.isEmpty());
    EXPECT_FALSE(n[1].Title.isNull());
    EXPECT_EQ(n[1].Content, "only a body");

    CRecordList<SReminder> reminders;
    SReminder* r = Append(reminders);
    r->Title = "Buy milk";
    r->ListName = "Home";
    r->Notes = "two litres";
    r->Location = "Shop";
    r->Completed = true;
    r->Date = 1700000000;
    r->Priority = 5;
    SReminder* blank = Append(reminders);  // four empty texts: still a reminder
    blank->Deleted = true;
    const QList<NSMemoData> m = ConvertRecords(reminders.GetHead(), gate.Gate());
    ASSERT_EQ(m.size(), 2);
    EXPECT_EQ(m[0].Title, "Buy milk");
    EXPECT_EQ(m[0].Type, "Home");
    EXPECT_EQ(m[0].Content, "two litres");
    EXPECT_EQ(m[0].Location, "Shop");
    EXPECT_TRUE(m[0].bComplete);
    EXPECT_EQ(m[0].lDataTime, 1700000000);
    EXPECT_EQ(m[0].nPriority, 0);
    EXPECT_TRUE(m[1].bDelete);
    EXPECT_EQ(m[1].Title, "");
    EXPECT_FALSE(m[1].Title.isNull());

    CRecordList<SCalendar> events;
    SCalendar* e = Append(events);
    e->Title = "Meeting";
    e->Content = "agenda";
    e->Location = "Room 1";
    e->StartTime = 100;
    e->EndTime = 200;
    const QList<NSCalendarData> ev = ConvertRecords(events.GetHead(), gate.Gate());
    ASSERT_EQ(ev.size(), 1);
    EXPECT_EQ(ev[0].Title, "Meeting");
    EXPECT_EQ(ev[0].Content, "agenda");
    EXPECT_EQ(ev[0].addres, "Room 1");
    EXPECT_EQ(ev[0].lStartTime, 100);
    EXPECT_EQ(ev[0].lEndTime, 200);
    EXPECT_EQ(ev[0].nLocationId, 0);

    // Every database record passed the pause gate.
    EXPECT_EQ(gate.Count, 2 + 4 + 4 + 2 + 1);
}

TEST(SystemConversion, MediaDatedByDayAndAttachmentsSplitByKind)
{
    LocalZone zone("CST-8");
    CRecordList<SMediaFile> files;
    const struct {
        int Kind;
        const char* Date;
        const char* Show;
        const char* Stored;
    } cases[] = {
        {MEDIA_VIDEO, "2020-09-13", "000007.mov", "ab/abcdef"},
        {MEDIA_PICTURE, "", "000001.jpeg", "cd/cdef01"},
        {MEDIA_AUDIO, "2020-13-45", "noextension", "ef/ef0123"},
        {MEDIA_PICTURE, "2016-03-04", "000002.pic.thum", "01/012345"},
    };
    for (const auto& c : cases) {
        SMediaFile* f = Append(files);
        f->Kind = c.Kind;
        f->Date = c.Date;
        f->ShowName = c.Show;
        f->BackUpName = c.Stored;
    }
    const QString folder = "/backups/UDID/";
    const QList<NSDeletedFile> all = ConvertMedia(files.GetHead(), folder);
    ASSERT_EQ(all.size(), 4);  // every kind goes into the one array
    EXPECT_EQ(all[0].FileName, "000007.mov");
    EXPECT_EQ(all[0].Suffix, "*.mov;");
    EXPECT_EQ(all[0].SHA1, "ab/abcdef");
    EXPECT_EQ(all[0].BackUpPath, folder);
    EXPECT_EQ(all[0].mtime, QDateTime(QDate(2020, 9, 13), QTime(0, 0)));
    EXPECT_EQ(all[0].mtime.toSecsSinceEpoch(), 1599926400);  // local midnight in UTC+8
    EXPECT_EQ(all[0].atime, all[0].mtime);
    EXPECT_EQ(all[0].ctime, all[0].mtime);
    EXPECT_FALSE(all[0].DeleteMark);
    EXPECT_TRUE(all[1].mtime.isNull());  // no day: no dates, the file stays
    EXPECT_TRUE(all[2].mtime.isNull());
    EXPECT_TRUE(all[2].Suffix.isNull());
    EXPECT_EQ(all[3].Suffix, "*.pic.thum;");  // from the first "."

    QList<NSDeletedFile> pictures, media;
    ConvertAttachments(files.GetHead(), folder, pictures, media);
    ASSERT_EQ(pictures.size(), 2);
    ASSERT_EQ(media.size(), 2);
    EXPECT_EQ(pictures[0].FileName, "000001.jpeg");
    EXPECT_EQ(pictures[1].FileName, "000002.pic.thum");
    EXPECT_EQ(media[0].FileName, "000007.mov");
    EXPECT_EQ(media[1].FileName, "noextension");
}

TEST(SystemConversion, MediaConversionsDoNotWaitWhilePaused)
{
    BridgeRig rig;
    rig.Bridge.SetScanState(true);
    rig.Bridge.SetRunning(false);  // paused
    CRecordList<SMediaFile> files;
    Append(files)->ShowName = "000001.jpg";
    for (EScanType code : {SCANTYPE_PHOTO, SCANTYPE_VIDEO, SCANTYPE_AUDIO, SCANTYPE_SMSATTACHMENT,
                           SCANTYPE_NOTEATTACHMENT, SCANTYPE_WXATTACHMENT})
        rig.Bridge.OnScanData(DeliveryOf(code, files.GetHead()));
    EXPECT_EQ(rig.Page.ResultCalls(),
              (std::vector<std::string>{"ScanPhoto 1", "ScanVideo 1", "ScanMusic 1", "ScanSMSAttachment 1 0",
                                        "ScanMemoAttachment 1 0", "ScanWXAttachment 1 0"}));
    rig.Bridge.StopScan();
}
