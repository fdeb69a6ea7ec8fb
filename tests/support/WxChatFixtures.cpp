/*
 * Builds chat databases, message texts and account files for tests. A conversation starts with
 * CreateMessageDb or CreateMoreMessageDb; AddChatTable then returns the table name that
 * InsertMessage needs. The search index works alike: CreateSearchDb, then InsertSearchUser, whose
 * number is passed to InsertSearchText and, modulo 10, picks the full-text table. The XML
 * functions return plain strings to store as a message's text and paste their arguments in
 * unescaped. AddAccount comes last, since it takes the finished databases by their local paths.
 */
#include "WxChatFixtures.h"

#include "KeyedArchiveBuilder.h"
#include "MD5.h"
#include "WxFixtures.h"

namespace wxchat {

// Distinct for distinct n: ServerId(1) is 1152921504606846976 + 7919 = 1152921504606854895.
int64_t ServerId(int64_t n) { return (int64_t{1} << 60) + n * 7919; }

std::string ChatTableName(const std::string& userName) { return "Chat_" + MD5Hex(userName); }

DbBuilder CreateMessageDb(const std::string& path, int pageSize)
{
    // The account's contact tables come first, as in the real file.
    DbBuilder db = DbBuilder::FromSql(path, wx::MMDbSchema(wx::WxLayout::App), {.pageSize = pageSize});
    db.Exec("PRAGMA synchronous=OFF");  // test files need no flush to the disk
    return db;
}

DbBuilder CreateMoreMessageDb(const std::string& path, int pageSize)
{
    // Only conversations: the account's contacts stay in "MM.sqlite".
    DbBuilder db = DbBuilder::FromSql(path, "", {.pageSize = pageSize});
    db.Exec("PRAGMA synchronous=OFF");
    return db;
}

// Returns one statement without a closing semicolon, so a caller that appends more must add it.
// The autoincrement matters: it makes SQLite keep the sqlite_sequence table that InsertMessage
// reads.
std::string ChatTableSql(const std::string& tableName)
{
    return "CREATE TABLE " + tableName +
           "(TableVer integer default 1, MesLocalID integer primary key autoincrement, MesSvrID integer default 0, "
           "CreateTime integer default 0, Message text default '', Status integer default 0, "
           "ImgStatus integer default 0, Type integer, Des integer)";
}

std::string AddChatTable(DbBuilder& db, const std::string& userName)
{
    const std::string table = ChatTableName(userName);
    // Index names are unique within a whole SQLite database, so they are built from the table's
    // name; fixed names would clash at the second conversation.
    db.Exec(ChatTableSql(table) + ";CREATE INDEX " + table + "_Index ON " + table + "(MesSvrID);CREATE INDEX " + table +
            "_Index2 ON " + table + "(CreateTime);");
    return table;
}

// With MesLocalID 0 the id is one more than the larger of the sequence's last number and the
// highest id in the table. An empty new table has neither, both count as 0, and the first id is 1.
// If rows 1 to 5 were inserted and row 5 deleted, the sequence still says 5 and the next id is 6,
// not 5.
int64_t InsertMessage(DbBuilder& db, const std::string& table, const SMessage& m)
{
    // The number the table's autoincrement would give next.
    const int64_t id = m.MesLocalID
                           ? m.MesLocalID
                           : 1 + db.QueryInt("SELECT max(ifnull((SELECT seq FROM sqlite_sequence WHERE name=?1), 0), "
                                             "ifnull((SELECT max(MesLocalID) FROM \"" +
                                                 table + "\"), 0))",
                                             {table});
    // The id is written explicitly, which also moves SQLite's sequence up to it, so later
    // automatic ids go on after a high one given by the test. A MesSvrID of 0 can't be stored this
    // way, because it is replaced.
    db.Insert(table, {{"TableVer", 1},
                      {"MesLocalID", id},
                      {"MesSvrID", m.MesSvrID ? m.MesSvrID : ServerId(id)},
                      {"CreateTime", m.CreateTime},
                      {"Message", m.Message},
                      {"Status", m.Status},
                      {"ImgStatus", m.ImgStatus},
                      {"Type", m.Type},
                      {"Des", m.Des}});
    return id;
}

// The table must still fit in its root page: longSize has to leave room for both long rows, as a
// split would turn the root into an interior page without these cells. lastId must be higher than
// the filler ids, and from 128 to 16383 to take two bytes. The caller gets the lengthened text
// back through the reference.
SFullLeaf FillLeafToPointers(DbBuilder& db, const std::string& table, int64_t t0, size_t longSize, int64_t lastId,
                             std::string& text)
{
    const auto root = static_cast<uint32_t>(db.QueryInt("SELECT rootpage FROM sqlite_master WHERE name = ?", {table}));
    // Reads the page from the file again at each call, so the free room is measured after every
    // insert and not estimated.
    auto leaf = [&] { return dbfile::ParsePage(dbfile::ReadPage(db.Path(), root), root); };
    auto add = [&](int64_t id, const std::string& words) {
        InsertMessage(db, table, {.MesLocalID = id, .CreateTime = t0 + id, .Message = words});
    };
    // Stopping at 84 bytes or fewer keeps the last text short: with 84 left it grows to 84 - 28 =
    // 56 bytes, whose serial type 2 * 56 + 13 = 125 still fits in one byte. From 58 bytes on the
    // type would take two and the sum below would be off by one.
    for (int64_t id = 2; leaf().unallocatedEnd - leaf().unallocatedBegin > 84; id += 2)
        add(id, id == 6 || id == 10 ? std::string(longSize, 'b') : "filler " + std::to_string(id));
    // The fixed 28 bytes are 2 for the cell pointer, 3 for payload length and row id, and 23 of
    // record: ten header bytes, 8 for the server id, 4 for CreateTime and 1 for Status. Columns
    // holding 1 take no bytes of their own. This needs t0 + lastId to be a four-byte integer and
    // the text passed in to be no longer than the room allows.
    const uint32_t room = leaf().unallocatedEnd - leaf().unallocatedBegin;
    while (2 + 3 + 23 + text.size() < room) text += 'z';
    add(lastId, text);
    // Cell pointers are kept in row id order, so the last one belongs to lastId as the highest id.
    return {root, leaf().cellOffsets.back()};
}

DbBuilder CreateSearchDb(const std::string& path, int pageSize)
{
    std::string sql =
        "CREATE TABLE fts_username_id(usernameid integer primary key autoincrement, UsrName text, tableid integer, "
        "validfalg integer default 1, preCursorMesId integer default 0, nextCursorMesId integer default 1);"
        "CREATE UNIQUE INDEX fts_username_id_index ON fts_username_id(UsrName);";
    // The suffixes 0 to 9 are the possible remainders of the user's number modulo 10, so each user
    // has a table.
    for (int t = 0; t < 10; ++t)
        sql += "CREATE VIRTUAL TABLE fts_message_table_" + std::to_string(t) +
               " USING fts4(usernameid, MesLocalID, CreateTime, Message, reservedInt, reservedText);";
    DbBuilder db = DbBuilder::FromSql(path, sql, {.pageSize = pageSize});
    db.Exec("PRAGMA synchronous=OFF");
    return db;
}

// Numbers run from 1: the first user goes to table 1, the tenth to table 0. The unique index on
// UsrName rejects a name that is already there.
int64_t InsertSearchUser(DbBuilder& db, const std::string& userName)
{
    const int64_t next = db.QueryInt("SELECT ifnull(max(usernameid), 0) + 1 FROM fts_username_id");
    return db.Insert("fts_username_id", {{"usernameid", next},
                                         {"UsrName", userName},
                                         {"tableid", next % 10},
                                         {"validfalg", 1},
                                         {"preCursorMesId", 0},
                                         {"nextCursorMesId", 1}});
}

// A table from 0 to 9 overrides the usual choice, which puts a row where its user's tableid
// doesn't point. Without it, user 23 goes to table 3.
int64_t InsertSearchText(DbBuilder& db, int64_t userNameId, int64_t mesLocalId, int64_t createTime,
                         const std::string& text, int table)
{
    const int t = table >= 0 ? table : static_cast<int>(userNameId % 10);
    return db.Insert("fts_message_table_" + std::to_string(t), {{"usernameid", userNameId},
                                                                {"MesLocalID", mesLocalId},
                                                                {"CreateTime", createTime},
                                                                {"Message", text},
                                                                {"reservedInt", 0},
                                                                {"reservedText", ""}});
}

// Pass the same table as at the insert: docids are counted separately in each full-text table, so
// the same number in another one can be a different message.
void DeleteSearchText(DbBuilder& db, int64_t userNameId, int64_t docId, int table)
{
    const int t = table >= 0 ? table : static_cast<int>(userNameId % 10);
    db.Run("DELETE FROM fts_message_table_" + std::to_string(t) + " WHERE docid=?1", {docId});
}

// The first value is null because SQLite stores an integer primary key as the row id and leaves
// null in the record. The others follow the column order and the values that InsertSearchUser
// writes.
Blob SearchUserCell(int64_t userNameId, const std::string& userName)
{
    return dbfile::TableLeafCell(userNameId, {nullptr, userName, userNameId % 10, 1, 0, 1});
}

std::string GroupText(const std::string& member, const std::string& words) { return member + ":\n" + words; }

std::string LinkXml(const std::string& title, const std::string& url, const std::string& des, const std::string& thumb,
                    bool cdata)
{
    // With cdata, a value may hold ampersands and angle brackets but not the sequence that closes
    // a CDATA section. Without it, the caller has to pass text that is already escaped.
    auto element = [cdata](const std::string& tag, const std::string& v) {
        return cdata ? "<" + tag + "><![CDATA[" + v + "]]></" + tag + ">" : "<" + tag + ">" + v + "</" + tag + ">";
    };
    return "<msg><appmsg appid=\"\" sdkver=\"0\">" + element("title", title) + element("des", des) + "<type>5</type>" +
           element("url", url) + element("thumburl", thumb) + "</appmsg><fromusername>wxid_sharer</fromusername></msg>";
}

std::string RedPacketXml()
{
    return "<msg><appmsg appid=\"\" sdkver=\"0\"><title><![CDATA[微信红包]]></title><des><![CDATA[恭喜发财]]></des>"
           "<url><![CDATA[https://wxapp.tenpay.com/mmpayhb/wxhb_personalreceive]]></url><type>2001</type>"
           "</appmsg></msg>";
}

// The label lands in a double-quoted attribute, so a quote in it would end the attribute early.
std::string LocationXml(const std::string& label)
{
    return "<msg>\n<location x=\"39.908823\" y=\"116.397470\" scale=\"16\" label=\"" + label +
           "\" maptype=\"roadmap\" poiname=\"[位置]\" />\n</msg>";
}

// headUrl is the common stem without a closing slash: "h" becomes "h/0" for the big picture and
// "h/132" for the small one.
std::string CardXml(const std::string& userName, const std::string& alias, const std::string& nickName,
                    const std::string& headUrl)
{
    return "<?xml version=\"1.0\"?>\n<msg bigheadimgurl=\"" + headUrl + "/0\" smallheadimgurl=\"" + headUrl +
           "/132\" username=\"" + userName + "\" nickname=\"" + nickName + "\" fullpy=\"x\" shortpy=\"\" alias=\"" +
           alias + "\" imagestatus=\"3\" scene=\"17\" province=\"\" city=\"\" sign=\"\" sex=\"1\"/>";
}

// The result has two elements side by side and no common root, so a parser that expects one
// document element can't take it whole. The duration is text, so an empty or non-numeric one can
// be made too.
std::string CallXml(const std::string& duration, bool voice)
{
    return "<voipinvitemsg><roomid>123</roomid><invitetype>" + std::string(voice ? "1" : "0") +
           "</invitetype></voipinvitemsg><voipextinfo><duration>" + duration + "</duration></voipextinfo>";
}

std::string PictureXml()
{
    return "<?xml version=\"1.0\"?>\n<msg>\n<img aeskey=\"0123\" encryver=\"1\" length=\"50321\" md5=\"abc\" "
           "/>\n</msg>";
}

std::string VoiceXml()
{
    return "<msg><voicemsg endflag=\"1\" cancelflag=\"0\" forwardflag=\"0\" voiceformat=\"4\" voicelength=\"3100\" "
           "length=\"5120\" /></msg>";
}

std::string VideoXml()
{
    return "<?xml version=\"1.0\"?>\n<msg>\n<videomsg aeskey=\"0abc\" cdnthumbaeskey=\"0abc\" length=\"491520\" "
           "playlength=\"12\" />\n</msg>";
}

std::string EmoticonXml()
{
    return "<msg><emoji fromusername=\"wxid_x\" tousername=\"wxid_y\" type=\"2\" md5=\"0f0e\" len=\"4096\" /></msg>";
}

std::string RedPacketAnnouncement() { return "微信红包 我给你发了一个红包,赶紧去拆!"; }

// The databases must be complete on disk before this call, as only their paths are known here. The
// settings archive is added in any case, with an empty string list when there is no avatar.
std::string AddAccount(BackupBuilder& backup, const SAccountFiles& files)
{
    const std::string root = kDocuments + files.Folder;
    std::vector<std::string> strings;
    if (!files.Avatar.empty()) strings.push_back(files.Avatar);
    backup.AddDeviceFile(root + "/mmsetting.archive", MakeWxSettingArchive(files.WxId, files.Name, strings));
    if (!files.MessageDb.empty()) backup.AddDeviceFileFrom(root + "/DB/MM.sqlite", files.MessageDb);
    if (!files.SearchDb.empty()) backup.AddDeviceFileFrom(root + "/fts/fts_message.db", files.SearchDb);
    // A file's number comes from its place in the list, and an empty entry still uses up its
    // number: {"a", "", "c"} gives message_1 and message_3.
    for (size_t n = 0; n < files.MoreMessageDbs.size(); ++n)
        if (!files.MoreMessageDbs[n].empty())
            backup.AddDeviceFileFrom(root + "/DB/message_" + std::to_string(n + 1) + ".sqlite",
                                     files.MoreMessageDbs[n]);
    return root;
}

}  // namespace wxchat
