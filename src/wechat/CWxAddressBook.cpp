#include "CWxAddressBook.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "backup/CHelpers.h"
#include "recovery/LiveValues.h"
#include "backup/ReadOnlyDb.h"
#include "backup/StoredFile.h"
#include "backup/WxAccountSearch.h"

namespace {

const char* const kFriendTable = "Friend";
const char* const kFriendExtTable = "Friend_Ext";

// The five serialized columns of WCDB_Contact.sqlite "Friend" and their decoders, in the order
// of the live statement.
struct SBlobColumn {
    const char* Name;
    bool (*Decode)(std::string_view, SWxFriend*, bool);
};
const SBlobColumn kBlobColumns[] = {
    {"dbContactRemark", &CWxAddressBook::DecodeRemarkBlob},
    {"dbContactHeadImage", &CWxAddressBook::DecodeHeadImageBlob},
    {"dbContactProfile", &CWxAddressBook::DecodeProfileBlob},
    {"dbContactSocial", &CWxAddressBook::DecodeSocialBlob},
    {"dbContactChatRoom", &CWxAddressBook::DecodeChatRoomBlob},
};

// The kind of a contact from its user name and the stored type value: odd values are friends, even
// ones strangers.
int KindOf(const std::string& userName, int64_t typeValue)
{
    const int byName = CWxAddressBook::KindOfName(userName);
    if (byName >= 0) return byName;
    return (typeValue & 1) ? WXCONTACT_FRIEND : WXCONTACT_STRANGER;
}

// A column value as text (TEXT only); false for NULL, other types and the empty text.
bool TextColumn(sqlite3_stmt* st, int column, std::string& out)
{
    if (sqlite3_column_type(st, column) != SQLITE_TEXT) return false;
    return CCommonInterFace::GetColumnData(st, column, out, true) > 0 && !out.empty();
}

void CopyProfile(SWxProfile& to, const SWxProfile& from) { to = from; }

// Fills the texts of `to` that are empty from `from`.
void FillMissing(SWxProfile& to, const SWxProfile& from)
{
    std::string SWxProfile::*const fields[] = {&SWxProfile::UserName,   &SWxProfile::Alias,  &SWxProfile::NickName,
                                               &SWxProfile::Remark,     &SWxProfile::Region, &SWxProfile::Sign,
                                               &SWxProfile::HeadImgUrl, &SWxProfile::Phones};
    for (auto field : fields)
        if ((to.*field).empty()) to.*field = from.*field;
}

// The member records of a published chat room.
void AddMemberContacts(SWxContact& room, const SWxFriend& f)
{
    for (const SWxChatRoomMember* m = f.Members.GetHead(); m; m = m->Next) {
        auto* c = new SWxContact();
        CopyProfile(*c, *m);
        c->Parent = &room;
        c->Deleted = f.Deleted;
        c->Type = WXCONTACT_STRANGER;
        c->AccountIndex = f.AccountIndex;
        room.Members.AddTail(c);
    }
}

}  // namespace

CWxAddressBook::CWxAddressBook(const SParserContext& context, CScanResults& results, int accountIndex)
    : CCategoryParser(context, results), AccountIndex(accountIndex)
{
    SetColumnRules(kFriendTable, ColumnRules());
}

CWxAddressBook::~CWxAddressBook() { Friends.RemoveAll(); }

int CWxAddressBook::KindOfName(std::string_view userName)
{
    if (userName.substr(0, 3) == "gh_") return WXCONTACT_OFFICIAL;
    if (userName.find("@chatroom") != std::string_view::npos) return WXCONTACT_CHATROOM;
    return -1;
}

std::vector<SColumnRule> CWxAddressBook::ColumnRules()
{
    auto blob = [](const char* column, uint32_t kinds) {
        SColumnRule r = RuleCustom(column, [](EValueKind kind, int64_t&, std::string& text) {
            return kind != KIND_BLOB || (!text.empty() && text[0] != '\0');
        });
        r.Kinds = kinds;
        return r;
    };
    const uint32_t ints1to4 = KindBit(KIND_INT8) | KindBit(KIND_INT16) | KindBit(KIND_INT24) | KindBit(KIND_INT32);
    std::vector<SColumnRule> rules = {
        RuleCustom("userName", [](EValueKind kind, int64_t&,
                                  std::string& text) { return kind == KIND_TEXT && IsWxUserName(text); }),
        RuleKinds("type", KindBit(KIND_ONE) | ints1to4),
        RuleKinds("certificationFlag", KindBit(KIND_ZERO) | KindBit(KIND_ONE) | ints1to4),
        RuleKinds("imgStatus", KindBit(KIND_ZERO) | KindBit(KIND_ONE) | ints1to4),
        blob("dbContactChatRoom", KindBit(KIND_NULL) | KindBit(KIND_BLOB)),
        // The rowid's alias of the layout whose key is not the first column.
        RuleRowIdAlias("id"),
    };
    for (const char* column :
         {"dbContactLocal", "dbContactOther", "dbContactHeadImage", "dbContactProfile", "dbContactRemark"})
        rules.push_back(blob(column, KindBit(KIND_BLOB)));
    return rules;
}

SWxFriend* CWxAddressBook::FirstFriend(const std::string& userName) const
{
    auto it = FirstByName.find(userName);
    return it == FirstByName.end() ? nullptr : it->second;
}

SWxFriend* CWxAddressBook::AddFriend(const std::string& userName, int type, bool atHead)
{
    auto* f = new SWxFriend();
    f->UserName = userName;
    f->Type = type;
    f->AccountIndex = AccountIndex;
    if (atHead) Friends.AddHead(f);
    else Friends.AddTail(f);
    FirstByName.emplace(userName, f);  // a name already there keeps its first record
    return f;
}

SParseReport CWxAddressBook::Parse()
{
    Friends.RemoveAll();
    FirstByName.clear();
    const SWxAccount* account = Ctx.FindWxAccount(AccountIndex);
    if (!account) return SParseReport::Refuse("no WeChat account of that Id");
    const std::string& folder = Ctx.BackUpPath;
    ContactDbPath = account->ContactDbFile.empty() ? "" : ResolveStoredFile(folder, account->ContactDbFile);
    MMDbPath = account->MMDbFile.empty() ? "" : ResolveStoredFile(folder, account->MMDbFile);

    // Each table stands on its own; a table SQL cannot read is read from its live cells. Friend and
    // Friend_Ext lie in the file of the chat tables: one connection reads both, and is left open for
    // the account's chats.
    HoldLiveConnection();
    ParseFriend();
    ParseFriendExt();
    LeaveLiveConnection();
    const bool live = ParseContactFriend();
    // Carving runs even when the live read failed: a damaged database is the case it exists for
    // (the rows of live cells then come back as live contacts).
    const bool carved = ParseDeletedFriend();

    FillChatRoomMembers();

    // Every member user name of a chat room, for the stranger rule below.
    std::unordered_set<std::string> members;
    for (const SWxFriend* r = Friends.GetHead(); r; r = r->Next)
        if (r->Type == WXCONTACT_CHATROOM)
            for (const SWxChatRoomMember* m = r->Members.GetHead(); m; m = m->Next) members.insert(m->UserName);

    const int64_t total = Friends.Count;
    ReportProgress(5, 0, total, false);
    int64_t n = 0;
    for (SWxFriend* f = Friends.GetHead(); f; f = f->Next) {
        ReportProgress(5, ++n, total, false);
        // A stranger who is in no chat room is taken for a deleted friend.
        if (!f->Deleted && f->Type == WXCONTACT_STRANGER && !f->UserName.empty() && !members.count(f->UserName)) {
            f->Deleted = true;
            f->Type = WXCONTACT_FRIEND;
        }
        PublishContact(*f);
    }
    if (ContactDbPath.empty() && !(live && carved))
        return SParseReport::Refuse("the contact database is not in the backup");
    return SParseReport::Of(live, LiveWhy, carved, "");
}

bool CWxAddressBook::ParseFriend()
{
    DbPath = MMDbPath;
    const std::string sql = "select Type,UsrName,NickName from " + QuoteIdentifier(kFriendTable);
    auto take = [this](const CRowValues& row) {
        int64_t t = 0;
        std::string name;
        if (!row.Integer(0, t) || !row.Text(1, name)) return;
        int type = KindOf(name, t);
        bool deleted = false;
        // In this table only the value 4 is a stranger; other even values are deleted friends.
        if (type == WXCONTACT_STRANGER && t != 4) {
            type = WXCONTACT_FRIEND;
            deleted = true;
        }
        SWxFriend* f = AddFriend(name, type, false);
        f->Deleted = deleted;
        row.Text(2, f->NickName);
    };
    if (ReadLiveTable(2, kFriendTable, "", sql, [&](sqlite3_stmt* st) { take(CStatementValues(st)); })) return true;
    ReadLiveCells(kFriendTable, [&](const SCarvedRow& r, const SCarvedCell&) {
        take(CCellValues(r, {GetColumnIndex("Type"), GetColumnIndex("UsrName"), GetColumnIndex("NickName")}));
    });
    return false;
}

bool CWxAddressBook::ParseFriendExt()
{
    DbPath = MMDbPath;
    const std::string sql =
        "select UsrName,ConRemark,ConStrRes2,ConChatRoomMem from " + QuoteIdentifier(kFriendExtTable);
    auto take = [this](const CRowValues& row) {
        std::string name;
        if (!row.Text(0, name)) return;
        SWxFriend* f = FirstFriend(name);
        if (!f) {
            const int byName = KindOfName(name);
            f = AddFriend(name, byName >= 0 ? byName : WXCONTACT_FRIEND, false);
        }
        // A remark that is not text sets none; the profile and the members are read all the same.
        std::string text;
        if (row.Text(1, text)) f->Remark = text;
        if (row.Text(2, text)) DecodeExtXml(text, f);
        if (row.Text(3, text)) SplitChatRoomMembers(text, f);
    };
    if (ReadLiveTable(6, kFriendExtTable, "", sql, [&](sqlite3_stmt* st) { take(CStatementValues(st)); })) return true;
    ReadLiveCells(kFriendExtTable, [&](const SCarvedRow& r, const SCarvedCell&) {
        take(CCellValues(r, {GetColumnIndex("UsrName"), GetColumnIndex("ConRemark"), GetColumnIndex("ConStrRes2"),
                             GetColumnIndex("ConChatRoomMem")}));
    });
    return false;
}

bool CWxAddressBook::ParseContactFriend()
{
    DbPath = ContactDbPath;
    std::string sql = "select type,userName";
    for (const SBlobColumn& c : kBlobColumns) sql += std::string(",") + c.Name;
    sql += " from " + QuoteIdentifier(kFriendTable);
    return ReadLiveTable(9, kFriendTable, "", sql, [this](sqlite3_stmt* st) {
        if (sqlite3_column_type(st, 0) != SQLITE_INTEGER) return;
        const int64_t t = sqlite3_column_int64(st, 0);
        std::string name;
        if (!TextColumn(st, 1, name)) return;
        SWxFriend* f = AddFriend(name, KindOf(name, t), false);
        std::string bytes;
        for (int i = 0; i < static_cast<int>(std::size(kBlobColumns)); ++i) {
            if (sqlite3_column_type(st, 2 + i) != SQLITE_BLOB) continue;
            if (GetColumnData(st, 2 + i, bytes, false) > 0) kBlobColumns[i].Decode(bytes, f, false);
        }
    });
}

SCarveOptions CWxAddressBook::CarveOptions()
{
    SCarveOptions options;
    options.WholeBlobs = true;                            // the serialized columns hold NUL bytes
    options.Column0 = EColumn0::ReadFirst;                // "userName" is column 0 in the app's own layout
    options.LaterWrite = ELaterWrite::RefuseAnyLaterRow;  // a contact shows the texts of every serialized column
    return options;
}

bool CWxAddressBook::ParseDeletedFriend()
{
    DbPath = ContactDbPath;
    CarvedNameColumn = -2;
    return ParseDeleted(kFriendTable, CarveOptions());
}

bool CWxAddressBook::KeepCarvedRow(const SCarvedRow& row, const SCarvedCell&)
{
    if (TableName != kFriendTable) return true;
    if (CarvedNameColumn == -2) CarvedNameColumn = GetColumnIndex("userName");
    const int name = CarvedNameColumn;
    if (name < 0) return true;
    // BuildCarvedFriends' tests that need no carved row taken before.
    if (!row.HasText(name)) return DropRow(ERefusal::NoName);
    if (!row.Whole(name)) return DropRow(ERefusal::ShownTextWrittenOver);
    return !FirstFriend(std::string(row.Text(name))) || DropRow(ERefusal::LiveCopy);
}

bool CWxAddressBook::CarveForListener(const std::string& path, const std::string& table, bool, ICarveReporter* listener)
{
    if (table != kFriendTable) return false;
    const SParserContext context;
    CScanResults results;
    CWxAddressBook book(context, results, 0);
    book.ContactDbPath = path;
    book.SetCarveThreads(1);
    book.ParseContactFriend();
    std::optional<COneTableListener> only;
    if (listener) only.emplace(*listener, table);
    book.CarveReporter = only ? &*only : nullptr;
    book.ParseDeletedFriend();
    book.CloseFile();
    return !only || only->PassBegan();
}

bool CWxAddressBook::AddDeletedRecords() { return BuildCarvedFriends(); }

bool CWxAddressBook::BuildCarvedFriends()
{
    const int typeColumn = GetColumnIndex("type");
    const int nameColumn = GetColumnIndex("userName");
    // The serialized columns in the order the row stores them: (column, decoder).
    std::pair<int, size_t> blobColumns[std::size(kBlobColumns)];
    for (size_t i = 0; i < std::size(kBlobColumns); ++i) {
        blobColumns[i] = {GetColumnIndex(kBlobColumns[i].Name), i};
        if (blobColumns[i].first < 0) return false;
    }
    std::sort(std::begin(blobColumns), std::end(blobColumns));
    if (typeColumn < 0 || nameColumn < 0) return false;

    ForEachCarvedRow([&](const SCarvedRow* r) {
        // A user name cut short by a NUL (a later row's block header over its last bytes) is the
        // beginning of the row's own: it names another contact, or none.
        if (!r->HasText(nameColumn) || !r->Whole(nameColumn)) return;
        const std::string name = r->Text(nameColumn);
        if (FirstFriend(name)) return;  // a live row found again, or a row carved twice
        const int64_t t = IsTextKind(r->Kind(typeColumn)) ? 0 : r->Value(typeColumn);
        SWxFriend* f = AddFriend(name, KindOf(name, t), true);
        f->Deleted = !r->Live;
        // A text that is not the app's, or a blob whose fields do not run to its end: the row's
        // bytes from there on are another row's (its texts read before stay).
        for (const auto& [column, decoder] : blobColumns) {
            const std::string_view bytes = r->Blob(column);
            if (!bytes.empty() && (!kBlobColumns[decoder].Decode(bytes, f, true) || !IsWholeMessage(bytes))) break;
        }
    });
    return true;
}

void CWxAddressBook::FillChatRoomMembers()
{
    // The last record of each user name (all kinds, deleted ones too) gives a member its texts.
    std::unordered_map<std::string, const SWxFriend*> lastByName;
    for (const SWxFriend* s = Friends.GetHead(); s; s = s->Next) lastByName[s->UserName] = s;
    for (SWxFriend* r = Friends.GetHead(); r; r = r->Next) {
        if (r->Type != WXCONTACT_CHATROOM) continue;
        for (SWxChatRoomMember* m = r->Members.GetHead(); m; m = m->Next) {
            auto it = lastByName.find(m->UserName);
            if (it != lastByName.end()) CopyProfile(*m, *it->second);
        }
    }
}

void CWxAddressBook::PublishContact(const SWxFriend& f)
{
    CRecordList<SWxContact>& list = Results.Records<SWxContact>();
    if (!PublishedBuilt) {  // contacts of this account already listed count as published
        for (SWxContact* c = list.GetHead(); c; c = c->Next)
            if (c->AccountIndex == AccountIndex) Published.emplace(c->UserName, c);
        PublishedBuilt = true;
    }
    auto it = Published.find(f.UserName);
    if (it != Published.end()) {
        // The first record of a user name stands; a later one only fills what it lacks.
        SWxContact& c = *it->second;
        FillMissing(c, f);
        if (c.Type == WXCONTACT_CHATROOM && f.Type == WXCONTACT_CHATROOM && c.Members.Count == 0)
            AddMemberContacts(c, f);
        return;
    }
    auto* c = new SWxContact();
    CopyProfile(*c, f);
    c->Deleted = f.Deleted;
    c->Type = f.Type;
    c->AccountIndex = f.AccountIndex;
    if (f.Type == WXCONTACT_CHATROOM) AddMemberContacts(*c, f);
    if (c->Deleted) list.AddHead(c);
    else list.AddTail(c);
    Published.emplace(c->UserName, c);
}

void CWxContactIndex::Clear()
{
    Stamp = SListStamp{};
    Index = {};
}

SWxContact* CWxContactIndex::Find(const CRecordList<SWxContact>& contacts, const char* userName, int accountIndex)
{
    if (!userName || !*userName) return nullptr;
    auto key = [](int index, const std::string& name) {
        std::string k(reinterpret_cast<const char*>(&index), sizeof index);
        return k + name;
    };
    const SListStamp now = SListStamp::Of(contacts);
    if (!(now == Stamp)) {
        Index.clear();
        for (SWxContact* c = contacts.GetHead(); c; c = c->Next)
            if (!c->UserName.empty()) Index.emplace(key(c->AccountIndex, c->UserName), c);
        Stamp = now;
    }
    auto it = Index.find(key(accountIndex, userName));
    if (it == Index.end()) return nullptr;
    if (it->second->AccountIndex == accountIndex && it->second->UserName == userName) return it->second;
    Stamp = SListStamp{};
    for (SWxContact* c = contacts.GetHead(); c; c = c->Next)
        if (c->AccountIndex == accountIndex && c->UserName == userName) return c;
    return nullptr;
}

SWxContact* FindWxContact(CScanResults& results, const char* userName, int accountIndex)
{
    return results.Get<CWxContactIndex>().Find(results.Records<SWxContact>(), userName, accountIndex);
}
