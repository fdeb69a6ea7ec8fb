// The WeChat pages on the application's whole road: a test backup with two WeChat accounts is
// scanned by the scan bridge into the results page, the contacts and chats show there with their
// counts, two friends of one nickname stay apart, and everything is saved: one contacts file per
// account, one chat file per conversation with its picture; the backup stays as it was.

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "../results/BackupScanRoad.h"
#include "../results/ResultsPageFakes.h"
#include "../results/ResultsTestSupport.h"
#include "MD5.h"
#include "NSLanguageText.h"
#include "NSSalvaneView.h"
#include "NSSalvaneWXAddressBookView.h"
#include "NSSalvaneWXChatRecordView.h"
#include "QtWait.h"
#include "SalvaneCategory.h"
#include "WidgetTestApp.h"
#include "WxChatFixtures.h"
#include "WxFixtures.h"

namespace {

using namespace salvane;

// In UTC this is 2016-03-04 05:05:09. The messages are set at small offsets from it, and the
// expected picture file name depends on it: kTime + 5 gives 20160304_050514. Changing the value
// means changing that name in the test too.
constexpr int64_t kTime = 1457067909;

// Alice: friends "Twin" (two user names), "Carol"; a chat room with Carol and Alice herself; a text
// to each twin and a picture from Carol. Bob: one friend, one conversation.
void Fill(wx::WxBackup& backup)
{
    wx::WxAccount& alice = backup.AddAccount("wxid_alice01", "Alice");
    // Both twins share the name "Twin" and differ in user name and in the second remark value, so
    // anything that keys on the shown name alone would merge them.
    wx::InsertContact(alice.Contact(),
                      {.UserName = "wxid_twin001", .Type = 3, .Remark = wx::RemarkBlob("Twin", "twin_a", "")});
    wx::InsertContact(alice.Contact(),
                      {.UserName = "wxid_twin002", .Type = 3, .Remark = wx::RemarkBlob("Twin", "twin_b", "")});
    wx::InsertContact(alice.Contact(),
                      {.UserName = "wxid_carol01", .Type = 3, .Remark = wx::RemarkBlob("Carol, C", "", "")});
    // The room is stored as a contact row, its members joined by a semicolon. It gets no chat
    // table, so it adds to the contact count but not to the conversations or the saved chat files.
    wx::InsertContact(alice.Contact(), {.UserName = "42@chatroom",
                                        .Type = 3,
                                        .Remark = wx::RemarkBlob("Book club", "", ""),
                                        .ChatRoom = wx::ChatRoomBlob("wxid_carol01;wxid_alice01")});
    const std::string t1 = wxchat::AddChatTable(alice.MM(), "wxid_twin001");
    const std::string t2 = wxchat::AddChatTable(alice.MM(), "wxid_twin002");
    const std::string carol = wxchat::AddChatTable(alice.MM(), "wxid_carol01");
    // The offsets settle the order of the list: Carol's newest message is at +5, the second twin's
    // at +2, the first twin's at +0, which matches the rows the test expects.
    wxchat::InsertMessage(alice.MM(), t1, {.CreateTime = kTime, .Message = "to the first twin", .Des = 0});
    // The comma here and the line break in the next message are there to make the CSV writer quote
    // these fields.
    wxchat::InsertMessage(alice.MM(), t2,
                          {.CreateTime = kTime + 1, .Message = "to the second twin, with a comma", .Des = 0});
    wxchat::InsertMessage(alice.MM(), t2, {.CreateTime = kTime + 2, .Message = "an answer\nin two lines", .Des = 1});
    // The local ID 7 ties this row to its files: they lie in a folder named by the MD5 of the
    // friend's user name, under the name 7. If the ID and the path differ, the message has no
    // picture.
    wxchat::InsertMessage(alice.MM(), carol,
                          {.MesLocalID = 7, .CreateTime = kTime + 5, .Message = wxchat::PictureXml(), .Type = 3});
    const std::string pictures = "Img/" + MD5Hex("wxid_carol01") + "/7";
    alice.AddFile(pictures + ".pic", "the picture");
    // The thumbnail has different content from the picture, so the saved bytes show which of the
    // two was copied.
    alice.AddFile(pictures + ".pic_thum", "its thumbnail");

    wx::WxAccount& bob = backup.AddAccount("wxid_bob0001", "Bob");
    wx::InsertContact(bob.Contact(),
                      {.UserName = "wxid_dave001", .Type = 3, .Remark = wx::RemarkBlob("Dave", "dave", "")});
    const std::string dave = wxchat::AddChatTable(bob.MM(), "wxid_dave001");
    wxchat::InsertMessage(bob.MM(), dave, {.CreateTime = kTime + 10, .Message = "hi Dave", .Des = 0});
}

TEST(WeChatScanFlow, ATwoAccountBackupShowsAndSavesBothAccounts)
{
    // The picture's file name is made from the message time, so the zone is fixed to keep that
    // name the same on every machine.
    FixedTimeZone tz("UTC");
    wx::WxBackup wxBackup(14);
    Fill(wxBackup);
    ASSERT_TRUE(wxBackup.Write()) << wxBackup.Backup().LastError();
    const BackupBuilder& backup = wxBackup.Backup();
    // Taken after the backup is written and before the scan, so that the comparison at the end
    // covers both scanning and saving.
    const TreeSnapshot before = SnapshotTree(backup.Folder());
    BackupScanRoad road(backup);
    ASSERT_TRUE(road.Loaded);
    NSSalvaneView page(road.Control);
    page.StartScan(road.Info, SelectionOf({kWXAddressBook, kWXChat}));
    ASSERT_TRUE(WaitUntil([&] { return page.Look().State == ScanState::Complete; }, 30000));

    auto* contacts = dynamic_cast<NSSalvaneWXAddressBookView*>(page.Page(kWXAddressBook));
    auto* chats = dynamic_cast<NSSalvaneWXChatRecordView*>(page.Page(kWXChat));
    ASSERT_TRUE(contacts && chats);
    ASSERT_EQ(contacts->Accounts().size(), 2u);
    EXPECT_EQ(contacts->Accounts()[0].Account, "Alice");
    EXPECT_EQ(contacts->Accounts()[1].Account, "Bob");
    // Alice: three friends and one room; Bob: one friend.
    EXPECT_EQ(contacts->RecordCount(), 5u);
    ASSERT_EQ(chats->Accounts().size(), 2);
    // Messages are counted here, not conversations: Alice has 1 + 2 + 1 and Bob has 1, which makes
    // 5, while there are only four conversations.
    EXPECT_EQ(chats->RecordCount(), 5u);
    QStringList rows;
    // Only the conversations of the account on show are listed, so Bob's Dave is absent from the
    // rows.
    for (int c : chats->ShownConversations()) rows << chats->ConversationData(c).FrinedAccount;
    EXPECT_EQ(rows, (QStringList{"Carol, C", "Twin", "Twin"}));

    page.AllSelectDeviceNameEvent(true);
    QTemporaryDir target;
    ASSERT_TRUE(page.SaveRecoveryFile(target.path()));
    // The save goes on after SaveRecoveryFile returns, so the spy set up here still catches the
    // closing message while the wait below runs.
    QSignalSpy messages(&page, &NSSalvaneView::Message);
    ASSERT_TRUE(WaitUntil([&] { return !page.IsSaving(); }, 20000));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages[0][0].value<SalvaneMessage>().kind, SalvaneMessage::Open);

    const QString book = NSLanguageText::SavePCData("WXAddressBook");
    const QString chat = NSLanguageText::SavePCData("WXChatRecord");
    const QString photo =
        NSLanguageText::SavePCData("WXChatRecordRes") + "/" + NSLanguageText::SavePCData("WXChatRecordPhoto");
    QStringList files;
    // Folders are dropped from the listing, so only files are compared.
    for (const QString& f : TreeOf(target.path()))
        if (QFileInfo(target.filePath(f)).isFile()) files << f;
    // Names are unique per account folder: the first twin in the list gets "Twin.csv" and the next
    // "Twin (2).csv". The list is exact, so an extra file, such as a saved thumbnail, fails the
    // test.
    QStringList expected = {book + "(Alice).csv",         book + "(Bob).csv",
                            chat + "/Alice/Carol, C.csv", chat + "/Alice/Twin (2).csv",
                            chat + "/Alice/Twin.csv",     chat + "/Alice/" + photo + "/20160304_050514.jpg",
                            chat + "/Bob/Dave.csv"};
    expected.sort();
    EXPECT_EQ(files, expected) << files.join("\n").toStdString();
    EXPECT_EQ(ReadAll(target.filePath(chat + "/Alice/" + photo + "/20160304_050514.jpg")), QByteArray("the picture"));
    const QByteArray carolCsv = ReadAll(target.filePath(chat + "/Alice/Carol, C.csv"));
    // The CSV names the picture by a path relative to its own folder, so the account's folder can
    // be moved as a whole.
    EXPECT_TRUE(carolCsv.contains("," + photo.toUtf8() + "/20160304_050514.jpg,")) << carolCsv.toStdString();
    // The twins' files each hold their own conversation, in the order the list shows them.
    const QByteArray second = ReadAll(target.filePath(chat + "/Alice/Twin.csv"));
    EXPECT_TRUE(second.contains("\"to the second twin, with a comma\"")) << second.toStdString();
    EXPECT_TRUE(second.contains("\"an answer\nin two lines\""));
    EXPECT_FALSE(second.contains("to the first twin"));
    EXPECT_TRUE(ReadAll(target.filePath(chat + "/Alice/Twin (2).csv")).contains("to the first twin"));
    const QByteArray bobBook = ReadAll(target.filePath(book + "(Bob).csv"));
    EXPECT_TRUE(bobBook.contains("Dave,dave,")) << bobBook.toStdString();

    // An empty description means that the two snapshots are equal.
    EXPECT_EQ(DescribeTreeDifference(before, SnapshotTree(backup.Folder())), "");
}

}  // namespace
