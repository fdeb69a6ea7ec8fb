// WeChat chats through the scan engine over whole backups of both manifest generations: two
// accounts (and an account folder without settings between them, whose Id nobody takes), named by
// the contacts parser, with deleted messages, a dropped conversation, the search index, a made-up
// partner per account, chats spread over "MM.sqlite" and two "message_<n>.sqlite" files,
// attachments found in the backup, and the backup folder left as it was.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CMbdbFileParser.h"
#include "CScanManager.h"
#include "MD5.h"
#include "StoredFile.h"
#include "WxChatTestEnv.h"
#include "WxFixtures.h"

using testing::ElementsAre;
using wxtest::kT0;

namespace {

class Silent : public IScanProgress {
public:
    int ChatDeliveries = 0;
    void OnScanData(const ScanDelivery& delivery) override { ChatDeliveries += CodeOf(delivery) == SCANTYPE_WXCHAT; }
    void OnProgress(EScanType, int, int, int, int) override {}
};

struct SSeen {
    std::string Partner;  // nickname, else remark
    std::vector<std::string> Messages;
};

std::vector<SSeen> ConversationsOf(const CScanManager& engine, int account)
{
    std::vector<SSeen> out;
    for (const SWxChatFriend* f = engine.First<SWxChatFriend>(); f; f = f->Next) {
        if (!f->Contact || f->Contact->AccountIndex != account) continue;
        SSeen s{wxtest::ChatEnv::PartnerName(f->Contact), {}};
        for (const SWxChatSMS* m = f->Messages.GetHead(); m; m = m->Next) {
            EXPECT_EQ(m->AccountIndex, account);
            s.Messages.push_back(wxtest::ChatEnv::Describe(*m));
        }
        out.push_back(s);
    }
    return out;
}

const std::vector<std::string>* MessagesWith(const std::vector<SSeen>& all, const std::string& partner)
{
    for (const SSeen& s : all)
        if (s.Partner == partner) return &s.Messages;
    return nullptr;
}

std::string Msg(bool deleted, bool sent, int64_t time, const std::string& what)
{
    return std::string(deleted ? "D" : "L") + (sent ? ">" : "<") + "@" + std::to_string(time) + " " + what;
}

}  // namespace

class WxChatScan : public testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Manifests, WxChatScan, testing::Values(9, 14),
                         [](const auto& info) { return "ios" + std::to_string(info.param); });

TEST_P(WxChatScan, TwoAccountsComeOutWholeAndInOrder)
{
    wx::WxBackup backup(GetParam());
    const std::string bobHex = MD5Hex("wxid_bob001");

    // Alice: a friend, a chat room, a stranger's conversation, deleted messages, an attachment.
    wx::WxAccount& alice = backup.AddAccount("wxid_alice01", "Alice");
    alice.MM().Exec("PRAGMA synchronous=OFF");  // test files need no flush to the disk
    wx::InsertMMFriend(alice.MM(), "wxid_bob001", 3, "Bob");
    wx::InsertMMFriend(alice.MM(), "777@chatroom", 3, "Family");
    {
        DbBuilder& mm = alice.MM();
        const std::string bob = wxchat::AddChatTable(mm, "wxid_bob001");
        const std::string room = wxchat::AddChatTable(mm, "777@chatroom");
        const std::string stranger = wxchat::AddChatTable(mm, "wxid_stranger");
        wxchat::InsertMessage(mm, bob, {.CreateTime = kT0 + 30, .Message = "see you", .Des = 0});
        wxchat::InsertMessage(mm, bob,
                              {.MesLocalID = 12, .CreateTime = kT0 + 10, .Message = wxchat::PictureXml(), .Type = 3});
        const int64_t gone = wxchat::InsertMessage(mm, bob, {.CreateTime = kT0 + 20, .Message = "a deleted word"});
        wxchat::InsertMessage(mm, bob, {.CreateTime = kT0 + 40, .Message = "same words"});
        mm.Delete(bob, "MesLocalID=?", {gone});
        wxchat::InsertMessage(mm, room,
                              {.CreateTime = kT0 + 50, .Message = wxchat::GroupText("wxid_bob001", "hi family")});
        wxchat::InsertMessage(mm, stranger, {.CreateTime = kT0 + 60, .Message = "who are you"});
    }
    alice.AddFile("Img/" + bobHex + "/12.pic", "picture bytes");
    alice.AddFile("Img/" + bobHex + "/12.pic_thum", "thumbnail bytes");

    // A folder with a message database but no settings: no account, its Id stays unused.
    wx::WxAccount& ghost = backup.AddAccount("wxid_ghost99", "Ghost", {.Settings = false});
    wxchat::InsertMessage(ghost.MM(), wxchat::AddChatTable(ghost.MM(), "wxid_bob001"),
                          {.CreateTime = kT0, .Message = "boo"});

    // Brian: the same friend, a dropped conversation, a stranger, and the search index.
    wx::WxAccount& brian = backup.AddAccount("wxid_brian02", "Brian");
    brian.MM().Exec("PRAGMA synchronous=OFF");
    wx::InsertMMFriend(brian.MM(), "wxid_bob001", 3, "Bobby B");
    wx::InsertMMFriend(brian.MM(), "wxid_carol1", 3, "Carol");
    wx::InsertMMFriend(brian.MM(), "wxid_dan0001", 3, "Dan");
    const std::string danHex = MD5Hex("wxid_dan0001");
    {
        DbBuilder& mm = brian.MM();
        const std::string bob = wxchat::AddChatTable(mm, "wxid_bob001");
        wxchat::InsertMessage(mm, bob, {.CreateTime = kT0 + 5, .Message = "brian to bob", .Des = 0});
        const std::string carol = wxchat::AddChatTable(mm, "wxid_carol1");
        wxchat::InsertMessage(mm, carol, {.CreateTime = kT0 + 1, .Message = "carol one"});
        wxchat::InsertMessage(mm, carol, {.CreateTime = kT0 + 2, .Message = "carol two", .Des = 0});
        wxchat::InsertMessage(mm, wxchat::AddChatTable(mm, "wxid_unknown7"),
                              {.CreateTime = kT0 + 3, .Message = "hello?"});
        // Last: a table made after the drop would take the freed pages over.
        mm.Exec("DROP TABLE \"" + carol + "\"");
        DbBuilder& fts =
            brian.Database("fts/fts_message.db", [](const std::string& p) { return wxchat::CreateSearchDb(p); });
        const int64_t user = wxchat::InsertSearchUser(fts, "wxid_bob001");
        // The words Alice's Bob wrote at the same second: in Brian's account they are his own.
        wxchat::DeleteSearchText(fts, user, wxchat::InsertSearchText(fts, user, 9, kT0 + 40, "same words"));
        // Brian's chats go on in the further chat databases: Bob's conversation has a table in
        // "message_1.sqlite" too, Dan's is only in "message_2.sqlite", with a picture.
        auto more = [](const std::string& p) { return wxchat::CreateMoreMessageDb(p); };
        DbBuilder& m1 = brian.Database("DB/message_1.sqlite", more);
        const std::string bob1 = wxchat::AddChatTable(m1, "wxid_bob001");
        wxchat::InsertMessage(m1, bob1,
                              {.MesLocalID = 30, .CreateTime = kT0 + 6, .Message = "bob answers in message_1"});
        m1.Delete(bob1, "MesLocalID=?",
                  {wxchat::InsertMessage(
                      m1, bob1, {.MesLocalID = 31, .CreateTime = kT0 + 7, .Message = "deleted in message_1"})});
        DbBuilder& m2 = brian.Database("DB/message_2.sqlite", more);
        const std::string dan = wxchat::AddChatTable(m2, "wxid_dan0001");
        wxchat::InsertMessage(m2, dan,
                              {.MesLocalID = 4, .CreateTime = kT0 + 8, .Message = wxchat::PictureXml(), .Type = 3});
        wxchat::InsertMessage(m2, dan,
                              {.MesLocalID = 5, .CreateTime = kT0 + 9, .Message = "dan in message_2", .Des = 0});
    }
    brian.AddFile("Img/" + danHex + "/4.pic", "dan's picture");
    ASSERT_TRUE(backup.Write()) << backup.Backup().LastError();
    const TreeSnapshot before = SnapshotTree(backup.Folder());

    CMbdbFileParser manifest;
    ASSERT_TRUE(backup.Load(manifest));
    const int a = wx::WxBackup::IdOf(manifest, "wxid_alice01");
    const int b = wx::WxBackup::IdOf(manifest, "wxid_brian02");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_EQ(manifest.GetWXAccountList()->Count, 2);

    Silent receiver;
    CScanManager engine(SCANTYPE_WXCHAT, backup.Folder().c_str(), GetParam(), &receiver, &manifest);
    engine.Run();
    EXPECT_EQ(receiver.ChatDeliveries, 1);

    const std::vector<SSeen> ofAlice = ConversationsOf(engine, a);
    ASSERT_EQ(ofAlice.size(), 3u);
    EXPECT_THAT(*MessagesWith(ofAlice, "Bob"),
                ElementsAre(Msg(false, false, kT0 + 10, "Img/" + bobHex + "/12"),
                            Msg(true, false, kT0 + 20, "a deleted word"), Msg(false, true, kT0 + 30, "see you"),
                            Msg(false, false, kT0 + 40, "same words")));
    EXPECT_THAT(*MessagesWith(ofAlice, "Family"), ElementsAre(Msg(false, false, kT0 + 50, "hi family")));
    const auto* strangerOfAlice = MessagesWith(ofAlice, "未知0");
    ASSERT_NE(strangerOfAlice, nullptr);
    EXPECT_THAT(*strangerOfAlice, ElementsAre(Msg(false, false, kT0 + 60, "who are you")));

    const std::vector<SSeen> ofBrian = ConversationsOf(engine, b);
    ASSERT_EQ(ofBrian.size(), 4u);
    EXPECT_THAT(*MessagesWith(ofBrian, "Bobby B"), ElementsAre(Msg(false, true, kT0 + 5, "brian to bob"),
                                                               Msg(false, false, kT0 + 6, "bob answers in message_1"),
                                                               Msg(true, false, kT0 + 7, "deleted in message_1"),
                                                               Msg(true, false, kT0 + 40, "same words")));
    ASSERT_NE(MessagesWith(ofBrian, "Dan"), nullptr);
    EXPECT_THAT(*MessagesWith(ofBrian, "Dan"), ElementsAre(Msg(false, false, kT0 + 8, "Img/" + danHex + "/4"),
                                                           Msg(false, true, kT0 + 9, "dan in message_2")));
    EXPECT_THAT(*MessagesWith(ofBrian, "Carol"),
                ElementsAre(Msg(true, false, kT0 + 1, "carol one"), Msg(true, true, kT0 + 2, "carol two")));
    const auto* strangerOfBrian = MessagesWith(ofBrian, "未知1");  // the numbers run through the scan
    ASSERT_NE(strangerOfBrian, nullptr);
    EXPECT_THAT(*strangerOfBrian, ElementsAre(Msg(false, false, kT0 + 3, "hello?")));

    // Sent messages carry their own account; the room names its member.
    for (const SWxChatFriend* f = engine.First<SWxChatFriend>(); f; f = f->Next)
        for (const SWxChatSMS* m = f->Messages.GetHead(); m; m = m->Next) {
            if (m->FromMe) {
                EXPECT_EQ(m->SenderWxId(), m->AccountIndex == a ? "wxid_alice01" : "wxid_brian02");
            }
            if (m->Content == "hi family") {
                EXPECT_EQ(m->SenderWxId(), "wxid_bob001");
                EXPECT_EQ(m->SenderName(), "Bob");
            }
        }

    // The picture's files are where the message says, in the account's folder of the backup.
    const SWxAccount* account = manifest.FindWxAccount(a);
    ASSERT_NE(account, nullptr);
    for (const char* extension : {".pic", ".pic_thum"}) {
        const std::string devicePath = account->Root + "/Img/" + bobHex + "/12" + extension;
        const std::string stored = manifest.GetBackUpFileNameString(9, devicePath.c_str());
        ASSERT_FALSE(stored.empty()) << devicePath;
        EXPECT_FALSE(ResolveStoredFile(backup.Folder(), stored).empty());
    }
    const SWxAccount* ofB = manifest.FindWxAccount(b);
    ASSERT_NE(ofB, nullptr);
    EXPECT_EQ(ofB->MessageDbFiles.size(), 2u);
    EXPECT_FALSE(manifest.GetBackUpFileNameString(9, (ofB->Root + "/Img/" + danHex + "/4.pic").c_str()).empty());
    EXPECT_EQ(DescribeTreeDifference(before, SnapshotTree(backup.Folder())), "");
}
