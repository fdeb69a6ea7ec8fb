/*
 * Checks the search for WeChat accounts in a backup, from reading a settings archive and
 * recognising message database paths up to the finished account list. The fixture writes a backup
 * with a builder and loads its manifest into a parser; the tests then run SearchWXAccount and
 * follow the stored names it reports back to the files on disk. The manifest must be loaded before
 * the search, and the list returned is the parser's own, so loading again empties it. The
 * fixture's tests run for iOS 9 and 14, which lay out stored files differently.
 */
#include "CMbdbFileParser.h"
#include "StoredFile.h"
#include "WxAccountSearch.h"

#include "BackupBuilder.h"
#include "KeyedArchiveBuilder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <unistd.h>
#include "WorkTime.h"

namespace fs = std::filesystem;

namespace {

const std::string kAvatar(kWxAvatarPrefix);
// The closing slash matters: folder names are appended directly, and the tests cut them out of
// full paths again by this length.
const std::string kDocs = "/var/mobile/Applications/com.tencent.xin/Documents/";

// The fields start with a marker instead of empty, so a value the reader left alone can be told
// from one it set to an empty string.
struct ArchiveResult {
    std::string wxId = "untouched", account = "untouched", url = "untouched";
};

// Passes the bytes through a temporary file, as the reader takes a path. The reader is expected to
// return true for damaged content as well, so what it found shows only in the three values.
ArchiveResult ReadBytes(const std::string& bytes)
{
    // Together with the process number the counter gives each call a file name of its own, also
    // when several test processes run at once.
    static int n = 0;
    fs::path file =
        fs::temp_directory_path() / ("wx_archive_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    // The temporary stream is closed at the end of this statement; the bytes are on file before
    // the reader opens it.
    std::ofstream(file, std::ios::binary) << bytes;
    ArchiveResult r;
    EXPECT_TRUE(ReadAccountArchive(file.c_str(), r.wxId, r.account, r.url));
    fs::remove(file);
    return r;
}

// Builds an archive from arbitrary entries, for shapes the settings builder does not offer.
// Appending hands each node over to the array, so callers create them in place and do not free
// them.
std::string ArchiveOf(std::initializer_list<plist_t> objects)
{
    plist_t array = plist_new_array();
    for (plist_t o : objects) plist_array_append_item(array, o);
    return MakeKeyedArchive(array);
}

}  // namespace

TEST(WxAccountArchive, FindsTheAvatarAddressAmongTheStrings)
{
    // The cases fix one rule: strings are taken in order, a later address replaces an earlier one,
    // and a longer string with 132 in it ends the scan once an address is held. With a/0, "the
    // thumbnail is 132", b/0 the result is a/0; with "nothing" as the last string and no 132, b/0
    // wins.
    struct Case {
        const char* what;
        std::vector<std::string> strings;  // after entries 2 and 3
        std::string expected;
    } cases[] = {
        {"full size then thumbnail: the thumbnail",
         {kAvatar + "mmhead/abc/0", kAvatar + "mmhead/abc/132"},
         kAvatar + "mmhead/abc/132"},
        {"only one address", {kAvatar + "mmhead/abc/0"}, kAvatar + "mmhead/abc/0"},
        {"no address", {"http://example.org/abc/132", "hello"}, "untouched"},
        {"the bare prefix is never taken", {kAvatar}, "untouched"},
        {"a \"132\" string ends the scan", {kAvatar + "a/0", "the thumbnail is 132", kAvatar + "b/0"}, kAvatar + "a/0"},
        {"\"132\" before any address does not", {"an unrelated text of 132", kAvatar + "c/0"}, kAvatar + "c/0"},
        {"the last address before the end wins", {kAvatar + "a/0", kAvatar + "b/0", "nothing"}, kAvatar + "b/0"},
        {"short strings are not looked at", {kAvatar + "a/0", "132", kAvatar + "b/0"}, kAvatar + "b/0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveResult r = ReadBytes(MakeWxSettingArchive("wxid_k2p9", "Alice", c.strings));
        EXPECT_EQ(r.wxId, "wxid_k2p9");
        EXPECT_EQ(r.account, "Alice");
        EXPECT_EQ(r.url, c.expected);
    }
    // The XML form must give the same result as the binary one, here with an account name outside
    // ASCII.
    ArchiveResult xml = ReadBytes(MakeWxSettingArchive("wxid_x", "李雷", {kAvatar + "x/132"}, PlistForm::Xml));
    EXPECT_EQ(xml.wxId, "wxid_x");
    EXPECT_EQ(xml.account, "李雷");
    EXPECT_EQ(xml.url, kAvatar + "x/132");
}

TEST(WxAccountArchive, DamagedFilesLeaveTheValuesUntouched)
{
    const std::string good = MakeWxSettingArchive("wxid_good", "Good", {kAvatar + "g/132"});
    plist_t notArray = plist_new_dict();
    plist_dict_set_item(notArray, "$objects", plist_new_string("x"));
    char* xml = nullptr;
    uint32_t xmlLength = 0;
    plist_to_xml(notArray, &xml, &xmlLength);
    // The string copies the text, so the buffer libplist allocated can be freed right after.
    // Freeing the dictionary also frees the string node set into it.
    const std::string objectsNotArray(xml, xmlLength);
    plist_to_xml_free(xml);
    plist_free(notArray);

    // The two cut cases differ in what is lost. Half a file lacks objects as well as the trailer,
    // while overwriting the last 20 bytes stays inside the 32-byte trailer of a binary property
    // list: the objects are all there but can no longer be located.
    const std::pair<const char*, std::string> cases[] = {
        {"empty file", ""},
        {"garbage", "this is not a property list at all"},
        {"cut binary list", good.substr(0, good.size() / 2)},
        {"binary list with its trailer destroyed", good.substr(0, good.size() - 20) + std::string(20, '\xff')},
        {"$objects not an array", objectsNotArray},
        {"entries 2 and 3 not strings",
         ArchiveOf({plist_new_string("$null"), plist_new_dict(), plist_new_uint(7), plist_new_array()})},
        {"too few entries", ArchiveOf({plist_new_string("$null")})},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        ArchiveResult r = ReadBytes(bytes);
        EXPECT_EQ(r.wxId, "untouched");
        EXPECT_EQ(r.account, "untouched");
        EXPECT_EQ(r.url, "untouched");
    }
    // A missing file and a null path count as nothing found, not as an error: the result is true
    // and the values stay.
    ArchiveResult r;
    EXPECT_TRUE(ReadAccountArchive("/nonexistent/mmsetting.archive", r.wxId, r.account, r.url));
    EXPECT_TRUE(ReadAccountArchive(nullptr, r.wxId, r.account, r.url));
    EXPECT_EQ(r.wxId, "untouched");
}

// A backup with four candidate account folders, in this order of writing:
//   A: full account (binary settings, contact and search databases, message_1, message_2 and
//      message_10 beside "MM.sqlite");
//   B: "MM.sqlite" but no settings file: dropped, its Id unused;
//   C: XML settings with the full-size avatar only, no search database;
//   D: damaged settings file: listed without names;
// plus files that look like message databases but are not ("MM.sqlite-wal", "MM.sqlite.bak",
// "message_1.sqlite-wal", "message_01.sqlite", "message_.sqlite", "messages_3.sqlite", a
// "message_4.sqlite" outside "DB").
class WxAccountSearchTest : public ::testing::TestWithParam<int> {
protected:
    // The order of steps matters: Write comes after the last AddDeviceFile, and Load needs the
    // manifest that Write leaves. The paths returned by AddDeviceFile are kept in paths_ where a
    // test later compares them with what the search reports.
    void SetUp() override
    {
        backup_ = std::make_unique<BackupBuilder>(GetParam());
        for (const char* folder : {"aaaa1111", "bbbb2222", "cccc3333", "dddd4444"})
            paths_[folder]["MM"] =
                backup_->AddDeviceFile(kDocs + folder + "/DB/MM.sqlite", std::string("mm ") + folder);
        paths_["aaaa1111"]["archive"] = backup_->AddDeviceFile(
            kDocs + "aaaa1111/mmsetting.archive",
            MakeWxSettingArchive("wxid_alice01", "Alice",
                                 {"bio", kAvatar + "mmhead/ver_1/AAA/0", kAvatar + "mmhead/ver_1/AAA/132"}));
        paths_["aaaa1111"]["contact"] = backup_->AddDeviceFile(kDocs + "aaaa1111/DB/WCDB_Contact.sqlite", "contacts A");
        paths_["aaaa1111"]["fts"] = backup_->AddDeviceFile(kDocs + "aaaa1111/fts/fts_message.db", "fts A");
        // Written out of their order: they are listed by their number.
        for (const char* n : {"10", "2", "1"})
            paths_["aaaa1111"][std::string("message_") + n] =
                backup_->AddDeviceFile(kDocs + "aaaa1111/DB/message_" + n + ".sqlite", std::string("chats A ") + n);
        // None of these may reach MessageDbFiles, which the first test expects to hold exactly
        // three names for this folder. message_5 has a proper name but lies one folder too deep.
        for (const char* other : {"DB/message_1.sqlite-wal", "DB/message_01.sqlite", "DB/message_.sqlite",
                                  "DB/messages_3.sqlite", "message_4.sqlite", "DB/x/message_5.sqlite"})
            backup_->AddDeviceFile(kDocs + "aaaa1111/" + other, "not a chat database");
        paths_["cccc3333"]["message_3"] = backup_->AddDeviceFile(kDocs + "cccc3333/DB/message_3.sqlite", "chats C 3");
        paths_["bbbb2222"]["contact"] = backup_->AddDeviceFile(kDocs + "bbbb2222/DB/WCDB_Contact.sqlite", "contacts B");
        backup_->AddDeviceFile(
            kDocs + "cccc3333/mmsetting.archive",
            MakeWxSettingArchive("wxid_chen03", "陈晨😀", {kAvatar + "mmhead/ver_1/CCC/0"}, PlistForm::Xml));
        paths_["cccc3333"]["contact"] = backup_->AddDeviceFile(kDocs + "cccc3333/DB/WCDB_Contact.sqlite", "contacts C");
        backup_->AddDeviceFile(kDocs + "dddd4444/mmsetting.archive", "bplist00 damaged beyond repair");
        // This folder has a readable settings file but no database named exactly "MM.sqlite", so
        // it must neither become an account nor use up an Id.
        backup_->AddDeviceFile(kDocs + "eeee5555/DB/MM.sqlite-wal", "wal");
        backup_->AddDeviceFile(kDocs + "eeee5555/DB/MM.sqlite.bak", "bak");
        backup_->AddDeviceFile(kDocs + "eeee5555/mmsetting.archive", MakeWxSettingArchive("wxid_nobody", "Nobody"));
        ASSERT_TRUE(backup_->Write()) << backup_->LastError();
        Load();
    }

    // Clears the parser first, so a test can call it again on one that is already loaded; the
    // accounts found before are gone afterwards.
    void Load()
    {
        parser_.Clear();
        parser_.TraceItems = false;
        ASSERT_TRUE(parser_.LoadManifest(backup_->ManifestPath().c_str(), backup_->Folder().c_str(), GetParam()));
    }

    // The Id each candidate folder must get: its place among the "MM.sqlite" items of the
    // WeChat category, in list order (the manifest decides that order).
    std::map<std::string, int> ExpectedIds()
    {
        // Counts every matching item, also the folder that is dropped later, because dropping it
        // must leave a gap in the Ids instead of moving the others up.
        std::map<std::string, int> ids;
        int n = 0;
        for (const CMBDBItem* item : *parser_.GetFileList(9)) {
            // The suffix has 13 characters, and the path must be longer than that. The folder name
            // is then the 8 characters behind kDocs, which holds as all the fixture's folders have
            // names of that length.
            const std::string& p = item->DevicePath;
            if (p.size() > 13 && p.compare(p.size() - 13, 13, "/DB/MM.sqlite") == 0)
                ids[p.substr(kDocs.size(), 8)] = n++;
        }
        EXPECT_EQ(n, 4);
        return ids;
    }

    // Gives the name the search should report for a file of an account folder. The ID is made from
    // the domain and the path inside it, not from the device path. Below iOS 10 it stands alone;
    // from 10 on it is preceded by a folder of its first two digits, so an ID starting with 3D
    // becomes "3D/3D...".
    std::string StoredName(const std::string& folder, const std::string& rest)
    {
        std::string id = CMBDBItem::GetFileID("AppDomain-com.tencent.xin", "Documents/" + folder + "/" + rest);
        return GetParam() < 10 ? id : id.substr(0, 2) + "/" + id;
    }

    std::unique_ptr<BackupBuilder> backup_;
    std::map<std::string, std::map<std::string, std::string>> paths_;  // folder -> file -> path on disk
    CMbdbFileParser parser_;
};

TEST_P(WxAccountSearchTest, FindsEachAccountWithItsNamesAvatarAndDatabases)
{
    // Taken before the search and compared at the end: searching must leave the backup folder as
    // it was.
    TreeSnapshot before = SnapshotTree(backup_->Folder());
    const std::map<std::string, int> ids = ExpectedIds();
    // Both manifest generations list the folders in this order here (by file ID from iOS 10).
    EXPECT_EQ(ids, (std::map<std::string, int>{{"aaaa1111", 0}, {"bbbb2222", 1}, {"cccc3333", 2}, {"dddd4444", 3}}));
    CRecordList<SWxAccount>* list = parser_.SearchWXAccount();
    ASSERT_EQ(list, parser_.GetWXAccountList());
    ASSERT_EQ(list->Count, 3);

    std::map<std::string, const SWxAccount*> byFolder;
    // Root has no closing slash, so what remains behind kDocs is the bare folder name.
    for (const SWxAccount* a = list->GetHead(); a; a = a->Next) byFolder[a->Root.substr(kDocs.size())] = a;
    ASSERT_EQ(byFolder.count("bbbb2222"), 0u);  // no settings file: dropped

    const SWxAccount* a = byFolder.at("aaaa1111");
    EXPECT_EQ(a->Id, ids.at("aaaa1111"));
    EXPECT_EQ(a->Root, kDocs + "aaaa1111");
    EXPECT_EQ(a->WxID, "wxid_alice01");
    EXPECT_EQ(a->Account, "Alice");
    EXPECT_EQ(a->HeadImageUrl, kAvatar + "mmhead/ver_1/AAA/132");
    EXPECT_EQ(a->MMDbFile, StoredName("aaaa1111", "DB/MM.sqlite"));
    EXPECT_EQ(a->ContactDbFile, StoredName("aaaa1111", "DB/WCDB_Contact.sqlite"));
    EXPECT_EQ(a->FtsDbFile, StoredName("aaaa1111", "fts/fts_message.db"));
    // The stored names lead to the files the backup holds.
    EXPECT_EQ(ResolveStoredFile(backup_->Folder(), a->MMDbFile), paths_["aaaa1111"]["MM"]);
    EXPECT_EQ(ResolveStoredFile(backup_->Folder(), a->ContactDbFile), paths_["aaaa1111"]["contact"]);
    EXPECT_EQ(ResolveStoredFile(backup_->Folder(), a->FtsDbFile), paths_["aaaa1111"]["fts"]);
    ASSERT_EQ(a->MessageDbFiles.size(), 3u);
    // Ordered by number: as text, 10 would come before 2. The fixture writes them as 10, 2, 1, so
    // the order of writing does not pass either.
    const char* numbers[] = {"1", "2", "10"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(a->MessageDbFiles[i], StoredName("aaaa1111", std::string("DB/message_") + numbers[i] + ".sqlite"));
        EXPECT_EQ(ResolveStoredFile(backup_->Folder(), a->MessageDbFiles[i]),
                  paths_["aaaa1111"][std::string("message_") + numbers[i]]);
    }

    const SWxAccount* c = byFolder.at("cccc3333");
    EXPECT_EQ(c->Id, ids.at("cccc3333"));
    EXPECT_EQ(c->WxID, "wxid_chen03");
    EXPECT_EQ(c->Account, "陈晨😀");
    EXPECT_EQ(c->HeadImageUrl, kAvatar + "mmhead/ver_1/CCC/0");
    EXPECT_EQ(ResolveStoredFile(backup_->Folder(), c->MMDbFile), paths_["cccc3333"]["MM"]);
    EXPECT_EQ(ResolveStoredFile(backup_->Folder(), c->ContactDbFile), paths_["cccc3333"]["contact"]);
    // A database the backup lacks leaves its name empty; the account is still listed.
    EXPECT_EQ(c->FtsDbFile, "");
    ASSERT_EQ(c->MessageDbFiles.size(), 1u);  // numbers need not start at 1
    EXPECT_EQ(ResolveStoredFile(backup_->Folder(), c->MessageDbFiles[0]), paths_["cccc3333"]["message_3"]);

    const SWxAccount* d = byFolder.at("dddd4444");  // damaged settings: listed, without names
    EXPECT_EQ(d->Id, ids.at("dddd4444"));
    EXPECT_EQ(d->WxID, "");
    EXPECT_EQ(d->Account, "");
    EXPECT_EQ(d->HeadImageUrl, "");
    EXPECT_EQ(d->MMDbFile, StoredName("dddd4444", "DB/MM.sqlite"));
    EXPECT_EQ(d->ContactDbFile, "");
    EXPECT_TRUE(d->MessageDbFiles.empty());

    // Ids follow the list order; the dropped candidate's Id is used by nobody.
    int previous = -1;
    // The Ids met here are 0, 2 and 3. FindWxAccount must therefore go by the Id and not by the
    // position in the list: the record with Id 2 is the second one.
    for (const SWxAccount* x = list->GetHead(); x; x = x->Next) {
        EXPECT_GT(x->Id, previous);
        EXPECT_NE(x->Id, ids.at("bbbb2222"));
        EXPECT_EQ(parser_.FindWxAccount(x->Id), x);
        previous = x->Id;
    }
    EXPECT_EQ(parser_.FindWxAccount(ids.at("bbbb2222")), nullptr);
    EXPECT_EQ(DescribeTreeDifference(before, SnapshotTree(backup_->Folder())), "");
}

// A repeated search on the same manifest must keep the records it has, and a fresh load must
// number them as before.
TEST_P(WxAccountSearchTest, SearchingAgainAddsNoDuplicates)
{
    CRecordList<SWxAccount>* list = parser_.SearchWXAccount();
    // Addresses are kept beside the Ids, so that records deleted and built anew would also show as
    // a difference.
    std::vector<std::pair<const SWxAccount*, int>> first;
    for (const SWxAccount* a = list->GetHead(); a; a = a->Next) first.emplace_back(a, a->Id);
    ASSERT_EQ(first.size(), 3u);

    parser_.SearchWXAccount();
    std::vector<std::pair<const SWxAccount*, int>> second;
    for (const SWxAccount* a = list->GetHead(); a; a = a->Next) second.emplace_back(a, a->Id);
    EXPECT_EQ(second, first);  // the same records with the same Ids

    // The addresses in first belong to records dropped by this call; from here on only the Ids
    // stored with them may be used.
    Load();  // Clear and load again: found anew, same Ids
    // Loading alone finds no accounts; the list stays empty until the next search.
    EXPECT_EQ(parser_.GetWXAccountList()->Count, 0);
    list = parser_.SearchWXAccount();
    ASSERT_EQ(list->Count, 3);
    size_t i = 0;
    for (const SWxAccount* a = list->GetHead(); a; a = a->Next, ++i) EXPECT_EQ(a->Id, first[i].second);
}

// One value on each side of iOS 10, where the layout of stored names changes; the tests get the
// suffixes ios9 and ios14.
INSTANTIATE_TEST_SUITE_P(ManifestGenerations, WxAccountSearchTest, ::testing::Values(9, 14),
                         [](const ::testing::TestParamInfo<int>& info) { return "ios" + std::to_string(info.param); });

TEST(WxAccountSearch, MessageDatabasePaths)
{
    // The accepted number has no leading zero and is not 0 itself, ten digits are already too
    // many, and the file must lie directly in "DB" with something in front of it: the last case
    // fails only because its root would be empty.
    const std::string root = "/var/mobile/Applications/com.tencent.xin/Documents/0123456789abcdef0123456789abcdef";
    const struct {
        std::string Path;
        bool Is;
        uint64_t Number;
    } cases[] = {
        {root + "/DB/message_1.sqlite", true, 1},
        {root + "/DB/message_4.sqlite", true, 4},
        {root + "/DB/message_123.sqlite", true, 123},
        {root + "/DB/message_0.sqlite", false, 0},
        {root + "/DB/message_01.sqlite", false, 0},
        {root + "/DB/message_.sqlite", false, 0},
        {root + "/DB/message_1a.sqlite", false, 0},
        {root + "/DB/message_1.sqlite-wal", false, 0},
        {root + "/DB/message_1.sqlite.bak", false, 0},
        {root + "/DB/message_1234567890.sqlite", false, 0},
        {root + "/DB/MM.sqlite", false, 0},
        {root + "/message_1.sqlite", false, 0},
        {"/DB/message_1.sqlite", false, 0},
    };
    for (const auto& c : cases) {
        std::string_view got;
        uint64_t number = 0;
        EXPECT_EQ(IsMessageDbPath(c.Path, got, number), c.Is) << c.Path;
        // After a refusal the two outputs are not looked at, so nothing is promised about them.
        if (!c.Is) continue;
        EXPECT_EQ(got, root) << c.Path;
        EXPECT_EQ(number, c.Number) << c.Path;
    }
}

TEST(WxAccountSearch, NoWeChatFolderGivesAnEmptyList)
{
    BackupBuilder backup(14);
    backup.AddDeviceFile("/var/mobile/Library/SMS/sms.db", "sms");
    // Has the WeChat folder but only a copy of the database under another name, which does not
    // count as an account.
    backup.AddDeviceFile(kDocs + "ffff6666/DB/MM.sqlite.bak", "bak");
    ASSERT_TRUE(backup.Write()) << backup.LastError();
    CMbdbFileParser parser;
    ASSERT_TRUE(parser.LoadManifest(backup.ManifestPath().c_str(), backup.Folder().c_str(), 14));
    CRecordList<SWxAccount>* list = parser.SearchWXAccount();
    // Nothing found still gives a list, an empty one, so callers need no null check for this case.
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count, 0);
}

TEST(WxAccountSearch, ManyAccountFoldersSearchInTime)
{
    // A manifest (damaged or forged) listing tens of thousands of account databases: the search
    // looks each account's files up without walking the whole list for every one.
    constexpr int kAccounts = 20000;
    BackupBuilder backup(9);
    // Three entries for each of 20,000 folders make 60,000; going through all of them once per
    // account would take 1.2 billion steps. Starting at 100000000 keeps the folder names equally
    // long, so their order as text is their order as numbers.
    for (int i = 0; i < kAccounts; ++i) {
        const std::string root = "Documents/" + std::to_string(100000000 + i);
        backup.AddEntryOnly("AppDomain-com.tencent.xin", root + "/DB/MM.sqlite", 4096);
        backup.AddEntryOnly("AppDomain-com.tencent.xin", root + "/mmsetting.archive", 100);
        backup.AddEntryOnly("AppDomain-com.tencent.xin", root + "/DB/WCDB_Contact.sqlite", 4096);
    }
    ASSERT_TRUE(backup.Write()) << backup.LastError();
    CMbdbFileParser parser;
    parser.TraceItems = false;
    ASSERT_TRUE(parser.LoadManifest(backup.ManifestPath().c_str(), backup.Folder().c_str(), 9));
    // Created after the load, so that the time measured is that of the search alone.
    const work_time::Meter work;
    CRecordList<SWxAccount>* accounts = parser.SearchWXAccount();
    EXPECT_LT(work.Seconds(), work_time::Meter::Bound(10));
    ASSERT_EQ(accounts->Count, kAccounts);
    // The last folder is 100019999. Its contact database name shows that files are still matched
    // to the right account at the far end of the list.
    const SWxAccount* last = accounts->Tail;
    EXPECT_EQ(last->Root, kDocs + std::to_string(100000000 + kAccounts - 1));
    EXPECT_EQ(last->ContactDbFile, CMBDBItem::GetFileID("AppDomain-com.tencent.xin",
                                                        "Documents/" + std::to_string(100000000 + kAccounts - 1) +
                                                            "/DB/WCDB_Contact.sqlite"));
    EXPECT_EQ(last->FtsDbFile, "");
}
