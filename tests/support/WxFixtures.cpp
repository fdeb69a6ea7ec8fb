/*
 * Builds a test backup with messenger accounts and the contact data in them. WxBackup::AddAccount
 * hands out a WxAccount, whose databases are created in a work folder when first asked for. The
 * blob functions make the serialized column values, which the row functions insert. Write closes
 * the databases, copies them and the added files into the backup and writes it; Load then reads it
 * into a parser, where IdOf finds an account. Rows must be inserted before Write, because a
 * database is copied only once.
 */
#include "WxFixtures.h"

#include <filesystem>
#include <stdexcept>

#include "CMbdbFileParser.h"
#include "KeyedArchiveBuilder.h"
#include "MD5.h"
#include "WxAccountSearch.h"

namespace fs = std::filesystem;

namespace wx {

namespace {

// These paths serve both as the keys of an account's database list and as the places below its
// folder in the backup.
const char* const kMMPath = "DB/MM.sqlite";
const char* const kContactPath = "DB/WCDB_Contact.sqlite";

std::string Lead(WxLayout layout) { return layout == WxLayout::KeyAfterFirst ? "id INTEGER PRIMARY KEY, " : ""; }
// To be used after Lead with the same layout. A table can have only one primary key, so when Lead
// has put an id column first, the name is merely UNIQUE. The name is thus column 0 in the App
// layout and column 1 in KeyAfterFirst.
std::string Key(WxLayout layout, const char* name)
{
    return std::string(name) + (layout == WxLayout::KeyAfterFirst ? " TEXT UNIQUE" : " TEXT PRIMARY KEY");
}

}  // namespace

const char* LayoutName(WxLayout layout) { return layout == WxLayout::App ? "App" : "KeyAfterFirst"; }

std::string ContactDbSchema(WxLayout layout)
{
    return "CREATE TABLE Friend(" + Lead(layout) + Key(layout, "userName") +
           ", type INTEGER DEFAULT 0, certificationFlag INTEGER DEFAULT 0, imgStatus INTEGER DEFAULT 0,"
           " dbContactLocal BLOB, dbContactOther BLOB, dbContactRemark BLOB, dbContactHeadImage BLOB,"
           " dbContactProfile BLOB, dbContactSocial BLOB, dbContactChatRoom BLOB);";
}

// This database has a Friend table as well, but its key is spelled UsrName and not userName, so
// InsertContact and InsertMMFriend each work only on their own database.
std::string MMDbSchema(WxLayout layout)
{
    return "CREATE TABLE Friend(" + Lead(layout) + Key(layout, "UsrName") +
           ", NickName TEXT, Uin INTEGER DEFAULT 0, Type INTEGER DEFAULT 0);"
           "CREATE TABLE Friend_Ext(" +
           Lead(layout) + Key(layout, "UsrName") + ", ConRemark TEXT, ConChatRoomMem TEXT, ConStrRes2 TEXT);";
}

// ---- serialized columns --------------------------------------------------------------------

Blob Varint128(uint64_t value)
{
    // Seven bits go into each byte, lowest first, and the high bit says that more follow. 300
    // becomes 0xAC 0x02: the low bits 0x2C with the high bit set, then 300 >> 7 = 2. The loop
    // tests at its end so that 0 still gives one byte.
    Blob out;
    do {
        uint8_t b = value & 0x7F;
        value >>= 7;
        if (value) b |= 0x80;
        out.push_back(b);
    } while (value);
    return out;
}

Blob Bytes(std::string_view text) { return Blob(text.begin(), text.end()); }

Blob Join(std::initializer_list<Blob> pieces)
{
    Blob out;
    for (const Blob& p : pieces) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A tag, the length, then the bytes: tag 0x0A with "bob" gives 0A 03 62 6F 62. Empty text still
// gives two bytes, the tag and 0. The tag is a single byte and is not itself encoded as a varint.
Blob Field(uint8_t tag, std::string_view bytes) { return Join({Blob{tag}, Varint128(bytes.size()), Bytes(bytes)}); }

// All three fields are written even when empty, so an absent alias shows as a field of length 0
// and not as a missing one.
Blob RemarkBlob(std::string_view nickName, std::string_view alias, std::string_view remark)
{
    return Join({Field(0x0A, nickName), Field(0x12, alias), Field(0x1A, remark)});
}

Blob HeadImageBlob(std::string_view url) { return Join({Blob{0x08, 0x00}, Field(0x12, url)}); }

// The first two bytes are a tag with a one-byte number and no length, which a reader has to step
// over to reach the texts.
Blob ProfileBlob(std::string_view country, std::string_view province, std::string_view city, std::string_view sign)
{
    return Join({Blob{0x08, 0x01}, Field(0x12, country), Field(0x1A, province), Field(0x22, city), Field(0x2A, sign)});
}

Blob SocialBlob(const std::vector<std::string>& phones)
{
    // The phones have no tag of their own, only a length before each: "12" and "345" give 02 31 32
    // 03 33 34 35.
    Blob list;
    for (const std::string& p : phones) list = Join({list, Varint128(p.size()), Bytes(p)});
    Blob out;
    // Empty fields and one number come before the phone list, so a reader must walk the fields by
    // tag and length to find 0x5A.
    for (uint8_t tag : {0x0A, 0x12, 0x1A, 0x22, 0x2A, 0x32}) out = Join({out, Field(tag, "")});
    out = Join({out, Blob{0x38, 0x01}});
    for (uint8_t tag : {0x42, 0x4A, 0x52}) out = Join({out, Field(tag, "")});
    // The length covers the whole list, 7 in the example above. Without phones the blob ends in 5A
    // 00.
    return Join({out, Blob{0x5A}, Varint128(list.size()), list});
}

Blob ChatRoomBlob(std::string_view memberText) { return Field(0x0A, memberText); }

std::string ExtXml(const ExtProfile& p)
{
    std::string out = "<msg>";
    // Empty values leave their element out altogether, unlike the blobs, which keep empty fields.
    // Values are not escaped here; only the phones below are wrapped in CDATA.
    auto element = [&out](const char* name, const std::string& value) {
        if (!value.empty()) out += std::string("<") + name + ">" + value + "</" + name + ">";
    };
    element("alias", p.Alias);
    element("sign", p.Sign);
    element("country", p.Country);
    element("province", p.Province);
    element("city", p.City);
    element("HeadImgUrl", p.HeadImgUrl);
    for (const std::string& phone : p.Phones) out += "<phone><n><![CDATA[" + phone + "]]></n></phone>";
    return out + "</msg>";
}

// ---- rows ----------------------------------------------------------------------------------

int64_t InsertContact(DbBuilder& db, const ContactRow& r)
{
    // Columns are given by name, so the same call fits both layouts; in KeyAfterFirst SQLite fills
    // in the id itself.
    return db.Insert("Friend", {{"userName", r.UserName},
                                {"type", r.Type},
                                {"certificationFlag", r.CertificationFlag},
                                {"imgStatus", r.ImgStatus},
                                {"dbContactLocal", r.Local},
                                {"dbContactOther", r.Other},
                                {"dbContactRemark", r.Remark},
                                {"dbContactHeadImage", r.HeadImage},
                                {"dbContactProfile", r.Profile},
                                {"dbContactSocial", r.Social},
                                {"dbContactChatRoom", r.ChatRoom}});
}

// The type comes before the nickname here, the reverse of the table's column order.
int64_t InsertMMFriend(DbBuilder& db, const DbValue& userName, const DbValue& type, const DbValue& nickName)
{
    return db.Insert("Friend", {{"UsrName", userName}, {"NickName", nickName}, {"Uin", 0}, {"Type", type}});
}

// strRes2 comes before chatRoomMem in the parameters but after it in the table. Both are plain
// values, so swapped arguments would compile and land in the wrong columns.
int64_t InsertMMFriendExt(DbBuilder& db, const DbValue& userName, const DbValue& remark, const DbValue& strRes2,
                          const DbValue& chatRoomMem)
{
    return db.Insert(
        "Friend_Ext",
        {{"UsrName", userName}, {"ConRemark", remark}, {"ConChatRoomMem", chatRoomMem}, {"ConStrRes2", strRes2}});
}

// ---- accounts in a backup ------------------------------------------------------------------

DbBuilder& WxAccount::MM() { return Database(kMMPath, MMDbSchema(Owner->Layout())); }

DbBuilder& WxAccount::Contact() { return Database(kContactPath, ContactDbSchema(Owner->Layout())); }

// The SQL is used only when the database doesn't exist yet in this account; a later call with the
// same path returns the first one and ignores its sql.
DbBuilder& WxAccount::Database(const std::string& relativePath, const std::string& sql)
{
    const int pageSize = Owner->PageSize();
    return Database(relativePath,
                    [&](const std::string& path) { return DbBuilder::FromSql(path, sql, {.pageSize = pageSize}); });
}

// Looks the path up by its exact text and calls create only when it is not found. The builders are
// held by pointer, so a returned reference stays valid when further databases are added.
DbBuilder& WxAccount::Database(const std::string& relativePath,
                               const std::function<DbBuilder(const std::string&)>& create)
{
    for (SDatabase& d : Databases)
        if (d.RelativePath == relativePath) return *d.Db;
    // The account's folder is part of the path, so the databases of accounts with different
    // folders don't overwrite each other.
    const std::string path = Owner->WorkFolder() + "/" + Folder + "/" + relativePath;
    Databases.push_back({relativePath, std::make_unique<DbBuilder>(create(path))});
    return *Databases.back().Db;
}

// Only remembers the content; Write puts it into the backup.
void WxAccount::AddFile(const std::string& relativePath, const std::string& content)
{
    Files.emplace_back(relativePath, content);
}

// Finds only databases that were opened through this account; files from AddFile give "".
std::string WxAccount::WorkPath(const std::string& relativePath) const
{
    for (const SDatabase& d : Databases)
        if (d.RelativePath == relativePath) return d.Db->Path();
    return "";
}

WxBackup::WxBackup(int iosMajor, WxLayout layout, int pageSize)
    : m_backup(iosMajor), m_layout(layout), m_pageSize(pageSize)
{
}

WxBackup::~WxBackup() = default;

std::string WxBackup::WorkFolder() const { return m_backup.Parent() + "/wx-work"; }

WxAccount& WxBackup::AddAccount(const std::string& wxId, const std::string& name, WxAccountOptions options)
{
    auto a = std::unique_ptr<WxAccount>(new WxAccount(this));
    a->WxId = wxId;
    a->Name = name;
    // By default the folder follows from the id, so adding the same id twice needs a different
    // options.Folder, or both accounts share one root.
    a->Folder = options.Folder.empty() ? MD5Hex(wxId) : options.Folder;
    a->Root = kWxDocuments + a->Folder;
    a->Options = options;
    m_accounts.push_back(std::move(a));
    return *m_accounts.back();
}

// May be called again after more files or databases were added: what was copied before is skipped.
// Returns false at the first failed copy, before the backup itself is written.
bool WxBackup::Write()
{
    for (const auto& a : m_accounts) {
        // Every account has its message database; the contact database unless left out.
        a->MM();
        if (a->Options.ContactDb) a->Contact();
        // Settings already stored are left alone, which also keeps a second Write from adding them
        // twice. If StoredPath returns "", the file counts as missing and is added.
        if (a->Options.Settings && !fs::exists(StoredPath(*a, "mmsetting.archive")))
            m_backup.AddDeviceFile(
                a->Root + "/mmsetting.archive",
                MakeWxSettingArchive(a->WxId, a->Name,
                                     {std::string(kWxAvatarPrefix) + "mmhead/" + a->Folder + "/132"}));
        for (WxAccount::SDatabase& d : a->Databases) {
            // With ContactDb off, a contact database that a test opened anyway stays in the work
            // folder and doesn't reach the backup.
            if (d.Written || (!a->Options.ContactDb && d.RelativePath == kContactPath)) continue;
            // Closing comes before the copy so that the file on disk is complete. Rows meant for
            // the backup can't be added after this.
            d.Db->Close();
            if (m_backup.AddDeviceFileFrom(a->Root + "/" + d.RelativePath, d.Db->Path()).empty()) return false;
            d.Written = true;
        }
        for (const auto& [relativePath, content] : a->Files)
            if (m_backup.AddDeviceFile(a->Root + "/" + relativePath, content).empty()) return false;
        // Cleared so that the next Write adds only newer files.
        a->Files.clear();
    }
    return m_backup.Write();
}

// Needs an earlier Write, since it reads the manifest from the backup's folder. The parser is
// cleared first and can be used again for another backup. When the manifest doesn't load, no
// accounts are searched.
bool WxBackup::Load(CMbdbFileParser& parser)
{
    parser.Clear();
    parser.TraceItems = false;
    if (!parser.LoadManifest(m_backup.ManifestPath().c_str(), m_backup.Folder().c_str(), m_backup.IosMajor()))
        return false;
    parser.SearchWXAccount();
    return true;
}

// Splits the device path into the domain and relative path under which the backup stores a file;
// "" when it can't be split.
std::string WxBackup::StoredPath(const WxAccount& account, const std::string& relativePath) const
{
    std::string domain, relative;
    if (!BackupBuilder::SplitDevicePath(account.Root + "/" + relativePath, domain, relative)) return "";
    return m_backup.StoredPath(domain, relative);
}

// Call it after Load, which fills the account list. The first account with this id counts, and -1
// means there is none.
int WxBackup::IdOf(CMbdbFileParser& parser, const std::string& wxId)
{
    for (const SWxAccount* a = parser.GetWXAccountList()->GetHead(); a; a = a->Next)
        if (a->WxID == wxId) return a->Id;
    return -1;
}

}  // namespace wx
