// Whole test backups of both manifest kinds scanned the way the application scans them: loaded
// into DeviceManage's manifest parser, started from a category selection, run by the real engine
// through the bridge, and delivered as record objects to a recording results page.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "../recovery/PhoneAppBackup.h"
#include "../scan/ScanFakes.h"
#include "BackupBuilder.h"
#include "BridgeTestSupport.h"
#include "CMbdbFileParser.h"
#include "DeviceManage.h"
#include "MD5.h"
#include "NoteStoreRows.h"
#include "ScanRoad.h"
#include "ScanParserRegistry.h"
#include "StoredFile.h"
#include "TimeText.h"
#include "TypedStreamBuilder.h"
#include "WxChatFixtures.h"
#include "WxFixtures.h"

using namespace bridgetest;

namespace {

constexpr int64_t kApple = 978307200;      // 2001-01-01 in Unix seconds
constexpr int64_t kMidnight = 1599926400;  // 2020-09-13 00:00 in UTC+8
constexpr int64_t kSmsTime = 1457067909;   // 2016-03-04 13:05:09 in UTC+8

BackupFileTimes Born(int64_t birth)
{
    BackupFileTimes t;
    t.Birth = birth;
    return t;
}

// The WeChat account of the test backup: two friends with one nickname and a chat group with the
// owner among its members; a text to one friend, a picture (whose files the backup holds) to the
// other, and both conversations going on in the further chat databases ("message_<n>.sqlite").
void FillWeChat(wx::WxAccount& me)
{
    wx::InsertContact(me.Contact(),
                      {.UserName = "wxid_bob001", .Type = 3, .Remark = wx::RemarkBlob("Twin", "bob_b", "")});
    wx::InsertContact(me.Contact(), {.UserName = "wxid_carol1", .Type = 3, .Remark = wx::RemarkBlob("Twin", "", "")});
    wx::InsertContact(me.Contact(), {.UserName = "123@chatroom",
                                     .Type = 3,
                                     .Remark = wx::RemarkBlob("Family", "", ""),
                                     .ChatRoom = wx::ChatRoomBlob("wxid_bob001;wxid_me0001")});
    const std::string bob = wxchat::AddChatTable(me.MM(), "wxid_bob001");
    const std::string carol = wxchat::AddChatTable(me.MM(), "wxid_carol1");
    wxchat::InsertMessage(me.MM(), bob, {.CreateTime = kSmsTime, .Message = "hello bob", .Des = 0});
    wxchat::InsertMessage(me.MM(), carol,
                          {.MesLocalID = 7, .CreateTime = kSmsTime + 5, .Message = wxchat::PictureXml(), .Type = 3});
    const std::string pictures = "Img/" + MD5Hex("wxid_carol1") + "/7";
    me.AddFile(pictures + ".pic", "the picture");
    me.AddFile(pictures + ".pic_thum", "its thumbnail");
    auto more = [](const std::string& p) { return wxchat::CreateMoreMessageDb(p); };
    DbBuilder& m1 = me.Database("DB/message_1.sqlite", more);
    wxchat::InsertMessage(m1, wxchat::AddChatTable(m1, "wxid_bob001"),
                          {.MesLocalID = 2, .CreateTime = kSmsTime + 2, .Message = "bob answers"});
    DbBuilder& m2 = me.Database("DB/message_2.sqlite", more);
    wxchat::InsertMessage(m2, wxchat::AddChatTable(m2, "wxid_carol1"),
                          {.MesLocalID = 8, .CreateTime = kSmsTime + 9, .Message = "nice picture", .Des = 0});
}

// A backup with every category of the phone's own apps, and media.
void FillBackup(BackupBuilder& backup)
{
    // Contacts, one with a picture, one deleted.
    const QByteArray jpeg = ImageBytes(212, 424, "JPG");
    phoneapps::AddContacts(
        backup, {{"Alice", "Liddell", {"138 0000 1111"}, {"alice@example.com"}, false, Blob(jpeg.begin(), jpeg.end())},
                 {"Gone", "Person", {"139 0000 2222"}, {}, true}});
    // Calls: one outgoing to Alice, one deleted.
    phoneapps::AddCalls(backup,
                        {{"+86 138-0000-1111", 600000000.0, 62.0, true}, {"10086", 600000300.0, 5.0, false, true}});
    // Messages: Alice (one deleted message), a mail address of no contact, and Alice's address.
    const long long t = kSmsTime - kApple;
    phoneapps::AddMessages(backup, {{"+86 138-0000-1111", "hello alice", t},
                                    {"+86 138-0000-1111", "the secret", t + 60, true, true},
                                    {"someone@example.com", "by mail", t + 120, false, false, "iMessage"},
                                    {"Alice@Example.com", "alice by mail", t + 180, false, false, "iMessage"},
                                    // A text kept only in the archived attributed string, as from iOS 16 on.
                                    {.Handle = "+86 138-0000-1111",
                                     .Date = t + 240,
                                     .FromMe = true,
                                     .Service = "iMessage",
                                     .Body = typedstream::AttributedBody("only archived \xF0\x9F\x99\x82")}});
    // Bookmarks: one live, one deleted.
    phoneapps::AddBookmarks(backup, {{"Kept", "https://kept.example/"}, {"Gone", "https://gone.example/", true}});
    // A note.
    phoneapps::AddNotes(backup, {{.Title = "Shopping", .Text = "Shopping\nmilk and bread", .Modified = 600000000.0}});
    // An event at a place, and a reminder in a list.
    phoneapps::AddCalendar(backup, {{.Summary = "Dentist",
                                     .Place = "Clinic",
                                     .Description = "bring card",
                                     .Start = 700000000.0,
                                     .End = 700003600.0},
                                    {.Summary = "Buy milk",
                                     .Reminder = true,
                                     .Description = "2 liters",
                                     .Start = 700000000.0,
                                     .Completed = 700000100.0,
                                     .Priority = 1}});
    // Media of two days, and attachments.
    backup.AddDeviceFile("/var/mobile/Media/DCIM/100APPLE/IMG_0001.JPG", "first", Born(kMidnight + 3600));
    backup.AddDeviceFile("/var/mobile/Media/DCIM/100APPLE/IMG_0002.PNG", "second", Born(kMidnight + 86400 + 60));
    backup.AddDeviceFile("/var/mobile/Media/DCIM/100APPLE/IMG_0003.MOV", "video", Born(kMidnight + 7200));
    backup.AddDeviceFile("/var/mobile/Media/Recordings/memo.m4a", "voice", Born(kMidnight + 10));
    backup.AddDeviceFile("/var/mobile/Library/SMS/Attachments/0a/10/IMG_5.jpeg", "sms picture", Born(kMidnight + 5));
    backup.AddDeviceFile("/var/mobile/Library/SMS/Attachments/0b/11/clip.mov", "sms video", Born(kMidnight + 6));
}

// A test backup of every category (FillBackup) with FillWeChat's account "Me"; a test may add to it
// before Open writes it and makes the application's scan road with a recording results page.
class BridgeScan : public testing::TestWithParam<int> {
protected:
    BridgeScan() : Wx(GetParam())
    {
        FillBackup(Wx.Backup());
        Me = &Wx.AddAccount("wxid_me0001", "Me");
        FillWeChat(*Me);
    }

    void Open()
    {
        ASSERT_TRUE(Wx.Write()) << Wx.Backup().LastError();
        Road.emplace(Wx.Backup());
        ASSERT_TRUE(Road->Loaded);
        Road->Manage.setScanFileDelegate(&Page);
    }

    LocalZone Zone{"CST-8"};
    wx::WxBackup Wx;
    wx::WxAccount* Me = nullptr;
    RecordingDelegate Page;
    std::optional<ScanRoad> Road;
};

}  // namespace

TEST_P(BridgeScan, AWholeBackupBecomesRecordObjectsOfEveryCategory)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    const BackupBuilder& backup = Wx.Backup();
    const TreeSnapshot before = SnapshotTree(backup.Folder());
    DeviceScanManager& bridge = Road->Bridge;
    DeviceManage& manage = Road->Manage;
    RecordingDelegate& page = Page;
    std::vector<std::string> logs;
    bridge.SetLogSink([&](const QString& line) { logs.push_back(line.toStdString()); });

    CategorySelection all;
    all.fill(true);
    manage.StartScan(nullptr, all);
    ASSERT_TRUE(WaitFor([&] { return page.EndCount() == 1; }));
    ASSERT_TRUE(WaitFor([&] { return !manage.isScan(); }));
    EXPECT_TRUE(manage.isScanStop());  // ended without a stop

    // Every category in the engine's order (the engine skips a database category without a parser).
    std::vector<std::string> expected = {
        "ScanPhoto 2",         "ScanVideo 1", "ScanMusic 1", "ScanSMSAttachment 1 1", "ScanMemoAttachment 0 0",
        "ScanWXAttachment 2 0"};
    const std::pair<EScanType, std::string> databases[] = {{SCANTYPE_SAFARI, "ScanBookmarks 2"},
                                                           {SCANTYPE_CALENDAR, "ScanCalendar 1"},
                                                           {SCANTYPE_REMINDER, "ScanReminders 1"},
                                                           {SCANTYPE_NOTE, "ScanMemo 1"},
                                                           {SCANTYPE_CONTACT, "ScanContact 2"},
                                                           {SCANTYPE_CALL, "ScanCallLog 2"},
                                                           {SCANTYPE_SMS, "ScanSMS 3"},
                                                           {SCANTYPE_WXCONTACT, "ScanWXAddressBook 1"},
                                                           {SCANTYPE_WXCHAT, "ScanWXChat 1"}};
    for (const auto& [type, call] : databases)
        if (FindScanParser(type)) expected.push_back(call);
    expected.push_back("ScanEnd");
    EXPECT_EQ(page.ResultCalls(), expected);

    // Every call came from one thread, the scan's.
    EXPECT_EQ(page.Threads.size(), 1u);
    EXPECT_EQ(page.Threads.count(std::this_thread::get_id()), 0u);

    // Progress: texts of the running categories, ending complete.
    const std::vector<std::string> progress = page.ProgressCalls();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), "Scanning 100 100 " + Title("ScanComplete").toStdString());
    auto saw = [&](const char* key) {
        const std::string text = " " + Title(key).toStdString();
        for (const std::string& p : progress)
            if (p.size() >= text.size() && p.compare(p.size() - text.size(), text.size(), text) == 0) return true;
        return false;
    };
    for (const char* key :
         {"PROGRESSTXT_NOUSE", "PROGRESSTXT_SAFARI", "PROGRESSTXT_CONTACT", "PROGRESSTXT_CALL", "PROGRESSTXT_SMS"})
        EXPECT_TRUE(saw(key)) << key;
    for (int p : page.Percents) {
        EXPECT_GE(p, 0);
        EXPECT_LE(p, 100);
    }

    // SMS: Alice's conversation, named from the contacts across number forms.
    ASSERT_EQ(page.SMS.size(), 1u);
    const NSSMSDictionary& sms = page.SMS[0];
    ASSERT_TRUE(sms.contains("13800001111"));
    const NSSMSHeadData& alice = sms["13800001111"];
    EXPECT_EQ(alice.Name, "Alice Liddell");
    EXPECT_TRUE(alice.bDelete);
    ASSERT_EQ(alice.SMSDataList.size(), 3);
    QStringList texts;
    for (const NSSMSData& r : alice.SMSDataList)
        texts << r.Content + (r.bDelete ? "/D" : "/L") + "@" + LocalTimeText(r.lDataTime, TimePattern::SlashSeconds);
    EXPECT_TRUE(texts.contains("hello alice/L@2016/03/04 13:05:09")) << texts.join(", ").toStdString();
    EXPECT_TRUE(texts.contains("the secret/D@2016/03/04 13:06:09")) << texts.join(", ").toStdString();
    EXPECT_TRUE(texts.contains(QString::fromUtf8("only archived \xF0\x9F\x99\x82/L@2016/03/04 13:09:09")))
        << texts.join(", ").toStdString();
    // The two e-mail partners stay apart under their addresses; Alice's is named from her card.
    ASSERT_TRUE(sms.contains("someone@example.com"));
    EXPECT_EQ(sms["someone@example.com"].Name, "");
    EXPECT_EQ(sms["someone@example.com"].SMSDataList.back().Content, "by mail");
    ASSERT_TRUE(sms.contains("alice@example.com"));
    EXPECT_EQ(sms["alice@example.com"].Name, alice.Name);
    EXPECT_EQ(sms["alice@example.com"].SMSDataList.back().Content, "alice by mail");
    EXPECT_FALSE(sms.contains(Title("Unknown") + "_1"));

    // Contacts: Alice with her picture scaled to 106 high, the deleted one without.
    ASSERT_EQ(page.Contacts.size(), 1u);
    const QList<NSContactData>& contacts = page.Contacts[0];
    ASSERT_EQ(contacts.size(), 2);
    const NSContactData* withPicture = nullptr;
    for (const NSContactData& c : contacts)
        if (!c.bDelete) withPicture = &c;
    ASSERT_NE(withPicture, nullptr);
    EXPECT_EQ(withPicture->Name, "Alice Liddell");
    EXPECT_EQ(withPicture->Phone, "13800001111");
    EXPECT_EQ(withPicture->Email, "alice@example.com");
    EXPECT_EQ(withPicture->image.size(), QSize(53, 106));

    // Calls: the outgoing one named, the deleted one recovered.
    ASSERT_EQ(page.CallLogs.size(), 1u);
    const QList<NSCallLogData>& calls = page.CallLogs[0];
    ASSERT_EQ(calls.size(), 2);
    bool sawOutgoing = false, sawDeleted = false;
    for (const NSCallLogData& c : calls) {
        if (c.nType == 1) {
            sawOutgoing = true;
            EXPECT_EQ(c.Name, "Alice Liddell");
            EXPECT_EQ(c.lDuration, 62);
            EXPECT_EQ(c.lDataTime, kApple + 600000000);
        }
        if (c.bDelete) {
            sawDeleted = true;
            EXPECT_EQ(c.Phone, "10086");
        }
    }
    EXPECT_TRUE(sawOutgoing);
    EXPECT_TRUE(sawDeleted);

    // Bookmarks.
    ASSERT_EQ(page.Bookmarks.size(), 1u);
    ASSERT_EQ(page.Bookmarks[0].size(), 2);
    EXPECT_TRUE(page.Bookmarks[0][0].bDelete);
    EXPECT_EQ(page.Bookmarks[0][0].BookMarks, "Gone");
    EXPECT_EQ(page.Bookmarks[0][1].Address, "https://kept.example/");

    // Media by day, pointing at their stored files.
    ASSERT_EQ(page.Photos.size(), 1u);
    const QList<NSDeletedFile>& photos = page.Photos[0];
    ASSERT_EQ(photos.size(), 2);
    EXPECT_EQ(photos[0].FileName, "000001.png");
    EXPECT_EQ(photos[0].Suffix, "*.png;");
    EXPECT_EQ(photos[0].mtime.toSecsSinceEpoch(), kMidnight + 86400);
    EXPECT_EQ(photos[1].mtime.toSecsSinceEpoch(), kMidnight);
    EXPECT_EQ(photos[0].BackUpPath, QString::fromStdString(backup.FolderSlash()));
    EXPECT_FALSE(ResolveStoredFile(photos[0].BackUpPath.toStdString(), photos[0].SHA1.toStdString()).empty());
    EXPECT_EQ(page.Videos[0][0].FileName, "000001.mov");
    EXPECT_EQ(page.Music[0][0].FileName, "000001.m4a");
    EXPECT_EQ(page.SMSAttachments[0].first[0].FileName, "000001.jpeg");
    EXPECT_EQ(page.SMSAttachments[0].second[0].FileName, "000001.mov");

    // Notes, calendar and reminders.
    ASSERT_EQ(page.Notes.size(), 1u);
    ASSERT_EQ(page.Notes[0].size(), 1);
    EXPECT_EQ(page.Notes[0][0].Title, "Shopping");
    EXPECT_TRUE(page.Notes[0][0].Content.contains("milk and bread")) << page.Notes[0][0].Content.toStdString();
    EXPECT_EQ(page.Notes[0][0].lDataTime, kApple + 600000000);
    ASSERT_EQ(page.Calendar.size(), 1u);
    ASSERT_EQ(page.Calendar[0].size(), 1);
    const NSCalendarData& event = page.Calendar[0][0];
    EXPECT_EQ(event.Title, "Dentist");
    EXPECT_EQ(event.Content, "bring card");
    EXPECT_EQ(event.addres, "Clinic");
    EXPECT_EQ(event.lStartTime, kApple + 700000000);
    EXPECT_EQ(event.lEndTime, kApple + 700003600);
    ASSERT_EQ(page.Reminders.size(), 1u);
    ASSERT_EQ(page.Reminders[0].size(), 1);
    const NSMemoData& reminder = page.Reminders[0][0];
    EXPECT_EQ(reminder.Title, "Buy milk");
    EXPECT_EQ(reminder.Type, "Groceries");
    EXPECT_EQ(reminder.Content, "2 liters");
    EXPECT_TRUE(reminder.bComplete);
    EXPECT_EQ(reminder.lDataTime, kApple + 700000000);

    // WeChat contacts: the two friends of one nickname, the group with the owner shown as himself.
    if (FindScanParser(SCANTYPE_WXCONTACT)) {
        ASSERT_EQ(page.WxContacts.size(), 1u);
        ASSERT_TRUE(page.WxContacts[0].has_value());
        const NSWXAddressBook& book = *page.WxContacts[0];
        ASSERT_EQ(book.size(), 1);
        const NSWXAccountAddressBook& me = book.first();
        EXPECT_EQ(me.Account, "Me");
        ASSERT_EQ(me.Groups.size(), 2);
        EXPECT_EQ(me.Groups[0].WXType, WXGROUP_FRIENDS);
        QStringList friends;
        for (const NSAddressBookInfo& f : me.Groups[0].AddressBook) friends << f.Name + "/" + f.WxId;
        friends.sort();
        EXPECT_EQ(friends, (QStringList{"Twin/", "Twin/bob_b"}));
        EXPECT_EQ(me.Groups[1].WXType, WXGROUP_CHATROOMS);
        ASSERT_EQ(me.Groups[1].NextObj.size(), 1u);
        const NSWXAddressBookData& family = me.Groups[1].NextObj[0];
        EXPECT_EQ(family.AddressBookName, "Family");
        QStringList members;
        for (const NSAddressBookInfo& m : family.AddressBook) members << m.Name;
        members.sort();
        EXPECT_EQ(members, (QStringList{"Me", "Twin"}));
    }

    // WeChat chats: the account with one conversation per partner (whichever chat databases hold
    // it, messages in time order), the two of one nickname apart, the picture's files found.
    if (FindScanParser(SCANTYPE_WXCHAT)) {
        ASSERT_EQ(page.WxChats.size(), 1u);
        ASSERT_EQ(page.WxChats[0].size(), 1);
        const NSWXChatRecordData& me = page.WxChats[0][0];
        EXPECT_EQ(me.Account, "Me");
        EXPECT_EQ(me.sWxID, "wxid_me0001");
        EXPECT_EQ(me.sRoot, QString::fromStdString(wxchat::kDocuments + MD5Hex("wxid_me0001")));
        ASSERT_EQ(me.WXChatFriendArray.size(), 2);
        const NSWXChatFriendData* bob = me.getWXCharFriendobj("wxid_bob001");
        const NSWXChatFriendData* carol = me.getWXCharFriendobj("wxid_carol1");
        ASSERT_TRUE(bob && carol);
        EXPECT_EQ(bob->FrinedAccount, "Twin");
        EXPECT_EQ(carol->FrinedAccount, "Twin");
        EXPECT_EQ(bob->csWxName, "bob_b");
        ASSERT_EQ(bob->WXSMSData.size(), 2);
        EXPECT_EQ(bob->WXSMSData[0].Content, "hello bob");
        EXPECT_EQ(bob->WXSMSData[0].receiveState, WXRECEIVE_SENT);
        EXPECT_EQ(bob->WXSMSData[0].csWxId, "Me");
        EXPECT_EQ(bob->WXSMSData[1].Content, "bob answers");
        EXPECT_EQ(bob->WXSMSData[1].receiveState, WXRECEIVE_RECEIVED);
        EXPECT_EQ(bob->Date, "2016-03-04");
        ASSERT_EQ(carol->WXSMSData.size(), 2);
        EXPECT_EQ(carol->WXSMSData[1].Content, "nice picture");
        EXPECT_EQ(carol->WXSMSData[1].receiveState, WXRECEIVE_SENT);
        const NSWXChatSMSData& picture = carol->WXSMSData[0];
        EXPECT_EQ(picture.eType, WXMSG_PICTURE);
        auto content = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString()
                                               : std::string("(none: ") + path.toStdString() + ")";
        };
        EXPECT_EQ(content(picture.Details().ResourcesFile), "the picture");
        EXPECT_EQ(content(picture.Content), "its thumbnail");
    }

    // The database categories wrote their lines; the backup is exactly as it was.
    EXPECT_NE(std::find(logs.begin(), logs.end(), "<短信>数据分析完成........."), logs.end());
    EXPECT_EQ(DescribeTreeDifference(before, SnapshotTree(backup.Folder())), "");
}

namespace {

// The conversation of FillWeChat's chat group: members among the account's contacts and one
// stranger, a message of the account's own, and one message deleted.
void FillChatGroup(wx::WxAccount& me)
{
    DbBuilder& mm = me.MM();
    const std::string room = wxchat::AddChatTable(mm, "123@chatroom");
    int64_t t = kSmsTime + 100;
    for (const auto& [member, words] : std::vector<std::pair<std::string, std::string>>{{"wxid_bob001", "first"},
                                                                                        {"wxid_carol1", "second"},
                                                                                        {"wxid_stranger", "third"},
                                                                                        {"wxid_bob001", "fourth"}})
        wxchat::InsertMessage(mm, room, {.CreateTime = ++t, .Message = wxchat::GroupText(member, words)});
    wxchat::InsertMessage(mm, room, {.CreateTime = ++t, .Message = "from me", .Des = 0});
    const int64_t gone = wxchat::InsertMessage(
        mm, room, {.CreateTime = ++t, .Message = wxchat::GroupText("wxid_carol1", "a deleted word")});
    mm.Delete(room, "MesLocalID=?", {gone});
}

// Every field of the delivered chats, one line per account, conversation and message.
std::vector<std::string> ChatLines(const QList<NSWXChatRecordData>& accounts)
{
    std::vector<std::string> out;
    auto text = [](const QString& s) { return s.isNull() ? std::string("(null)") : "'" + s.toStdString() + "'"; };
    for (const NSWXChatRecordData& a : accounts) {
        out.push_back("account " + std::to_string(a.Id) + " " + text(a.Account) + " " + text(a.sWxID) + " " +
                      text(a.sRoot) + " " + text(a.HeadImageUrl));
        for (auto it = a.WXChatFriendArray.constBegin(); it != a.WXChatFriendArray.constEnd(); ++it) {
            const NSWXChatFriendData& c = it.value();
            out.push_back("  " + text(it.key()) + " " + text(c.Account) + " " + text(c.AccountImageUrl) + " " +
                          text(c.FrinedAccount) + " " + text(c.FrinedAccountImageUrl) + " " + text(c.csWxId) + " " +
                          text(c.csWxName) + " " + text(c.csAddress) + " " + text(c.csBody) + " " + text(c.csPhone) +
                          " " + std::to_string(c.bDelete) + std::to_string(c.bFriend) + " " + text(c.Date) + " " +
                          std::to_string(c.SearchWXSMSData.size()));
            for (const NSWXChatSMSData& m : c.WXSMSData) {
                const NSWXChatSMSDetails& d = m.Details();
                out.push_back("    " + text(m.Content) + " " + text(m.csWxId) + " " + text(m.ImageUrl) + " " +
                              std::to_string(m.lDataTime) + " " + std::to_string(m.eType) + " " +
                              std::to_string(m.receiveState) + " " + std::to_string(m.bDelete) +
                              std::to_string(m.bFromMe) + " " + std::to_string(d.CallTime) +
                              std::to_string(d.bIsVoice) + " " + text(d.BcardNickName) + " " + text(d.BcardPhone) +
                              " " + text(d.BacrdHeadImage) + " " + text(d.ULRTitle) + " " + text(d.ULRImage) + " " +
                              text(d.URL) + " " + text(d.ResourcesFile));
            }
        }
    }
    return out;
}

// Every conversation and message of the delivered SMS.
std::vector<std::string> SmsLines(const NSSMSDictionary& conversations)
{
    std::vector<std::string> out;
    for (auto it = conversations.constBegin(); it != conversations.constEnd(); ++it) {
        const NSSMSHeadData& h = it.value();
        out.push_back((it.key() + " " + h.Phone + " " + h.Name + " " + QString::number(h.nHandleId) + " " +
                       QString::number(h.bDelete))
                          .toStdString());
        for (const NSSMSData& m : h.SMSDataList)
            out.push_back("  " + std::to_string(m.nType) + std::to_string(m.bDelete) + " " +
                          std::to_string(m.lDataTime) + " " + m.Content.toStdString());
    }
    return out;
}

std::vector<std::string> FileLines(const QList<NSDeletedFile>& files)
{
    std::vector<std::string> out;
    for (const NSDeletedFile& f : files) out.push_back((f.FileName + " " + f.SHA1 + " " + f.BackUpPath).toStdString());
    return out;
}

}  // namespace

// The application's second scan of a backup: the first scan let the manifest go when it ended, and
// its SMS and chats were converted while the engine kept all its records; the second scan reads the
// manifest again and converts them as the application does, letting each message go once
// converted. Both give the same results, down to every field of every message in order.
TEST_P(BridgeScan, ASecondScanGivesTheSameResultsWithTheMessagesLetGoAsTheyAreConverted)
{
    FillChatGroup(*Me);
    wx::WxAccount& other = Wx.AddAccount("wxid_other01", "Other");
    wx::InsertContact(other.Contact(), {.UserName = "wxid_bob001", .Type = 3, .Remark = wx::RemarkBlob("Bob", "", "")});
    wxchat::InsertMessage(other.MM(), wxchat::AddChatTable(other.MM(), "wxid_bob001"),
                          {.CreateTime = kSmsTime, .Message = "other to bob", .Des = 0});
    ASSERT_NO_FATAL_FAILURE(Open());
    DeviceScanManager& bridge = Road->Bridge;
    DeviceManage& manage = Road->Manage;
    RecordingDelegate& page = Page;
    const std::string work = Road->Work.path().toStdString();
    CategorySelection all;
    all.fill(true);

    // First: the engine keeps its records, the chats are read.
    bridge.SetEngineSetup([&](CScanManager& engine) {
        engine.SetWorkFolder(work);
        engine.SetReleaseDelivered(false);
    });
    manage.StartScan(nullptr, all);
    ASSERT_TRUE(WaitFor([&] { return page.EndCount() == 1 && !manage.isScan(); }));
    EXPECT_TRUE(manage.GetFileParser()->AllItems.empty());  // the manifest went with the scan's end
    EXPECT_EQ(manage.GetFileParser()->GetWXAccountList()->Count, 0);

    // Then as the application scans.
    bridge.SetEngineSetup([&](CScanManager& engine) { engine.SetWorkFolder(work); });
    manage.StartScan(nullptr, all);
    ASSERT_TRUE(WaitFor([&] { return page.EndCount() == 2 && !manage.isScan(); }));

    const std::vector<std::string> calls = page.ResultCalls();
    ASSERT_EQ(calls.size() % 2, 0u);
    const std::vector<std::string> first(calls.begin(), calls.begin() + calls.size() / 2);
    EXPECT_EQ(std::vector<std::string>(calls.begin() + calls.size() / 2, calls.end()), first);
    EXPECT_EQ(first.back(), "ScanEnd");
    ASSERT_EQ(page.SMS.size(), 2u);
    EXPECT_EQ(SmsLines(page.SMS[1]), SmsLines(page.SMS[0]));
    EXPECT_EQ(SmsLines(page.SMS[0]).size(), 3u + 5u);  // three partners, five messages
    ASSERT_EQ(page.Photos.size(), 2u);
    EXPECT_EQ(page.Photos[1].size(), 2);  // the second scan read the manifest again
    EXPECT_EQ(FileLines(page.Photos[1]), FileLines(page.Photos[0]));
    ASSERT_EQ(page.WxAttachments.size(), 2u);
    EXPECT_EQ(FileLines(page.WxAttachments[1].first), FileLines(page.WxAttachments[0].first));
    if (FindScanParser(SCANTYPE_WXCHAT)) {
        ASSERT_EQ(page.WxChats.size(), 2u);
        const std::vector<std::string> read = ChatLines(page.WxChats[0]);
        EXPECT_EQ(ChatLines(page.WxChats[1]), read);
        // Two accounts, four conversations, eleven messages: the deleted one among them.
        EXPECT_EQ(read.size(), 2u + 4u + 11u) << testing::PrintToString(read);
        EXPECT_NE(std::find_if(read.begin(), read.end(),
                               [](const std::string& l) { return l.find("'a deleted word'") != std::string::npos; }),
                  read.end());
    }
    EXPECT_TRUE(manage.GetFileParser()->AllItems.empty());
}

INSTANTIATE_TEST_SUITE_P(ManifestKinds, BridgeScan, testing::Values(9, 14),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param < 10 ? std::string("Mbdb") : std::string("ManifestDb");
                         });
