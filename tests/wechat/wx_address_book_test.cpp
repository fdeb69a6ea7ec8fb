// The WeChat contacts parser through the scan engine: two accounts of one backup, live contacts of
// both contact databases, chat rooms with their members, strangers, the names left out, deleted
// contacts carved from cells and free blocks, progress, the stop flag, damaged input, and a backup
// folder left as it was. Every case runs in the app's own table layout (user names in column 0)
// and with the user-name columns after column 0.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CMbdbFileParser.h"
#include "CScanManager.h"
#include "CWxAddressBook.h"
#include "WxFixtures.h"
#include "backup/ByteDecoding.h"

using namespace wx;

namespace {

// What the engine reports for the WeChat contacts.
class Receiver : public IScanProgress {
public:
    struct SStep {
        int Step, Current, Total, Account;
        bool operator==(const SStep&) const = default;
    };
    std::vector<SStep> Steps;
    int Deliveries = 0;
    std::function<void(const SStep&)> OnStep;

    void OnScanData(const ScanDelivery& delivery) override
    {
        if (CodeOf(delivery) == SCANTYPE_WXCONTACT) ++Deliveries;
    }
    void OnProgress(EScanType code, int step, int current, int total, int account) override
    {
        if (code != SCANTYPE_WXCONTACT) return;
        Steps.push_back({step, current, total, account});
        if (OnStep) OnStep(Steps.back());
    }
    bool Saw(int step, int current, int total, int account) const
    {
        return std::find(Steps.begin(), Steps.end(), SStep{step, current, total, account}) != Steps.end();
    }
};

// "D|type|nick|alias|remark|region|sign|url|phones", then the members as " [user: ...; ...]".
std::string Describe(const SWxContact& c)
{
    std::string s = std::string(c.Deleted ? "D" : "L") + "|" + std::to_string(c.Type) + "|" + c.NickName + "|" +
                    c.Alias + "|" + c.Remark + "|" + c.Region + "|" + c.Sign + "|" + c.HeadImgUrl + "|" + c.Phones;
    if (c.Members.Count == 0) return s;
    s += " [";
    for (const SWxContact* m = c.Members.GetHead(); m; m = m->Next) {
        s += m->UserName + ": " + Describe(*m) + (m->Parent == &c ? "" : " (no parent)") +
             (m->AccountIndex == c.AccountIndex ? "" : " (other account)") + (m->Next ? "; " : "");
    }
    return s + "]";
}

using ContactMap = std::map<std::string, std::string>;  // user name -> description

// The published contacts of one account; a user name published twice shows as "twice".
ContactMap ContactsOf(const CScanManager& engine, int account)
{
    ContactMap out;
    for (const SWxContact* c = engine.First<SWxContact>(); c; c = c->Next) {
        if (c->AccountIndex != account) continue;
        auto [it, fresh] = out.emplace(c->UserName, Describe(*c));
        if (!fresh) it->second = "twice";
    }
    return out;
}

const std::string kBigUrl = "http://img.example/mmhead/" + std::string(140, 'b') + "/132";

// The two accounts of the main backup.
//   Alice: every kind of contact in both databases, chat rooms with members from the member text
//          and from the blob, names that are no contacts, deleted rows of every sort;
//   Bob:   a contact shared with Alice, one of his own, one deleted.
// A third account folder without settings is not an account.
void FillAlice(WxAccount& a)
{
    DbBuilder& mm = a.MM();
    InsertMMFriend(mm, "wxid_friend1", 3, "Friend One");
    InsertMMFriend(mm, "wxid_strange4", 4, "Stranger In Room");
    InsertMMFriend(mm, "wxid_lonely4", 4, "Lonely");
    InsertMMFriend(mm, "wxid_even2", 2, "Even Two");
    InsertMMFriend(mm, "wxid_zero00", 0, "Zero");
    InsertMMFriend(mm, "gh_official1", 2, "Official");
    InsertMMFriend(mm, "12345@chatroom", 2, "Room A");
    InsertMMFriend(mm, "gh_x@chatroom", 3, "Odd Official");
    InsertMMFriend(mm, "wxid_shared01", 1, "Shared at Alice");
    InsertMMFriend(mm, "wxid_both001", 1, "MM Nick");
    InsertMMFriend(mm, "wxid_nulltype", nullptr, "no type");  // dropped: no type value
    InsertMMFriend(mm, "wxid_textype", "x", "text type");     // dropped: a type that is text
    InsertMMFriend(mm, "", 5, "empty name");                  // dropped
    InsertMMFriend(mm, nullptr, 5, "null name");              // dropped
    InsertMMFriend(mm, "wxid_nonick1", 1, nullptr);

    InsertMMFriendExt(mm, "wxid_friend1", "Remark One",
                      ExtXml({"f1_alias", "sign one", "CN", "GD", "SZ", "http://img.example/f1", {"13800000001"}}),
                      nullptr);
    InsertMMFriendExt(mm, "12345@chatroom", "", nullptr, "wxid_friend1;wxid_strange4;;wxid_unknown9;");
    InsertMMFriendExt(mm, "wxid_extonly1", "Ext Only", nullptr, nullptr);
    InsertMMFriendExt(mm, "wxid_nullrem1", nullptr, ExtXml({.Alias = "nr_alias"}), nullptr);
    InsertMMFriendExt(mm, "gh_extonly", "Pub ext", nullptr, nullptr);
    InsertMMFriendExt(mm, "", "no name", nullptr, nullptr);  // dropped

    // Deleted rows: SQLite writes a free-block header over the first four bytes of each row it
    // frees, except for a row freed right behind a free block, which joins that block whole. So
    // "wxid_freebig1", "wxid_freesml1" and "wxid_deleted1" lose their first bytes (the first
    // column's type survives in the two long rows only), while "wxid_cellsml1",
    // "99999@chatroom" and the three rows that break the rules keep their headers.
    DbBuilder& db = a.Contact();
    InsertContact(db, {.UserName = "wxid_wcdb0001",
                       .Type = 1,
                       .Remark = RemarkBlob("Wcdb One", "w1_alias", "W1 remark"),
                       .HeadImage = HeadImageBlob("http://img.example/w1/132"),
                       .Profile = ProfileBlob("CN", "BJ", "Haidian", "w1 sign"),
                       .Social = SocialBlob({"13900000001", "13900000002"})});
    InsertContact(db, {.UserName = "wxid_freebig1",
                       .Type = 3,
                       .Remark = RemarkBlob("Free Big", "fb_alias", ""),
                       .HeadImage = HeadImageBlob(kBigUrl),
                       .Profile = ProfileBlob("US", "CA", "SF", "")});
    InsertContact(db, {.UserName = "wxid_blobmem1", .Type = 0, .Remark = RemarkBlob("Blob Member", "", "")});
    InsertContact(db, {.UserName = "wxid_cellsml1", .Type = 5, .Remark = RemarkBlob("Cell Small", "", "")});
    InsertContact(db, {.UserName = "wxid_freesml1", .Type = 1, .Remark = RemarkBlob("Sml", "", "")});
    InsertContact(db, {.UserName = "67890@chatroom",
                       .Type = 3,
                       .Remark = RemarkBlob("Room B", "", ""),
                       .ChatRoom = ChatRoomBlob("wxid_wcdb0001;wxid_blobmem1;;wxid_ghost01;")});
    InsertContact(db, {.UserName = "gh_wcdbpub", .Type = 3, .Remark = RemarkBlob("Wcdb Pub", "", "")});
    InsertContact(db, {.UserName = "wxid_both001",
                       .Type = 1,
                       .Remark = RemarkBlob("WCDB Nick", "both_alias", ""),
                       .HeadImage = HeadImageBlob("http://img.example/both/132")});
    InsertContact(db, {.UserName = "wxid_lonely5", .Type = 2, .Remark = RemarkBlob("Lonely Five", "", "")});
    InsertContact(db, {.UserName = "", .Type = 1});  // left out: no user name
    InsertContact(db, {.UserName = "abc", .Type = 1, .Remark = RemarkBlob("Too Short", "", "")});
    InsertContact(db, {.UserName = "wxid_typezero", .Type = 0, .Remark = RemarkBlob("Type Zero", "", "")});
    InsertContact(db, {.UserName = "wxid_emptyrem", .Type = 1, .Remark = Blob{}});
    InsertContact(db, {.UserName = "99999@chatroom",
                       .Type = 1,
                       .Remark = RemarkBlob("Gone Room", "", ""),
                       .ChatRoom = ChatRoomBlob("wxid_wcdb0001;wxid_nobody01")});
    InsertContact(db, {.UserName = "wxid_deleted1",
                       .Type = 1,
                       .Remark = RemarkBlob("Deleted One", "d1_alias", "D1"),
                       .HeadImage = HeadImageBlob("http://img.example/d1/132"),
                       .Profile = ProfileBlob("CN", "SH", "Pudong", "d1 sign"),
                       .Social = SocialBlob({"13700000001"})});
    InsertContact(db, {.UserName = "wxid_newest1", .Type = 1});
    for (const char* name : {"wxid_deleted1", "99999@chatroom", "wxid_emptyrem", "wxid_typezero", "abc",
                             "wxid_freesml1", "wxid_cellsml1", "wxid_freebig1"})
        ASSERT_EQ(db.Delete("Friend", "userName = ?", {name}), 1) << name;
}

void FillBob(WxAccount& b)
{
    InsertMMFriend(b.MM(), "wxid_shared01", 1, "Shared at Bob");
    for (const char* name : {"wxid_bobonly1", "wxid_bobdel02", "wxid_bobdel01", "wxid_boblast1"})
        InsertContact(b.Contact(), {.UserName = name, .Type = 1, .Remark = RemarkBlob(name + 5, "", "")});
    ASSERT_EQ(b.Contact().Delete("Friend", "userName = 'wxid_bobdel01'"), 1);
    ASSERT_EQ(b.Contact().Delete("Friend", "userName = 'wxid_bobdel02'"), 1);
}

ContactMap BobExpected(WxLayout layout)
{
    ContactMap m = {{"wxid_shared01", "L|0|Shared at Bob||||||"},
                    {"wxid_bobonly1", "L|0|bobonly1||||||"},
                    {"wxid_boblast1", "L|0|boblast1||||||"},
                    {"wxid_bobdel02", "D|0|bobdel02||||||"}};
    if (layout == WxLayout::KeyAfterFirst) m["wxid_bobdel01"] = "D|0|bobdel01||||||";
    return m;
}

ContactMap AliceExpected(WxLayout layout)
{
    ContactMap m = {
        {"wxid_friend1", "L|0|Friend One|f1_alias|Remark One|CN/GD/SZ|sign one|http://img.example/f1|13800000001"},
        {"wxid_strange4", "L|3|Stranger In Room||||||"},
        {"wxid_lonely4", "D|0|Lonely||||||"},
        {"wxid_even2", "D|0|Even Two||||||"},
        {"wxid_zero00", "D|0|Zero||||||"},
        {"gh_official1", "L|1|Official||||||"},
        {"12345@chatroom",
         "L|2|Room A|||||| [wxid_friend1: L|3|Friend One|f1_alias|Remark One|CN/GD/SZ|sign one|http://img.example/f1|"
         "13800000001; wxid_strange4: L|3|Stranger In Room||||||; wxid_unknown9: L|3|||||||]"},
        {"gh_x@chatroom", "L|1|Odd Official||||||"},
        {"wxid_shared01", "L|0|Shared at Alice||||||"},
        // MM.sqlite's record wins; WCDB_Contact.sqlite fills what it lacks.
        {"wxid_both001", "L|0|MM Nick|both_alias||||http://img.example/both/132|"},
        {"wxid_nonick1", "L|0|||||||"},
        {"wxid_extonly1", "L|0|||Ext Only||||"},
        {"wxid_nullrem1", "L|0||nr_alias|||||"},
        {"gh_extonly", "L|1|||Pub ext||||"},
        {"wxid_wcdb0001",
         "L|0|Wcdb One|w1_alias|W1 remark|CN/BJ/Haidian|w1 sign|http://img.example/w1/132|13900000001 13900000002"},
        {"wxid_blobmem1", "L|3|Blob Member||||||"},
        {"67890@chatroom", "L|2|Room B|||||| [wxid_wcdb0001: L|3|Wcdb One|w1_alias|W1 remark|CN/BJ/Haidian|w1 "
                           "sign|http://img.example/w1/132|"
                           "13900000001 13900000002; wxid_blobmem1: L|3|Blob Member||||||; wxid_ghost01: L|3|||||||]"},
        {"gh_wcdbpub", "L|1|Wcdb Pub||||||"},
        {"wxid_lonely5", "D|0|Lonely Five||||||"},
        {"wxid_newest1", "L|0|||||||"},
        // Carved from cells whose headers survived.
        {"wxid_cellsml1", "D|0|Cell Small||||||"},
        {"99999@chatroom", "D|2|Gone Room|||||| [wxid_wcdb0001: D|3|Wcdb One|w1_alias|W1 remark|CN/BJ/Haidian|w1 sign|"
                           "http://img.example/w1/132|13900000001 13900000002; wxid_nobody01: D|3|||||||]"},
        // Carved from free blocks of long rows: the first column's type survived.
        {"wxid_deleted1", "D|0|Deleted One|d1_alias|D1|CN/SH/Pudong|d1 sign|http://img.example/d1/132|13700000001"},
        {"wxid_freebig1", "D|0|Free Big|fb_alias||US/CA/SF||" + kBigUrl + "|"},
    };
    // A short row freed in the middle of a page loses its payload length, rowid, header length and
    // first column's type to the free-block header: with the user name in column 0 it is gone.
    if (layout == WxLayout::KeyAfterFirst) m["wxid_freesml1"] = "D|0|Sml||||||";
    return m;
}

class WxAddressBookTest : public ::testing::TestWithParam<WxLayout> {
protected:
    // Builds the two accounts and an account folder without settings, loads the manifest.
    void MakeMainBackup(int ios = 14)
    {
        backup = std::make_unique<WxBackup>(ios, GetParam());
        aliceAccount = &backup->AddAccount("wxid_alice01", "Alice");
        bobAccount = &backup->AddAccount("wxid_bob0002", "Bob");
        FillAlice(*aliceAccount);
        FillBob(*bobAccount);
        InsertMMFriend(backup->AddAccount("wxid_nobody9", "Nobody", {.Settings = false}).MM(), "wxid_x00001", 1, "x");
        ASSERT_TRUE(backup->Write()) << backup->Backup().LastError();
        ASSERT_TRUE(backup->Load(manifest));
        ASSERT_EQ(manifest.GetWXAccountList()->Count, 2);
    }

    void Scan(uint32_t mask = SCANTYPE_WXCONTACT)
    {
        engine = std::make_unique<CScanManager>(mask, backup->Folder().c_str(), backup->Backup().IosMajor(), &receiver,
                                                &manifest);
        engine->Run();
    }

    // One account whose contact table is one leaf page holding one live contact, "wxid_live0001":
    // its bytes in `page` (`leaf` its header) for rows to be written into, put back by WritePage.
    void OneContactPage(const char* account, const char* name)
    {
        backup = std::make_unique<WxBackup>(14, GetParam());
        WxAccount& a = backup->AddAccount(account, name);
        InsertContact(a.Contact(), {.UserName = "wxid_live0001", .Remark = RemarkBlob("Live One", "", "")});
        ASSERT_TRUE(backup->Write());
        ASSERT_TRUE(backup->Load(manifest));
        contactPath = backup->StoredPath(a, "DB/WCDB_Contact.sqlite");
        const std::vector<uint32_t> roots = dbfile::TableRoots(contactPath);
        ASSERT_EQ(roots.size(), 1u);
        contactRoot = roots[0];
        page = dbfile::ReadPage(contactPath, contactRoot);
        leaf = dbfile::ParsePage(page, contactRoot);
        ASSERT_EQ(leaf.type, 13);
    }
    void WritePage() { dbfile::WriteBytes(contactPath, dbfile::PageOffset(contactPath, contactRoot), page); }

    // A "Friend" row's values as the table stores them: the rowid column first where the layout has one.
    DbParams FriendValues(DbParams values) const
    {
        if (GetParam() == WxLayout::KeyAfterFirst) values.insert(values.begin(), nullptr);
        return values;
    }

    // A freed row at `at`: its first four bytes its free-block header (the next block, the size).
    void PutFreed(uint32_t at, const Blob& cell, uint32_t next, uint32_t size)
    {
        std::copy(cell.begin(), cell.end(), page.begin() + at);
        const Blob header = {static_cast<uint8_t>(next >> 8), static_cast<uint8_t>(next),
                             static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
        std::copy(header.begin(), header.end(), page.begin() + at);
    }

    std::string contactPath;
    uint32_t contactRoot = 0;
    Blob page;
    dbfile::BtreePage leaf;

    std::unique_ptr<WxBackup> backup;
    WxAccount* aliceAccount = nullptr;
    WxAccount* bobAccount = nullptr;
    CMbdbFileParser manifest;
    Receiver receiver;
    std::unique_ptr<CScanManager> engine;
};

INSTANTIATE_TEST_SUITE_P(Layouts, WxAddressBookTest, ::testing::Values(WxLayout::App, WxLayout::KeyAfterFirst),
                         [](const auto& info) { return std::string(LayoutName(info.param)); });

}  // namespace

TEST_P(WxAddressBookTest, BothAccountsLiveAndDeletedAndTheBackupUnchanged)
{
    MakeMainBackup();
    // Accounts are found by Id, never by place: give them Ids with gaps, in reverse order.
    SWxAccount* first = manifest.GetWXAccountList()->GetHead();
    first->Id = 7;
    first->Next->Id = 3;
    const int alice = WxBackup::IdOf(manifest, "wxid_alice01");
    const int bob = WxBackup::IdOf(manifest, "wxid_bob0002");
    const TreeSnapshot before = SnapshotTree(backup->Folder());

    Scan();

    EXPECT_EQ(receiver.Deliveries, 1);
    EXPECT_EQ(ContactsOf(*engine, alice), AliceExpected(GetParam()));
    EXPECT_EQ(ContactsOf(*engine, bob), BobExpected(GetParam()));
    EXPECT_EQ(engine->Records<SWxContact>().Count,
              static_cast<int>(AliceExpected(GetParam()).size() + BobExpected(GetParam()).size()));

    // Deleted contacts stand before live ones; the later account's deleted ones first.
    const int later = manifest.GetWXAccountList()->Tail->Id;
    bool live = false, earlierDeleted = false;
    for (const SWxContact* c = engine->First<SWxContact>(); c; c = c->Next) {
        if (!c->Deleted) live = true;
        EXPECT_FALSE(c->Deleted && live) << c->UserName << " deleted after a live contact";
        if (c->Deleted && c->AccountIndex != later) earlierDeleted = true;
        EXPECT_FALSE(c->Deleted && c->AccountIndex == later && earlierDeleted) << c->UserName;
    }
    EXPECT_EQ(DescribeTreeDifference(before, SnapshotTree(backup->Folder())), "");
}

TEST_P(WxAddressBookTest, PublishingOrderFollowsTheWorkingList)
{
    backup = std::make_unique<WxBackup>(14, GetParam());
    WxAccount& a = backup->AddAccount("wxid_order01", "Order");
    InsertMMFriend(a.MM(), "wxid_mm00002", 1, "mm2");
    InsertMMFriend(a.MM(), "wxid_mm00001", 1, "mm1");
    InsertMMFriendExt(a.MM(), "wxid_ext0001", "ext", nullptr, nullptr);
    InsertMMFriendExt(a.MM(), "wxid_mm00001", "remark", nullptr, nullptr);
    for (const char* name : {"wxid_wc00002", "wxid_wc00001", "wxid_gone001", "wxid_gone002"})
        InsertContact(a.Contact(), {.UserName = name});
    InsertContact(a.Contact(), {.UserName = "wxid_gone003", .HeadImage = HeadImageBlob(kBigUrl)});
    InsertContact(a.Contact(), {.UserName = "wxid_wc00003"});
    for (const char* name : {"wxid_gone003", "wxid_gone002", "wxid_gone001"})
        a.Contact().Delete("Friend", "userName = ?", {name});
    ASSERT_TRUE(backup->Write());
    ASSERT_TRUE(backup->Load(manifest));
    Scan();
    std::vector<std::string> order;
    for (const SWxContact* c = engine->First<SWxContact>(); c; c = c->Next)
        order.push_back(std::string(c->Deleted ? "D " : "L ") + c->UserName);
    // Carved rows go to the head of the working list and deleted contacts to the head of the
    // result, so the carved ones come out in carving order (cells, page by page, then free
    // blocks), before the live ones in reading order.
    EXPECT_EQ(order, (std::vector<std::string>{"D wxid_gone002", "D wxid_gone001", "D wxid_gone003", "L wxid_mm00002",
                                               "L wxid_mm00001", "L wxid_ext0001", "L wxid_wc00002", "L wxid_wc00001",
                                               "L wxid_wc00003"}));
}

// An iOS 9 backup ("Manifest.mbdb"), scanned for the chats only: the contacts are read for them
// all the same, and the conversations' partners are the contacts published here.
TEST_P(WxAddressBookTest, ReadsBackupsOfBothManifestKindsAndGivesTheChatsTheirPartners)
{
    backup = std::make_unique<WxBackup>(9, GetParam());
    aliceAccount = &backup->AddAccount("wxid_alice01", "Alice");
    bobAccount = &backup->AddAccount("wxid_bob0002", "Bob");
    FillAlice(*aliceAccount);
    FillBob(*bobAccount);
    for (WxAccount* a : {aliceAccount, bobAccount}) {
        const std::string chat = wxchat::AddChatTable(a->MM(), "wxid_shared01");
        wxchat::InsertMessage(a->MM(), chat, {.CreateTime = 1600000000, .Message = "hello " + a->Name});
    }
    ASSERT_TRUE(backup->Write()) << backup->Backup().LastError();
    ASSERT_TRUE(backup->Load(manifest));
    const TreeSnapshot before = SnapshotTree(backup->Folder());

    Scan(SCANTYPE_WXCHAT);
    const int alice = WxBackup::IdOf(manifest, "wxid_alice01");
    const int bob = WxBackup::IdOf(manifest, "wxid_bob0002");
    EXPECT_EQ(ContactsOf(*engine, alice), AliceExpected(GetParam()));
    EXPECT_EQ(ContactsOf(*engine, bob), BobExpected(GetParam()));
    std::map<std::string, std::string> partners;  // first message -> partner's account and nickname
    for (const SWxChatFriend* f = engine->First<SWxChatFriend>(); f; f = f->Next) {
        ASSERT_TRUE(f->Contact && f->Messages.GetHead());
        EXPECT_EQ(f->Contact, engine->FindWxContact(f->Contact->UserName.c_str(), f->Contact->AccountIndex));
        partners[f->Messages.GetHead()->Content] = (f->Contact->AccountIndex == alice ? "Alice's "
                                                    : f->Contact->AccountIndex == bob ? "Bob's "
                                                                                      : "? ") +
                                                   f->Contact->NickName;
    }
    EXPECT_EQ(partners, (std::map<std::string, std::string>{{"hello Alice", "Alice's Shared at Alice"},
                                                            {"hello Bob", "Bob's Shared at Bob"}}));
    EXPECT_EQ(DescribeTreeDifference(before, SnapshotTree(backup->Folder())), "");
}

TEST_P(WxAddressBookTest, NoConnectionOfTheChatFileOutlivesTheScan)
{
    // The contacts' read leaves its connection of the account's "MM.sqlite" open for the chats'
    // read. Once the scan is over none is left open, the chats read or not, while the engine and
    // its last parsers are still there.
    MakeMainBackup();
    auto descriptorsOf = [](const std::string& path) {
        const std::filesystem::path file = std::filesystem::canonical(path);
        int n = 0;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), ec);
            n += !ec && target == file;
        }
        return n;
    };
    for (const uint32_t mask : {uint32_t{SCANTYPE_WXCONTACT}, uint32_t{SCANTYPE_WXCONTACT | SCANTYPE_WXCHAT}}) {
        SCOPED_TRACE(mask);
        Scan(mask);
        EXPECT_EQ(ContactsOf(*engine, WxBackup::IdOf(manifest, "wxid_bob0002")), BobExpected(GetParam()));
        for (const WxAccount* a : {aliceAccount, bobAccount})
            EXPECT_EQ(descriptorsOf(backup->StoredPath(*a, "DB/MM.sqlite")), 0);
    }
}

TEST_P(WxAddressBookTest, ProgressOfEveryStepWithTheAccountId)
{
    MakeMainBackup();
    const int bob = WxBackup::IdOf(manifest, "wxid_bob0002");
    Scan();
    const int pages = static_cast<int>(dbfile::PageCount(backup->StoredPath(*bobAccount, "DB/WCDB_Contact.sqlite")));
    const int published = static_cast<int>(BobExpected(GetParam()).size());
    for (const Receiver::SStep& s :
         std::vector<Receiver::SStep>{{2, 0, 1, bob},
                                      {2, 1, 1, bob},        // MM.sqlite "Friend": one row
                                      {6, 1000, 1000, bob},  // "Friend_Ext": no rows
                                      {9, 0, 2, bob},
                                      {9, 2, 2, bob},  // WCDB_Contact.sqlite "Friend": two live rows
                                      {3, 0, pages, bob},
                                      {3, pages, pages, bob},  // every page carved
                                      {5, 0, published, bob},
                                      {5, published, published, bob}})
        EXPECT_TRUE(receiver.Saw(s.Step, s.Current, s.Total, s.Account))
            << s.Step << " " << s.Current << "/" << s.Total;
    bool carvedRows = false;
    for (const Receiver::SStep& s : receiver.Steps)
        carvedRows |= s.Step == 4 && s.Current == 0 && s.Total > 0 && s.Account == bob;
    EXPECT_TRUE(carvedRows);
}

TEST_P(WxAddressBookTest, AStopDuringCarvingKeepsTheLiveContacts)
{
    backup = std::make_unique<WxBackup>(14, GetParam());
    FillAlice(backup->AddAccount("wxid_alice01", "Alice"));
    ASSERT_TRUE(backup->Write());
    ASSERT_TRUE(backup->Load(manifest));
    receiver.OnStep = [this](const Receiver::SStep& s) {
        if (s.Step == 3 && s.Current >= 1) engine->Stop();
    };
    Scan();
    ContactMap expected = AliceExpected(GetParam());
    for (const char* carved : {"wxid_deleted1", "99999@chatroom", "wxid_freebig1", "wxid_freesml1", "wxid_cellsml1"})
        expected.erase(carved);
    EXPECT_EQ(ContactsOf(*engine, WxBackup::IdOf(manifest, "wxid_alice01")), expected);
    EXPECT_EQ(receiver.Deliveries, 1);
}

TEST_P(WxAddressBookTest, AccountsWithoutContactDatabaseOrRowsOrId)
{
    backup = std::make_unique<WxBackup>(14, GetParam());
    WxAccount& noContacts = backup->AddAccount("wxid_nocontact", "No contacts", {.ContactDb = false});
    InsertMMFriend(noContacts.MM(), "wxid_mmonly01", 1, "MM only");
    backup->AddAccount("wxid_empty001", "Empty").Contact();  // all three tables, no rows
    ASSERT_TRUE(backup->Write());
    ASSERT_TRUE(backup->Load(manifest));
    engine = std::make_unique<CScanManager>(SCANTYPE_WXCONTACT, backup->Folder().c_str(), 14, &receiver, &manifest);
    engine->WxAccounts = manifest.GetWXAccountList();

    // Without WCDB_Contact.sqlite: its table counts as done, the carving fails, MM.sqlite's
    // contacts are still published.
    const int lone = WxBackup::IdOf(manifest, "wxid_nocontact");
    CWxAddressBook withoutContactDb(engine->ParserContext(SCANTYPE_WXCONTACT, lone), *engine, lone);
    EXPECT_FALSE(withoutContactDb.Parse());
    EXPECT_TRUE(receiver.Saw(9, 1000, 1000, lone));
    EXPECT_EQ(ContactsOf(*engine, lone), (ContactMap{{"wxid_mmonly01", "L|0|MM only||||||"}}));

    const int empty = WxBackup::IdOf(manifest, "wxid_empty001");
    CWxAddressBook emptyTables(engine->ParserContext(SCANTYPE_WXCONTACT, empty), *engine, empty);
    EXPECT_TRUE(emptyTables.Parse());
    for (int step : {2, 6, 9}) EXPECT_TRUE(receiver.Saw(step, 1000, 1000, empty)) << step;
    EXPECT_TRUE(ContactsOf(*engine, empty).empty());

    const int count = engine->Records<SWxContact>().Count;
    CWxAddressBook unknown(engine->ParserContext(SCANTYPE_WXCONTACT, 99), *engine, 99);
    EXPECT_FALSE(unknown.Parse());
    CScanResults none;
    CWxAddressBook noOwner(SParserContext{}, none, lone);
    EXPECT_FALSE(noOwner.Parse());
    engine->WxAccounts = nullptr;
    CWxAddressBook noList(engine->ParserContext(SCANTYPE_WXCONTACT, lone), *engine, lone);
    EXPECT_FALSE(noList.Parse());
    EXPECT_EQ(engine->Records<SWxContact>().Count, count);

    // A second parse of the same account adds nothing.
    engine->WxAccounts = manifest.GetWXAccountList();
    EXPECT_FALSE(withoutContactDb.Parse());
    EXPECT_EQ(engine->Records<SWxContact>().Count, count);
}

// Serialized columns that end early, claim lengths past their end, use nine- and ten-byte varints
// or lack their markers, in live rows and in carved ones: the contacts come out with what could be
// read (the sanitizer build checks every read).
TEST_P(WxAddressBookTest, HostileBlobsInLiveAndDeletedRows)
{
    const Blob huge = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    const Blob tenBytes = {0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00};
    const Blob past = Join({Field(0x0A, "ok"), Blob{0x12, 0x7F, 'x'}});
    const Blob socialNoMarker = Join({Field(0x0A, ""), Field(0x12, ""), Field(0x1A, ""), Field(0x22, ""),
                                      Field(0x2A, ""), Field(0x32, ""), Blob{0x39, 0x01}, Field(0x42, ""),
                                      Field(0x4A, ""), Field(0x52, ""), Blob{0x5A, 0x0C, 0x0B}, Bytes("13800000000")});
    backup = std::make_unique<WxBackup>(14, GetParam());
    WxAccount& a = backup->AddAccount("wxid_hostile1", "Hostile");
    for (const std::string prefix : {"wxid_live", "wxid_gone"}) {
        InsertContact(a.Contact(), {.UserName = prefix + "_1",
                                    .Remark = past,
                                    .HeadImage = Join({Blob{0x08, 0x00, 0x12}, huge, Bytes("http")}),
                                    .Profile = Join({Blob{0x08, 0x01, 0x12}, tenBytes, Bytes("CN")}),
                                    .Social = socialNoMarker,
                                    .ChatRoom = Blob{0x0A, 0x7F, 'a', ';'}});
        InsertContact(a.Contact(),
                      {.UserName = prefix + "_2",
                       .Remark = Blob{0x0A},
                       .HeadImage = Blob{0x08},
                       .Profile = Join({Blob{0x08, 0x01}, Field(0x12, "CN"), Field(0x1A, "GD")}),
                       .Social = Join({Field(0x0A, ""), Blob{0x38}}),
                       .ChatRoom = Blob{0x0A, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}});
        InsertContact(a.Contact(), {.UserName = prefix + "@chatroom",
                                    .Remark = Join({Blob{0x0A}, huge}),
                                    .ChatRoom = Join({Blob{0x0A, 0x83, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00},
                                                      Bytes("a;b;c")})});
    }
    InsertContact(a.Contact(), {.UserName = "wxid_after01"});
    // Freed newest first: the two rows freed behind the first keep their headers.
    for (const char* name : {"wxid_gone@chatroom", "wxid_gone_2", "wxid_gone_1"})
        ASSERT_EQ(a.Contact().Delete("Friend", "userName = ?", {name}), 1);
    ASSERT_TRUE(backup->Write());
    ASSERT_TRUE(backup->Load(manifest));
    Scan();
    ContactMap got = ContactsOf(*engine, WxBackup::IdOf(manifest, "wxid_hostile1"));
    EXPECT_EQ(got["wxid_live_1"], "L|0|ok||||||");
    EXPECT_EQ(got["wxid_live_2"], "L|0|||||||");
    // A nine-byte length of 3 is a length like any other: "a;b" of "a;b;c".
    EXPECT_EQ(got["wxid_live@chatroom"], "L|2||||||| [a: L|3|||||||; b: L|3|||||||]");
    // The carved rows give the same partial texts.
    EXPECT_EQ(got["wxid_gone_1"], "D|0|ok||||||");
    EXPECT_EQ(got["wxid_gone_2"], "D|0|||||||");
}

// A deleted contact read from a stale free-block header in the space before the cells, whose
// avatar address a row written later took from some byte on: that row was freed in turn, its own
// free-block header naming a block that ends where no block or cell ends now. The address then
// holds the later row's header bytes (a NUL among them), and the columns stored behind it lie
// among the later row's values (its long address of 'b's would read as a region): the contact
// keeps the texts stored before the address, and shows none from there on. A deleted contact whole
// by its own cell, whose last byte (its empty signature's length, 0) a later freed row's block
// header holds ("no next block" begins with 0), is shown whole: that byte reads the same either way.
TEST_P(WxAddressBookTest, ADeletedContactShowsNoTextOfARowWrittenLater)
{
    ASSERT_NO_FATAL_FAILURE(OneContactPage("wxid_layers01", "Layers"));
    auto row = [&](int64_t rowid, const char* name, const char* nick, const std::string& url,
                   const char* sign = "old sign", const DbValue& social = SocialBlob({"13700000007"})) {
        return dbfile::TableLeafCell(
            rowid, FriendValues({name, 1, 0, 1, Blob{0x08, 0x01}, Blob{0x08, 0x02}, RemarkBlob(nick, "old_alias", ""),
                                 HeadImageBlob(url), ProfileBlob("CN", "GD", "SZ", sign), social, nullptr}));
    };
    const std::string url = "http://img.example/mmhead/" + std::string(60, 'o') + "/132";
    const Blob older = row(7, "wxid_older01", "Older Friend", url);
    const Blob later = row(9, "wxid_newer02", "Newer", "http://img.example/" + std::string(300, 'b'));
    // A freed row's first four bytes: its free-block header (next block none, size).
    auto freed = [&](uint32_t at, const Blob& cell, uint32_t size) { PutFreed(at, cell, 0, size); };
    const uint32_t olderAt = leaf.unallocatedBegin + 100;
    const auto urlAt = static_cast<uint32_t>(olderAt + std::search(older.begin(), older.end(), url.begin(), url.end()) -
                                             older.begin());
    const uint32_t laterAt = urlAt + 20;
    ASSERT_LT(laterAt + later.size() + 100, leaf.unallocatedEnd);
    freed(olderAt, older, leaf.unallocatedEnd - olderAt);
    freed(laterAt, later, static_cast<uint32_t>(later.size() + 37));
    const Blob edge = row(11, "wxid_edge0003", "Edge Three", "http://img.example/edge", "", nullptr);
    const uint32_t edgeAt = laterAt + static_cast<uint32_t>(later.size()) + 100;
    std::copy(edge.begin(), edge.end(), page.begin() + edgeAt);
    const auto afterAt = static_cast<uint32_t>(edgeAt + edge.size() - 1);
    const Blob after = row(12, "wxid_after004", "After Four", "http://img.example/after");
    ASSERT_LT(afterAt + after.size(), leaf.unallocatedEnd);
    freed(afterAt, after, leaf.unallocatedEnd - afterAt);
    WritePage();

    Scan();
    ContactMap got = ContactsOf(*engine, WxBackup::IdOf(manifest, "wxid_layers01"));
    EXPECT_EQ(got["wxid_older01"], "D|0|Older Friend|old_alias|||||");
    EXPECT_EQ(got["wxid_edge0003"], "D|0|Edge Three|old_alias||CN/GD/SZ||http://img.example/edge|");
    EXPECT_EQ(got["wxid_live0001"], "L|0|Live One||||||");
}

// A deleted contact whose rowid takes three bytes (from 2^14 on) keeps only the last of them in its
// free block, behind the block header that took its payload length and the others. Read from that
// byte on as a row whose column 0 was lost, its serial types (that byte first, the header length
// next) may fill the block exactly by chance, as they do for the rowid chosen here, with kinds no
// row of the table has. The block holds the row whole from the header length on all the same: the
// reading that keeps column 0 finds it there, one byte further.
TEST_P(WxAddressBookTest, ADeletedContactBehindARowidOfThreeBytesIsReadWhole)
{
    ASSERT_NO_FATAL_FAILURE(OneContactPage("wxid_rowids01", "Rowids"));
    const std::string url = "http://img.example/mmhead/" + std::string(100, 'l') + "/132";
    const DbParams values = FriendValues({"wxid_longid01", 3, 0, 1, Blob{0x08, 0x01}, Blob{0x08, 0x02},
                                          RemarkBlob("Long Id", "long_alias", ""), HeadImageBlob(url),
                                          ProfileBlob("CN", "GD", "SZ", "a sign"), nullptr, nullptr});
    // Where the serial types of the columns but column 0, read from the cell's fifth byte, end
    // with their values (0: they do not decode).
    auto lostColumnReach = [&](const Blob& cell) {
        static const uint64_t kFixedSizes[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
        size_t at = 4;
        uint64_t sizes = 0;
        for (size_t i = 1; i < values.size(); ++i) {
            uint64_t type = 0;
            const int n = rawbytes::SqliteVarint(cell.data() + at, static_cast<int>(cell.size() - at), type);
            if (n <= 0 || type == 10 || type == 11) return uint64_t(0);
            at += static_cast<size_t>(n);
            sizes += type >= 12 ? (type - 12) / 2 : kFixedSizes[type];
        }
        return at + sizes;
    };
    Blob cell;
    for (int64_t rowid = 1 << 14; rowid < (1 << 14) + 128; ++rowid) {
        cell = dbfile::TableLeafCell(rowid, values);
        if (lostColumnReach(cell) == cell.size()) break;
    }
    ASSERT_EQ(lostColumnReach(cell), cell.size());
    ASSERT_EQ(cell[0] & 0x80, 0x80);  // a payload length of two bytes and a rowid of three: 4 bytes lost, 1 left
    ASSERT_EQ(cell[1] & 0x80, 0);
    const uint32_t at = leaf.unallocatedBegin + 100;
    ASSERT_LT(at + cell.size(), leaf.unallocatedEnd);
    PutFreed(at, cell, 0, static_cast<uint32_t>(cell.size()));
    WritePage();

    Scan();
    ContactMap got = ContactsOf(*engine, WxBackup::IdOf(manifest, "wxid_rowids01"));
    EXPECT_EQ(got["wxid_longid01"], "D|0|Long Id|long_alias||CN/GD/SZ|a sign|" + url + "|");
    EXPECT_EQ(got["wxid_live0001"], "L|0|Live One||||||");
}

// A deleted contact read from a stale free-block header in the space before the cells, whose
// remark blob's last bytes a later row took: that row's own free-block header, freed in turn,
// names a next block that is no block of the page now, so nothing marks it as a row. The remark
// blob's fields then no longer run to its end (the alias field's length is the header's first
// byte), and the avatar address would read the later row's serial types as a text. The contact
// keeps the nickname read before, and shows no text from the remark's alias on.
TEST_P(WxAddressBookTest, ADeletedContactWhoseBlobIsNoWholeRunOfFieldsShowsNothingBehindIt)
{
    ASSERT_NO_FATAL_FAILURE(OneContactPage("wxid_blobend1", "Blob End"));
    auto row = [&](int64_t rowid, const char* name, const Blob& remark, int certification) {
        return dbfile::TableLeafCell(
            rowid, FriendValues({name, 1, certification, 1, Blob{0x08, 0x01}, Blob{0x08, 0x02}, remark,
                                 HeadImageBlob("http://img.example/" + std::string(60, 'h')),
                                 ProfileBlob("CN", "GD", "SZ", "sign"), SocialBlob({"13700000007"}), nullptr}));
    };
    const Blob remark = RemarkBlob("Older Friend", "", "");
    const Blob older = row(60, "wxid_older01", remark, 0);
    // (A certification flag stored in one byte: the address would read as one byte, a tab.)
    const Blob later = row(90, "wxid_newer02", RemarkBlob("Newer", "", ""), 2);
    const uint32_t olderAt = leaf.unallocatedBegin + 100;
    const auto remarkAt = static_cast<uint32_t>(
        olderAt + std::search(older.begin(), older.end(), remark.begin(), remark.end()) - older.begin());
    const auto laterAt = static_cast<uint32_t>(remarkAt + remark.size() - 3);
    ASSERT_LT(laterAt + later.size() + 100, leaf.unallocatedEnd);
    PutFreed(olderAt, older, 0, leaf.unallocatedEnd - olderAt);
    PutFreed(laterAt, later, 0x0A00, static_cast<uint32_t>(later.size() + 37));
    WritePage();

    Scan();
    ContactMap got = ContactsOf(*engine, WxBackup::IdOf(manifest, "wxid_blobend1"));
    EXPECT_EQ(got["wxid_older01"], "D|0|Older Friend||||||");
    EXPECT_EQ(got["wxid_live0001"], "L|0|Live One||||||");
}

// A deleted contact whose user name's last four bytes a later row's free-block header took (the
// later row freed in turn): the name reads cut at the header's first zero byte, the beginning of
// the contact's own, which is the name of no contact (or of another). The contact is not shown.
TEST_P(WxAddressBookTest, ADeletedContactWhoseUserNameALaterRowCutIsNotShown)
{
    ASSERT_NO_FATAL_FAILURE(OneContactPage("wxid_cutname1", "Cut Name"));
    auto row = [&](int64_t rowid, const std::string& name, const char* nick) {
        return dbfile::TableLeafCell(
            rowid, FriendValues({name, 1, 0, 1, Blob{0x08, 0x01}, Blob{0x08, 0x02}, RemarkBlob(nick, "", ""),
                                 HeadImageBlob("http://img.example/" + std::string(60, 'c')),
                                 ProfileBlob("CN", "GD", "SZ", "sign"), SocialBlob({"13700000007"}), nullptr}));
    };
    const std::string name = "wxid_mvatkfkdqql";
    const Blob older = row(40, name, "Older");
    const Blob later = row(41, "wxid_m6xt7sl", "Later");
    const uint32_t olderAt = leaf.unallocatedBegin + 100;
    const auto nameAt = static_cast<uint32_t>(
        olderAt + std::search(older.begin(), older.end(), name.begin(), name.end()) - older.begin());
    const auto laterAt = static_cast<uint32_t>(nameAt + name.size() - 4);
    ASSERT_LT(laterAt + later.size() + 100, leaf.unallocatedEnd);
    PutFreed(olderAt, older, 0, leaf.unallocatedEnd - olderAt);
    PutFreed(laterAt, later, 0, static_cast<uint32_t>(later.size()));
    WritePage();

    Scan();
    ContactMap got = ContactsOf(*engine, WxBackup::IdOf(manifest, "wxid_cutname1"));
    EXPECT_EQ(got.count("wxid_mvatkfk"), 0u);
    EXPECT_EQ(got.count(name), 0u);
    EXPECT_EQ(got["wxid_m6xt7sl"],
              "D|0|Later|||CN/GD/SZ|sign|http://img.example/" + std::string(60, 'c') + "|13700000007");
    EXPECT_EQ(got["wxid_live0001"], "L|0|Live One||||||");
}

// A deleted contact read from a stale free-block header before the cells, whose last byte (its
// empty signature's length, 0) a later freed row's block header holds, that block ending where the
// cells begin: the byte reads the same whichever came first, and the contact is shown whole, as
// one whole by its own cell is.
TEST_P(WxAddressBookTest, ADeletedContactInAFreeBlockWhoseLastZeroALaterHeaderHoldsIsShownWhole)
{
    ASSERT_NO_FATAL_FAILURE(OneContactPage("wxid_lastzero", "Last Zero"));
    auto row = [&](int64_t rowid, const char* name, const char* nick) {
        return dbfile::TableLeafCell(
            rowid, FriendValues({name, 1, 0, 1, Blob{0x08, 0x01}, Blob{0x08, 0x02}, RemarkBlob(nick, "z_alias", ""),
                                 HeadImageBlob("http://img.example/" + std::string(60, 'z')),
                                 ProfileBlob("CN", "GD", "SZ", ""), nullptr, nullptr}));
    };
    const Blob older = row(30, "wxid_zeroend1", "Zero End");
    const Blob later = row(31, "wxid_zerolater", "Zero Later");
    const uint32_t olderAt = leaf.unallocatedBegin + 100;
    const auto laterAt = static_cast<uint32_t>(olderAt + older.size() - 1);
    ASSERT_EQ(older.back(), 0);
    ASSERT_LT(laterAt + later.size() + 100, leaf.unallocatedEnd);
    PutFreed(olderAt, older, 0, leaf.unallocatedEnd - olderAt);
    PutFreed(laterAt, later, 0, leaf.unallocatedEnd - laterAt);
    WritePage();

    Scan();
    ContactMap got = ContactsOf(*engine, WxBackup::IdOf(manifest, "wxid_lastzero"));
    EXPECT_EQ(got["wxid_zeroend1"], "D|0|Zero End|z_alias||CN/GD/SZ||http://img.example/" + std::string(60, 'z') + "|");
    EXPECT_EQ(got["wxid_live0001"], "L|0|Live One||||||");
}

// A contact database whose pages were overwritten or cut: fewer contacts, never a crash.
TEST_P(WxAddressBookTest, DamagedContactDatabase)
{
    MakeMainBackup();
    const std::string path = backup->StoredPath(*aliceAccount, "DB/WCDB_Contact.sqlite");
    const uint32_t pageSize = dbfile::PageSize(path);
    const uint32_t pages = dbfile::PageCount(path);
    struct Damage {
        const char* What;
        std::function<void(const std::string&)> Apply;
    } damages[] = {
        {"pages after the first filled with 0xFF",
         [&](const std::string& p) { dbfile::WriteBytes(p, pageSize, Blob(size_t(pageSize) * (pages - 1), 0xFF)); }},
        {"every eleventh byte of page 2 flipped",
         [&](const std::string& p) {
             Blob page = dbfile::ReadPage(p, 2);
             for (size_t i = 0; i < page.size(); i += 11) page[i] ^= 0xA5;
             dbfile::WriteBytes(p, dbfile::PageOffset(p, 2), page);
         }},
        {"cut in the middle of page 2",
         [&](const std::string& p) { std::filesystem::resize_file(p, pageSize + pageSize / 2); }},
        {"cut to 60 bytes", [&](const std::string& p) { std::filesystem::resize_file(p, 60); }},
    };
    const Blob original = dbfile::ReadFile(path);
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.What);
        std::filesystem::resize_file(path, 0);
        dbfile::WriteBytes(path, 0, original);
        d.Apply(path);
        Receiver fresh;
        CScanManager scan(SCANTYPE_WXCONTACT, backup->Folder().c_str(), 14, &fresh, &manifest);
        scan.Run();
        EXPECT_EQ(fresh.Deliveries, 1);
        // MM.sqlite is whole: its contacts are there.
        EXPECT_EQ(ContactsOf(scan, WxBackup::IdOf(manifest, "wxid_alice01")).count("wxid_friend1"), 1u);
    }
}
