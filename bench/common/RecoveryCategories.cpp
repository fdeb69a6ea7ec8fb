// The categories of the recovery benchmark: one CCategoryDb per database layout, and the table
// that names them. A category joins the benchmark with one entry in RecoveryCategories(); its
// runs are skipped while the scan engine has no parser registered for its scan type.

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "CAddressBook.h"
#include "CHelpers.h"
#include "MD5.h"
#include "NoteBody.h"
#include "NoteStoreRows.h"
#include "CWxAddressBook.h"
#include "PhoneSchemas.h"
#include "RecoveryBench.h"
#include "TypedStreamBuilder.h"
#include "WxChatFixtures.h"
#include "WxFixtures.h"

namespace recbench {
namespace {

constexpr int64_t kEpoch2001 = 978307200;  // Unix seconds of 2001-01-01
// Inserted rows span 2014-01-01 .. 2024-06-01 (seconds since 2001), in insert order.
constexpr int64_t kFirstDate = 410227200;
constexpr int64_t kLastDate = 738892800;

SExpected Text(const char* field, std::string value, bool emptyOk = false)
{
    SExpected e;
    e.Field = field;
    e.Text = std::move(value);
    e.EmptyOk = emptyOk;
    return e;
}

SExpected Int(const char* field, int64_t value)
{
    SExpected e;
    e.Field = field;
    e.IsText = false;
    e.Int = value;
    return e;
}

// The date of group n of about `groups`, seconds since 2001, increasing with n; inserts past the
// first `groups` (the reuse pattern) continue later. Past 36,500 groups (a large run) the dates
// begin again at 2014, so that none lies ahead of now.
int64_t DateOf(int n, CRng& rng)
{
    return kFirstDate + static_cast<int64_t>(n) * 9000 % (kLastDate - kFirstDate) + rng.Range(0, 8999);
}

// A phone number in one of the forms a phone keeps, made unique by n; the digits it compares by
// come from NormalizedPhoneNumber.
std::string PhoneNumber(int n, CRng& rng)
{
    char buf[64];
    const int tail = 10000000 + n * 7 % 90000000 + static_cast<int>(rng.Range(0, 6));
    switch (rng.Range(0, 5)) {
    case 0: std::snprintf(buf, sizeof buf, "+86 138 %04d %04d", tail / 10000, tail % 10000); break;
    case 1: std::snprintf(buf, sizeof buf, "+86138%08d", tail); break;
    case 2: std::snprintf(buf, sizeof buf, "139-%04d-%04d", tail / 10000, tail % 10000); break;
    case 3: std::snprintf(buf, sizeof buf, "(415) %03d-%04d", 200 + tail / 10000 % 800, tail % 10000); break;
    case 4: std::snprintf(buf, sizeof buf, "+1 650 %03d %04d", 200 + tail / 10000 % 800, tail % 10000); break;
    default: std::snprintf(buf, sizeof buf, "+44 7%03d %06d", tail / 1000000 % 1000, tail % 1000000); break;
    }
    return buf;
}

// A key of the record's token in one of its texts.
std::string TokenKey(const SDumpRecord& r, const char* field)
{
    const int n = TokenIn(r.TextOf(field));
    return n < 0 ? std::string() : std::to_string(n);
}

// ---- SMS -------------------------------------------------------------------------------------

// A message of the handle layout as the app writes it: its text and archive as given, its date as
// stored, sent or received.
int64_t InsertHandleMessage(DbBuilder& db, CRng& rng, const DbValue& text, const DbValue& body, int64_t handle,
                            const std::string& service, long long stored, bool fromMe)
{
    return db.Insert("message", {{"guid", Uuid(rng)},
                                 {"text", text},
                                 {"attributedBody", body},
                                 {"handle_id", static_cast<long long>(handle)},
                                 {"service", service},
                                 {"account", fromMe ? "e:owner@example.com" : "p:+8613800000000"},
                                 {"account_guid", Uuid(rng)},
                                 {"date", stored},
                                 {"date_read", fromMe ? 0LL : stored + 60},
                                 {"date_delivered", fromMe ? stored + 2 : 0LL},
                                 {"is_delivered", 1},
                                 {"is_finished", 1},
                                 {"is_from_me", fromMe ? 1 : 0},
                                 {"is_read", fromMe ? 0 : 1},
                                 {"is_sent", fromMe ? 1 : 0}});
}

// The handle layout: messages name a row of "handle"; dates count from 2001 in seconds (older
// databases) or nanoseconds (newer ones). From iOS 16 on the text is often only in the archived
// attributed string ("attributedBody"), "text" NULL: bodyOnly writes every message so, the
// archives in turn of every form the app writes (a plain text, several runs of attributes, a
// link, detected data, an attachment with its caption, a further object after the string).
class CSmsDb : public CCategoryDb {
public:
    CSmsDb(const char* schema, bool nanoseconds, bool bodyOnly = false)
        : Schema(schema), Nanoseconds(nanoseconds), BodyOnly(bodyOnly)
    {
    }

    void Create(const std::string& path, CRng& rng) override
    {
        Open(DbBuilder::FromSchema(path, Schema));
        if (BodyOnly) Builder->Exec(kSmsIos16MessageColumns);
        for (int i = 0; i < 60; ++i) {
            // Partners by number, and a few by e-mail address (iMessage).
            const bool mail = i % 12 == 11;
            const std::string id = mail ? "friend" + std::to_string(i) + "@example.com" : PhoneNumber(900000 + i, rng);
            const std::string service = i % 3 ? "iMessage" : "SMS";
            Builder->Insert("handle",
                            {{"id", id}, {"country", "cn"}, {"service", service}, {"uncanonicalized_id", DbValue()}});
            Partners.push_back(NormalizedHandleId(id));  // an address stays the address
            Services.push_back(service);
        }
    }

    void InsertGroup(int n, CRng& rng) override
    {
        const int partner = static_cast<int>(rng.Range(0, static_cast<int64_t>(Partners.size()) - 1));
        const std::string text = TextOf(n, Words(rng, TextLength(rng)));
        const int64_t date = DateOf(n, rng);
        const long long stored = Nanoseconds ? date * 1000000000LL + rng.Range(0, 999999999) : date;
        const bool fromMe = rng.Chance(0.45);
        const int64_t rowid =
            InsertHandleMessage(*Builder, rng, BodyOnly ? DbValue() : DbValue(text),
                                BodyOnly ? BodyOf(n, text) : DbValue(), partner + 1, Services[partner], stored, fromMe);
        STruthItem& item = AddItem(std::to_string(n), n);
        item.Rows = {{"message", rowid}};
        item.Expected = {Text("Text", text), Int("Date", date + kEpoch2001), Int("FromMe", fromMe),
                         Text("Phone", Partners[partner])};
    }

    // An edited message: its text, or its archive, written anew.
    bool UpdateGroup(int group, CRng& rng) override
    {
        STruthItem* item = ItemOf(group);
        if (!item) return false;
        const std::string text = TextOf(group, Words(rng, TextLength(rng)));
        const long long rowid = item->Rows[0].RowId;
        if (BodyOnly)
            Builder->Run("UPDATE message SET attributedBody = ?1 WHERE ROWID = ?2", {BodyOf(group, text), rowid});
        else Builder->Run("UPDATE message SET text = ?1 WHERE ROWID = ?2", {text, rowid});
        Revise(*item, "Text", text);
        return true;
    }

    std::string KeyOf(const SDumpRecord& r) const override { return TokenKey(r, "Text"); }

private:
    typedstream::EBodyForm FormOf(int n) const
    {
        return typedstream::kBodyForms[static_cast<size_t>(n) % std::size(typedstream::kBodyForms)];
    }
    // The text of message n: an attachment's place leads the caption of one with an attachment.
    std::string TextOf(int n, const std::string& words) const
    {
        const bool attachment = BodyOnly && FormOf(n) == typedstream::EBodyForm::Attachment;
        return (attachment ? "\xEF\xBF\xBC" : "") + Token(n) + " " + words;
    }
    DbValue BodyOf(int n, const std::string& text) const
    {
        return DbValue(typedstream::AttributedBodyOf(text, FormOf(n), static_cast<uint64_t>(n)));
    }

    const char* Schema;
    bool Nanoseconds;
    bool BodyOnly;
    std::vector<std::string> Partners;  // each handle as the partner is kept, by ROWID - 1
    std::vector<std::string> Services;
};

// The handle layout as the phone keeps its conversations: each group is a conversation with a new
// partner (its handle, its one-to-one chat, the join of the two) and one to three messages, each
// joined to the chat. A delete removes the chat row, as the phone deletes a conversation: the
// schema's triggers and foreign keys remove its joins, its messages and then the handle nothing
// names any more, so a deleted message keeps its partner only through the carved handle row.
class CSmsChatsDb : public CCategoryDb {
public:
    void Create(const std::string& path, CRng&) override
    {
        Open(DbBuilder::FromSchema(path, "sms-ios13.sql", {.keepTriggers = true}));
        for (const char* f : {"delete_attachment_path", "before_delete_attachment_path"}) Builder->StubFunction(f);
        Builder->Exec("PRAGMA foreign_keys=ON");
    }

    void InsertGroup(int n, CRng& rng) override
    {
        const bool mail = n % 12 == 11;
        const std::string id = mail ? "friend" + std::to_string(n) + "@example.com" : PhoneNumber(n, rng);
        const std::string service = mail || n % 3 ? "iMessage" : "SMS";
        const int64_t handle = Builder->Insert(
            "handle", {{"id", id}, {"country", "cn"}, {"service", service}, {"uncanonicalized_id", DbValue()}});
        const int64_t chat = Builder->Insert("chat", {{"guid", service + ";-;" + id},
                                                      {"style", 45},
                                                      {"state", 3},
                                                      {"account_id", Uuid(rng)},
                                                      {"chat_identifier", id},
                                                      {"service_name", service},
                                                      {"account_login", "E:owner@example.com"},
                                                      {"is_archived", 0},
                                                      {"last_addressed_handle", "+8613800000000"},
                                                      {"display_name", ""},
                                                      {"group_id", Uuid(rng)}});
        Builder->Insert("chat_handle_join", {{"chat_id", chat}, {"handle_id", handle}});
        Chats[n] = chat;
        for (int64_t k = rng.Range(1, 3); k > 0; --k) {
            const int m = Messages++;
            const std::string text = Token(m) + " " + Words(rng, TextLength(rng));
            const int64_t date = DateOf(n, rng);
            const long long stored = date * 1000000000LL + rng.Range(0, 999999999);
            const bool fromMe = rng.Chance(0.45);
            const int64_t rowid =
                InsertHandleMessage(*Builder, rng, DbValue(text), DbValue(), handle, service, stored, fromMe);
            Builder->Insert("chat_message_join", {{"chat_id", chat}, {"message_id", rowid}, {"message_date", stored}});
            STruthItem& item = AddItem(std::to_string(m), n);
            // The message and its partner's handle hold its values together.
            item.Rows = {{"message", rowid}, {"handle", handle}};
            item.RowSets = {{0, 1}};
            item.Expected = {Text("Text", text), Int("Date", date + kEpoch2001), Int("FromMe", fromMe),
                             Text("Phone", NormalizedHandleId(id))};
            // A message delivered without its partner's address shows it in part; one with
            // another partner's address is wrong.
            item.Expected.back().EmptyPartial = true;
        }
    }

    void DeleteGroup(int group) override
    {
        auto chat = Chats.find(group);
        if (chat != Chats.end()) Builder->Delete("chat", "ROWID = ?", {static_cast<long long>(chat->second)});
    }

    std::string KeyOf(const SDumpRecord& r) const override { return TokenKey(r, "Text"); }

private:
    std::map<int, int64_t> Chats;  // group -> its chat's row id
    int Messages = 0;
};

// The layout before handles: the partner's "address" in each message, Unix seconds.
class COldSmsDb : public CCategoryDb {
public:
    void Create(const std::string& path, CRng& rng) override
    {
        Open(DbBuilder::FromSchema(path, "sms-ios5.sql"));
        for (int i = 0; i < 60; ++i) Partners.push_back(PhoneNumber(900000 + i, rng));
    }

    void InsertGroup(int n, CRng& rng) override
    {
        const int partner = static_cast<int>(rng.Range(0, static_cast<int64_t>(Partners.size()) - 1));
        const std::string text = Token(n) + " " + Words(rng, TextLength(rng));
        const int64_t date = DateOf(n, rng) - 283996800;  // 2005 .. 2015: the years of this layout
        const bool fromMe = rng.Chance(0.45);
        const int64_t rowid = Builder->Insert("message", {{"address", Partners[partner]},
                                                          {"date", static_cast<long long>(date + kEpoch2001)},
                                                          {"text", text},
                                                          {"flags", fromMe ? 3 : 2},
                                                          {"replace", 0},
                                                          {"group_id", partner + 1},
                                                          {"association_id", 0},
                                                          {"height", 0},
                                                          {"UIFlags", fromMe ? 0 : 4},
                                                          {"version", 0},
                                                          {"country", "cn"},
                                                          {"read", 1}});
        STruthItem& item = AddItem(std::to_string(n), n);
        item.Rows = {{"message", rowid}};
        item.Expected = {Text("Text", text), Int("Date", date + kEpoch2001), Int("FromMe", fromMe),
                         Text("Phone", NormalizedPhoneNumber(Partners[partner]))};
    }

    bool UpdateGroup(int group, CRng& rng) override
    {
        return UpdateText(group, "message", "text", "Text", Token(group) + " " + Words(rng, TextLength(rng)));
    }

    std::string KeyOf(const SDumpRecord& r) const override { return TokenKey(r, "Text"); }

private:
    std::vector<std::string> Partners;
};

// ---- contacts --------------------------------------------------------------------------------

// A person row, one multi-value row per number (property 3) and address (property 4), and the
// person's row of the full-text index. Each number is one item, named by its digits. A deleted
// person listed without a number (its row carved, none of its numbers) names the item of its first
// number by its name (the token makes it unique), and shows it in part.
class CAddressBookDb : public CCategoryDb {
public:
    explicit CAddressBookDb(const char* schema) : Schema(schema) {}

    void Create(const std::string& path, CRng&) override { Open(DbBuilder::FromSchema(path, Schema)); }

    void InsertGroup(int n, CRng& rng) override
    {
        static const char* const kFirst[] = {"伟",   "芳",   "娜",  "敏",  "静",   "John",
                                             "Mary", "José", "Zoë", "Ali", "Олег", "さくら"};
        static const char* const kLast[] = {"王",     "李",     "张",      "刘",     "陈",     "Smith",
                                            "García", "Müller", "O'Brien", "Nguyen", "Иванов", "佐藤"};
        // The token rides in the first name, so a name is unique too.
        const std::string first = std::string(rng.Pick(kFirst)) + Token(n);
        const std::string last = rng.Chance(0.9) ? rng.Pick(kLast) : "";
        const std::string note = rng.Chance(0.05) ? Words(rng, TextLength(rng, 40) * 2) : "";
        DbRow person = {{"First", first},
                        {"Last", last.empty() ? DbValue() : DbValue(last)},
                        {"Kind", 0},
                        {"CreationDate", DateOf(n, rng)},
                        {"ModificationDate", DateOf(n, rng) + 3600},
                        {"guid", Uuid(rng)}};
        if (!note.empty()) person.push_back({"Note", note});
        const int64_t id = Builder->Insert("ABPerson", person);

        const int numbers = rng.Chance(0.25) ? 2 : 1;
        std::vector<std::pair<std::string, int64_t>> phones;
        std::string phoneText;
        for (int k = 0; k < numbers; ++k) {
            const std::string phone = PhoneNumber(2 * n + k, rng);
            const int64_t uid = Builder->Insert("ABMultiValue", {{"record_id", id},
                                                                 {"property", 3},
                                                                 {"identifier", k},
                                                                 {"label", 1 + k},
                                                                 {"value", phone},
                                                                 {"guid", Uuid(rng)}});
            phones.emplace_back(phone, uid);
            phoneText += (phoneText.empty() ? "" : " ") + phone;
        }
        std::string email;
        if (rng.Chance(0.4)) {
            email = "user" + std::to_string(n) + "@example.com";
            Builder->Insert("ABMultiValue", {{"record_id", id},
                                             {"property", 4},
                                             {"identifier", 0},
                                             {"label", 3},
                                             {"value", email},
                                             {"guid", Uuid(rng)}});
        }
        DbRow search = {{"docid", id},
                        {"First", first},
                        {"Last", last.empty() ? DbValue() : DbValue(last)},
                        {"Phone", phoneText},
                        {"Email", email.empty() ? DbValue() : DbValue(email)}};
        if (!note.empty()) search.push_back({"Note", note});
        Builder->Insert("ABPersonFullTextSearch", search);

        for (const auto& [phone, uid] : phones) {
            STruthItem& item = AddItem(NormalizedPhoneNumber(phone), n);
            // The number with the person's name, or the search index row that holds both.
            item.Rows = {{"ABMultiValue", uid}, {"ABPersonFullTextSearch_content", id}, {"ABPerson", id}};
            item.RowSets = {{0, 2}, {1}};
            item.Expected = {Text("Name", CAddressBook::PersonName(first, last)), Text("Email", email, true),
                             Text("Phone", NormalizedPhoneNumber(phone))};
            item.Expected[0].EmptyPartial = true;  // the number alone
            item.Expected[2].EmptyPartial = true;  // the person alone
            Persons[n] = id;
        }
        FirstNumbers.emplace(CAddressBook::PersonName(first, last), NormalizedPhoneNumber(phones[0].first));
    }

    void DeleteGroup(int group) override
    {
        const long long id = Persons.at(group);
        Builder->Delete("ABMultiValue", "record_id = ?", {id});
        Builder->Delete("ABPerson", "ROWID = ?", {id});
        Builder->Delete("ABPersonFullTextSearch", "docid = ?", {id});
    }

    std::string KeyOf(const SDumpRecord& r) const override
    {
        std::string phone = r.TextOf("Phone");
        if (!phone.empty()) return phone;
        auto first = FirstNumbers.find(r.TextOf("Name"));
        return first == FirstNumbers.end() ? std::string() : first->second;
    }

private:
    const char* Schema;
    std::map<int, int64_t> Persons;                   // group -> ROWID
    std::map<std::string, std::string> FirstNumbers;  // a person's name -> the key of its first number
};

// ---- call history ----------------------------------------------------------------------------

// Calls are named by number and time: "digits|unix".
std::string CallKey(const std::string& digits, int64_t unixTime) { return digits + "|" + std::to_string(unixTime); }

// The Core Data store of iOS 9 on: times and durations as reals, seconds since 2001.
class CCallStoreDb : public CCategoryDb {
public:
    void Create(const std::string& path, CRng&) override { Open(DbBuilder::FromSql(path, kCallHistoryStoreSql)); }

    void InsertGroup(int n, CRng& rng) override
    {
        static const char* const kPlaces[] = {"北京", "上海", "广东 深圳", "San Francisco, CA", "London", ""};
        const std::string phone = PhoneNumber(n, rng);
        const int64_t seconds = DateOf(n, rng);
        // A call on a whole second is stored as an integer, any other as a real.
        const bool whole = rng.Chance(0.1);
        const double date = whole ? static_cast<double>(seconds) : seconds + rng.Range(1, 999) / 1000.0;
        const bool answered = rng.Chance(0.8);
        const double duration = answered ? rng.Range(1, 3600) + rng.Range(0, 99) / 100.0 : 0.0;
        const bool outgoing = rng.Chance(0.5);
        const std::string place = rng.Pick(kPlaces);
        const int64_t rowid = Builder->Insert("ZCALLRECORD", {{"Z_ENT", 2},
                                                              {"Z_OPT", static_cast<int>(rng.Range(1, 4))},
                                                              {"ZANSWERED", answered ? 1 : 0},
                                                              {"ZCALLTYPE", rng.Chance(0.8) ? 1 : 8},
                                                              {"ZDISCONNECTED_CAUSE", 0},
                                                              {"ZFACE_TIME_DATA", DbValue()},
                                                              {"ZNUMBER_AVAILABILITY", 0},
                                                              {"ZORIGINATED", outgoing ? 1 : 0},
                                                              {"ZREAD", 1},
                                                              {"ZDATE", date},
                                                              {"ZDURATION", duration},
                                                              {"ZADDRESS", phone},
                                                              {"ZDEVICE_ID", DbValue()},
                                                              {"ZISO_COUNTRY_CODE", "cn"},
                                                              {"ZLOCATION", place.empty() ? DbValue() : DbValue(place)},
                                                              {"ZNAME", DbValue()},
                                                              {"ZSERVICE_PROVIDER", "com.apple.Telephony"},
                                                              {"ZUNIQUE_ID", Uuid(rng)}});
        const std::string digits = NormalizedPhoneNumber(phone);
        STruthItem& item = AddItem(CallKey(digits, seconds + kEpoch2001), n);
        item.Rows = {{"ZCALLRECORD", rowid}};
        item.Expected = {Int("Outgoing", outgoing), Int("Duration", static_cast<int64_t>(duration))};
    }

    std::string KeyOf(const SDumpRecord& r) const override { return CallKey(r.TextOf("Phone"), r.IntOf("Date")); }
};

// The "call" table before iOS 9: Unix seconds, flags 5 for a call placed from the device.
class COldCallDb : public CCategoryDb {
public:
    void Create(const std::string& path, CRng&) override { Open(DbBuilder::FromSchema(path, "call_history-ios9.sql")); }

    void InsertGroup(int n, CRng& rng) override
    {
        const std::string phone = PhoneNumber(n, rng);
        const int64_t unixTime = DateOf(n, rng) - 283996800 + kEpoch2001;  // 2005 .. 2015
        const bool outgoing = rng.Chance(0.5);
        const int64_t duration = rng.Chance(0.8) ? rng.Range(1, 3600) : 0;
        const int64_t rowid = Builder->Insert("call", {{"address", phone},
                                                       {"date", static_cast<long long>(unixTime)},
                                                       {"duration", static_cast<long long>(duration)},
                                                       {"flags", outgoing ? 5 : 4},
                                                       {"id", -1},
                                                       {"name", DbValue()},
                                                       {"country_code", "460"},
                                                       {"network_code", "00"},
                                                       {"read", 1},
                                                       {"assisted", 0},
                                                       {"face_time_data", DbValue()},
                                                       {"originalAddress", phone},
                                                       {"answered", duration > 0 ? 1 : 0}});
        STruthItem& item = AddItem(CallKey(NormalizedPhoneNumber(phone), unixTime), n);
        item.Rows = {{"call", rowid}};
        item.Expected = {Int("Outgoing", outgoing), Int("Duration", duration)};
    }

    std::string KeyOf(const SDumpRecord& r) const override { return CallKey(r.TextOf("Phone"), r.IntOf("Date")); }
};

// ---- Safari bookmarks ------------------------------------------------------------------------

class CBookmarksDb : public CCategoryDb {
public:
    void Create(const std::string& path, CRng& rng) override
    {
        Open(DbBuilder::FromSchema(path, "Bookmarks-ios9.sql"));
        // The root, the bar, the menu and a few folders of the user's (num_children above 0).
        const char* folders[] = {"", "BookmarksBar", "BookmarksMenu", "旅行", "Recipes", "Work"};
        for (int i = 0; i < 6; ++i)
            Builder->Insert("bookmarks", {{"id", i},
                                          {"special_id", i < 3 ? i : 0},
                                          {"parent", i ? DbValue(0) : DbValue()},
                                          {"type", 1},
                                          {"title", folders[i]},
                                          {"num_children", 100},
                                          {"order_index", i},
                                          {"external_uuid", Uuid(rng)}});
    }

    void InsertGroup(int n, CRng& rng) override
    {
        static const char* const kHosts[] = {"https://www.example.com/", "https://news.example.org/article/",
                                             "http://m.example.cn/item?id=", "https://例子.测试/路径/",
                                             "https://shop.example.net/p/"};
        // A few bookmarks have no title (saved from pages without one).
        const bool untitled = rng.Chance(0.02);
        const std::string title = untitled ? "" : Token(n) + " " + Words(rng, static_cast<size_t>(rng.Range(3, 90)));
        std::string url = std::string(rng.Pick(kHosts)) + std::to_string(n);
        // Now and then a long address: a search with its query, or an inline picture.
        if (rng.Chance(0.03)) url += "?q=" + std::string(static_cast<size_t>(rng.Range(300, 800)), 'x');
        if (rng.Chance(0.02))
            url = "data:image/png;base64," + std::string(static_cast<size_t>(rng.Range(4500, 8000)), 'A') +
                  std::to_string(n);
        std::string extra(static_cast<size_t>(rng.Range(40, 160)), '\0');
        for (char& c : extra) c = static_cast<char>(rng.Range(0, 255));
        const int64_t rowid =
            Builder->Insert("bookmarks", {{"special_id", 0},
                                          {"parent", static_cast<int>(rng.Range(1, 5))},
                                          {"type", 0},
                                          {"title", untitled ? DbValue() : DbValue(title)},
                                          {"url", url},
                                          {"num_children", 0},
                                          {"editable", 1},
                                          {"deletable", 1},
                                          {"hidden", 0},
                                          {"hidden_ancestor_count", 0},
                                          {"order_index", n},
                                          {"external_uuid", Uuid(rng)},
                                          {"read", DbValue()},
                                          {"last_modified", (DateOf(n, rng) * 1000 + rng.Range(0, 999)) / 1000.0},
                                          {"server_id", rng.Chance(0.5) ? DbValue(Uuid(rng)) : DbValue()},
                                          {"added", 1},
                                          {"deleted", 0},
                                          {"extra_attributes", Blob(extra.begin(), extra.end())},
                                          {"dav_generation", 0},
                                          {"locally_added", 1},
                                          {"archive_status", 0},
                                          {"syncable", 1},
                                          {"web_filter_status", 0}});
        STruthItem& item = AddItem(url, n);
        item.Rows = {{"bookmarks", rowid}};
        item.Expected = {Text("Title", title)};
    }

    // A renamed bookmark.
    bool UpdateGroup(int group, CRng& rng) override
    {
        return UpdateText(group, "bookmarks", "title", "Title",
                          Token(group) + " " + Words(rng, static_cast<size_t>(rng.Range(3, 90))));
    }

    // Addresses are unique: the number of the bookmark is in each.
    std::string KeyOf(const SDumpRecord& r) const override { return r.TextOf("Url"); }
};

// ---- notes ---------------------------------------------------------------------------------

// A note: its object row and its body row, the title carrying the token. Its content is the
// body's text, or the summary when no body joined.
class CNotesDb : public CCategoryDb {
public:
    explicit CNotesDb(bool noteStore) : NoteStore(noteStore) {}

    void Create(const std::string& path, CRng&) override
    {
        Open(DbBuilder::FromSchema(path, NoteStore ? "NoteStore-ios13.sql" : "notes-ios9.sql"));
        if (NoteStore) notestore::AddFolder(*Builder, "Notes");
    }

    void InsertGroup(int n, CRng& rng) override
    {
        notestore::Note note;
        note.Title = Token(n) + " " + Words(rng, static_cast<size_t>(rng.Range(2, 40)));
        // Notes run long: a body of several lines, now and then of many kilobytes.
        std::string text = note.Title;
        const int lines = static_cast<int>(rng.Range(1, 6));
        for (int i = 0; i < lines; ++i) text += "\n" + Words(rng, TextLength(rng, 300) * (NoteStore ? 3 : 1));
        note.Text = text;
        const std::string snippet = text.substr(note.Title.size() + 1, 100);
        note.Snippet = Trimmed(snippet);
        const int64_t seconds = DateOf(n, rng);
        note.Modified = seconds + 0.5;
        const int64_t pk = NoteStore ? notestore::AddNote(*Builder, note) : notestore::AddOldNote(*Builder, note);
        const int64_t body =
            NoteStore ? notestore::BodyOf(*Builder, pk)
                      : Builder->QueryInt("SELECT ZBODY FROM ZNOTE WHERE Z_PK = ?", {static_cast<long long>(pk)});
        STruthItem& item = AddItem(std::to_string(n), n);
        // A note is there with its body: the object row and the body row together.
        item.Rows = {{NoteStore ? "ZICCLOUDSYNCINGOBJECT" : "ZNOTE", pk},
                     {NoteStore ? "ZICNOTEDATA" : "ZNOTEBODY", body}};
        item.RowSets = {{0, 1}};
        // The old generation keeps HTML; its text is what the HTML reads as. Only the whole body
        // counts, not the summary the object row keeps.
        const std::string content = NoteStore ? text : HtmlToText(notestore::OldHtml(text));
        item.Expected = {Text("Title", note.Title), Int("Time", seconds + kEpoch2001), Text("Content", content)};
        // Without its body a note shows its summary: an empty one (a summary of one character
        // that Trimmed drops) is shown as an empty content.
        item.Expected.back().PartialText = Trimmed(snippet);
        item.Expected.back().EmptyPartial = item.Expected.back().PartialText.empty();
        Notes[n] = pk;
    }

    void DeleteGroup(int group) override
    {
        if (NoteStore) notestore::DeleteNote(*Builder, Notes.at(group));
        else notestore::DeleteOldNote(*Builder, Notes.at(group));
    }

    std::string KeyOf(const SDumpRecord& r) const override { return TokenKey(r, "Title"); }

private:
    // A summary as the app keeps it: whole characters only.
    static std::string Trimmed(std::string s)
    {
        while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
        if (!s.empty() && static_cast<unsigned char>(s.back()) >= 0xC0) s.pop_back();
        return s;
    }

    bool NoteStore;
    std::map<int, int64_t> Notes;  // group -> Z_PK
};

// ---- calendar and reminders ------------------------------------------------------------------

// "Calendar.sqlitedb": calendars and reminder lists, places, and the items of CalendarItem
// (entity_type 2 events, 3 reminders).
class CCalendarDb : public CCategoryDb {
public:
    explicit CCalendarDb(bool reminders) : Reminders(reminders) {}

    void Create(const std::string& path, CRng& rng) override
    {
        Open(DbBuilder::FromSchema(path, "Calendar-ios9.sql"));
        static const char* const kLists[] = {"Home", "Work", "家庭", "Courses", "Einkäufe"};
        for (const char* title : kLists)
            Lists.emplace_back(
                Builder->Insert(
                    "Calendar",
                    {{"store_id", 1}, {"title", title}, {"flags", Reminders ? 2304 : 0}, {"UUID", Uuid(rng)}}),
                title);
        static const char* const kPlaces[] = {"Clinic", "北京首都国际机场", "Office, 5th floor", "Café de Flore",
                                              "Gym"};
        for (const char* title : kPlaces)
            Places.emplace_back(Builder->Insert("Location", {{"title", title}, {"latitude", 52}, {"longitude", 13}}),
                                title);
    }

    void InsertGroup(int n, CRng& rng) override
    {
        const std::string summary = Token(n) + " " + Words(rng, static_cast<size_t>(rng.Range(2, 60)));
        const std::string description = rng.Chance(0.6) ? Words(rng, TextLength(rng, 200)) : "";
        const auto& list = Lists[static_cast<size_t>(rng.Range(0, static_cast<int64_t>(Lists.size()) - 1))];
        // Items reach from 2014 to years ahead, most on a fraction of a second; a few events lie
        // before 2001, back to 1901 (birthdays and anniversaries entered with their year).
        int64_t seconds = DateOf(n, rng) + (rng.Chance(0.2) ? rng.Range(1, 40) * 31536000LL : 0);
        if (!Reminders && rng.Chance(0.03)) seconds = -rng.Range(1, 100) * 31536000LL + rng.Range(0, 86399);
        const double start = rng.Chance(0.8) ? seconds + 0.25 : static_cast<double>(seconds);
        DbRow row = {{"summary", summary},
                     {"description", description.empty() ? DbValue() : DbValue(description)},
                     {"all_day", 0},
                     {"calendar_id", list.first},
                     {"entity_type", Reminders ? 3 : 2},
                     {"last_modified", static_cast<double>(DateOf(n, rng))},
                     {"creation_date", static_cast<double>(DateOf(n, rng))},
                     {"UUID", Uuid(rng)},
                     {"unique_identifier", Uuid(rng)}};
        STruthItem& item = AddItem(std::to_string(n), n);
        if (Reminders) {
            const bool dated = rng.Chance(0.7);
            const bool done = rng.Chance(0.3);
            const int priority = static_cast<int>(rng.Pick({0, 0, 1, 5, 9}));
            row.push_back({"start_date", dated ? DbValue(start) : DbValue()});
            row.push_back({"completion_date", done ? DbValue(start + 3600) : DbValue()});
            row.push_back({"priority", priority});
            item.Expected = {Text("Title", summary),        Text("Notes", description),
                             Text("ListName", list.second), Int("Priority", priority),
                             Int("Completed", done),        Int("Date", dated ? seconds + kEpoch2001 : 0)};
        } else {
            const bool placed = rng.Chance(0.4);
            const auto& place = Places[static_cast<size_t>(rng.Range(0, static_cast<int64_t>(Places.size()) - 1))];
            const int64_t length = rng.Pick({900, 1800, 3600, 7200, 86400});
            row.push_back({"location_id", placed ? DbValue(static_cast<long long>(place.first)) : DbValue()});
            row.push_back({"start_date", start});
            row.push_back({"start_tz", "Asia/Shanghai"});
            row.push_back({"end_date", start + static_cast<double>(length)});
            row.push_back({"priority", 0});
            item.Expected = {Text("Title", summary), Text("Content", description),
                             Text("Location", placed ? place.second : ""), Int("StartTime", seconds + kEpoch2001),
                             Int("EndTime", seconds + length + kEpoch2001)};
        }
        item.Rows = {{"CalendarItem", Builder->Insert("CalendarItem", row)}};
    }

    // A renamed event or reminder.
    bool UpdateGroup(int group, CRng& rng) override
    {
        return UpdateText(group, "CalendarItem", "summary", "Title",
                          Token(group) + " " + Words(rng, static_cast<size_t>(rng.Range(2, 60))));
    }

    std::string KeyOf(const SDumpRecord& r) const override { return TokenKey(r, "Title"); }

private:
    bool Reminders;
    std::vector<std::pair<int64_t, std::string>> Lists, Places;  // ROWID, title
};

// ---- WeChat ----------------------------------------------------------------------------------

// The benchmark's WeChat account with its settings file and databases; its device folder.
std::string AddWxAccount(BackupBuilder& backup, const std::string& messageDb, const std::string& searchDb,
                         const std::vector<std::string>& moreMessageDbs = {})
{
    wxchat::SAccountFiles files;
    files.WxId = "wxid_owner0bench";
    files.Folder = MD5Hex(files.WxId);
    files.Name = "Owner";
    files.MessageDb = messageDb;
    files.SearchDb = searchDb;
    files.MoreMessageDbs = moreMessageDbs;
    return wxchat::AddAccount(backup, files);
}

// ---- WeChat chats ----------------------------------------------------------------------------

// One account: "MM.sqlite" with a Chat_ table per partner, and the search index "fts_message.db"
// that keeps every text again. A message is one item; its text carries the token. Whether the
// account sent it is not compared: a text recovered from the search index does not say.
// Spread: as current versions of the messenger keep them, every partner has a Chat_ table in
// "MM.sqlite" and in "message_1.sqlite" beside it, each message in one of the two (no search
// index): every conversation must come back as one, from both files.
class CWxChatsDb : public CCategoryDb {
public:
    explicit CWxChatsDb(bool spread = false) : Spread(spread) {}

    void Create(const std::string& path, CRng& rng) override
    {
        Open(wxchat::CreateMessageDb(path));
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        if (Spread) OpenSecond(wxchat::CreateMoreMessageDb((folder / "message_1.sqlite").string()));
        else OpenSecond(wxchat::CreateSearchDb((folder / "fts_message.db").string()));
        for (int i = 0; i < 30; ++i) {
            std::string user = "wxid_";
            for (int64_t k = rng.Range(8, 14); k > 0; --k)
                user += "abcdefghijklmnopqrstuvwxyz0123456789"[rng.Range(0, 35)];
            const std::string table = wxchat::AddChatTable(*Builder, user);
            if (Spread) wxchat::AddChatTable(*Second, user);
            Partners.push_back({user, table, Spread ? 0 : wxchat::InsertSearchUser(*Second, user)});
        }
    }

    void InsertGroup(int n, CRng& rng) override
    {
        const SPartner& p = Partners[static_cast<size_t>(rng.Range(0, static_cast<int64_t>(Partners.size()) - 1))];
        const std::string text = Token(n) + " " + Words(rng, TextLength(rng));
        const int64_t time = DateOf(n, rng) + kEpoch2001;
        wxchat::SMessage m;
        m.CreateTime = time;
        m.Message = text;
        m.Des = rng.Chance(0.45) ? 0 : 1;
        m.Status = m.Des ? 4 : 2;
        STruthItem& item = AddItem(std::to_string(n), n);
        item.Expected = {Text("Content", text), Int("CreateTime", time), Text("UserName", p.UserName, true)};
        if (Spread) {
            const int db = rng.Chance(0.5) ? 1 : 0;
            const int64_t local = wxchat::InsertMessage(db ? *Second : *Builder, p.Table, m);
            item.Rows = {{p.Table, local, db}};
            Messages[n] = {&p, local, 0, db};
            return;
        }
        const int64_t local = wxchat::InsertMessage(*Builder, p.Table, m);
        const int64_t doc = wxchat::InsertSearchText(*Second, p.SearchId, local, time, text);
        item.Rows = {{p.Table, local, 0},
                     {"fts_message_table_" + std::to_string(p.SearchId % 10) + "_content", doc, 1}};
        Messages[n] = {&p, local, doc, 0};
    }

    void DeleteGroup(int group) override
    {
        const SMessageRef& m = Messages.at(group);
        (m.Db ? *Second : *Builder).Delete(m.Partner->Table, "MesLocalID = ?", {static_cast<long long>(m.Local)});
        if (!Spread) wxchat::DeleteSearchText(*Second, m.Partner->SearchId, m.Doc);
    }

    // Every fourth conversation deleted, as the app deletes one: its tables dropped, its texts
    // taken out of the search index.
    std::vector<int> DropTables(CRng&) override
    {
        std::vector<int> groups;
        for (size_t i = 1; i < Partners.size(); i += 4) {
            Builder->Exec("DROP TABLE " + Partners[i].Table);
            if (Spread) Second->Exec("DROP TABLE " + Partners[i].Table);
            for (const auto& [group, m] : Messages) {
                if (m.Partner != &Partners[i]) continue;
                if (!Spread) wxchat::DeleteSearchText(*Second, m.Partner->SearchId, m.Doc);
                groups.push_back(group);
            }
        }
        return groups;
    }

    bool AddToBackup(BackupBuilder& backup, const SCategoryBenchSetup&) override
    {
        if (Spread) return !AddWxAccount(backup, Builder->Path(), "", {Second->Path()}).empty();
        return !AddWxAccount(backup, Builder->Path(), Second->Path()).empty();
    }

    std::string KeyOf(const SDumpRecord& r) const override { return TokenKey(r, "Content"); }

private:
    struct SPartner {
        std::string UserName, Table;
        int64_t SearchId = 0;
    };
    struct SMessageRef {
        const SPartner* Partner = nullptr;
        int64_t Local = 0, Doc = 0;
        int Db = 0;  // spread: 0 "MM.sqlite", 1 "message_1.sqlite"
    };
    const bool Spread;
    std::vector<SPartner> Partners;
    std::map<int, SMessageRef> Messages;  // group -> its rows
};

// ---- WeChat contacts -------------------------------------------------------------------------

// One account: "WCDB_Contact.sqlite" with a "Friend" row per contact (its texts in the serialized
// columns), and the account's "MM.sqlite" (its tables empty). A contact is one item, named by its
// user name; friends and official accounts.
class CWxContactsDb : public CCategoryDb {
public:
    void Create(const std::string& path, CRng&) override
    {
        Open(DbBuilder::FromSql(path, wx::ContactDbSchema(wx::WxLayout::App)));
        OpenSecond(DbBuilder::FromSql((std::filesystem::path(path).parent_path() / "MM.sqlite").string(),
                                      wx::MMDbSchema(wx::WxLayout::App)));
    }

    void InsertGroup(int n, CRng& rng) override
    {
        static const char* const kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::string number;  // n in base 36 keeps every user name unique
        for (int v = n; v > 0 || number.empty(); v /= 36) number.insert(number.begin(), kAlphabet[v % 36]);
        const int64_t kind = rng.Range(0, 99);
        const bool official = kind < 7;
        std::string user = official ? "gh_" : kind < 12 ? "zhang_" : "wxid_";
        for (int64_t k = rng.Range(official ? 8 : 4, 9); k > 0; --k)
            user += kAlphabet[rng.Range(official ? 26 : 0, 35)];
        user += number;
        static const char* const kNames[] = {"小王", "Lily", "张伟",     "老李", "Mike",
                                             "王芳", "José", "美食推荐", "阿强"};
        const std::string nick = std::string(rng.Pick(kNames)) + Token(n);
        const std::string alias = rng.Chance(0.5) ? "id" + number + "x" : "";
        const std::string remark = rng.Chance(0.3) ? Words(rng, static_cast<size_t>(rng.Range(2, 20))) : "";
        const std::string head = "http://wx.qlogo.cn/mmhead/ver_1/" + number +
                                 std::string(static_cast<size_t>(rng.Range(40, 90)), 'Q') + "/132";
        const bool placed = rng.Chance(0.6);
        const std::string sign = rng.Chance(0.4) ? Words(rng, static_cast<size_t>(rng.Range(5, 60))) : "";
        std::vector<std::string> phones;
        if (!official && rng.Chance(0.3))
            phones.push_back("1" + std::to_string(3800000000LL + n * 7 + rng.Range(0, 6)));
        static const int kTypes[] = {3, 3, 3, 1, 7, 2051, 65539};
        const int type = official ? 3 : rng.Pick(kTypes);
        wx::ContactRow row;
        row.UserName = user;
        row.Type = type;
        row.Remark = wx::RemarkBlob(nick, alias, remark);
        row.HeadImage = wx::HeadImageBlob(head);
        row.Profile = wx::ProfileBlob(placed ? "CN" : "", placed ? "Guangdong" : "", placed ? "Shenzhen" : "", sign);
        if (!phones.empty()) row.Social = wx::SocialBlob(phones);
        const int64_t rowid = wx::InsertContact(*Builder, row);
        STruthItem& item = AddItem(user, n);
        item.Rows = {{"Friend", rowid}};
        item.Expected = {Text("NickName", nick),
                         Text("Alias", alias),
                         Text("Remark", remark),
                         Text("HeadImgUrl", head),
                         Text("Region", placed ? "CN/Guangdong/Shenzhen" : ""),
                         Text("Sign", sign),
                         Text("Phones", phones.empty() ? "" : phones[0]),
                         Int("Type", official ? WXCONTACT_OFFICIAL : WXCONTACT_FRIEND)};
        // A text left empty (where a carved row's bytes were another row's) shows no wrong value:
        // the contact is shown in part.
        for (SExpected& e : item.Expected) e.EmptyPartial = e.IsText;
    }

    bool AddToBackup(BackupBuilder& backup, const SCategoryBenchSetup&) override
    {
        const std::string root = AddWxAccount(backup, Second->Path(), "");
        return !root.empty() && !backup.AddDeviceFileFrom(root + "/DB/WCDB_Contact.sqlite", Builder->Path()).empty();
    }

    std::string KeyOf(const SDumpRecord& r) const override { return r.TextOf("UserName"); }
};

template <typename T, typename... A>
std::function<std::unique_ptr<CCategoryDb>()> Make(A... args)
{
    return [=] { return std::unique_ptr<CCategoryDb>(new T(args...)); };
}

}  // namespace

const std::vector<SCategoryBenchSetup>& RecoveryCategories()
{
    static const std::vector<SCategoryBenchSetup> categories = {
        {"bookmarks", SCANTYPE_SAFARI, 14, "/var/mobile/Library/Safari/Bookmarks.db", Make<CBookmarksDb>()},
        {"calendar", SCANTYPE_CALENDAR, 14, "/var/mobile/Library/Calendar/Calendar.sqlitedb", Make<CCalendarDb>(false)},
        {"reminders", SCANTYPE_REMINDER, 14, "/var/mobile/Library/Calendar/Calendar.sqlitedb", Make<CCalendarDb>(true)},
        {"notes-store", SCANTYPE_NOTE, 14, "/var/mobile/Applications/group.com.apple.notes/NoteStore.sqlite",
         Make<CNotesDb>(true)},
        {"notes-old", SCANTYPE_NOTE, 8, "/var/mobile/Library/Notes/notes.sqlite", Make<CNotesDb>(false)},
        {"contacts-ios9", SCANTYPE_CONTACT, 9, "/var/mobile/Library/AddressBook/AddressBook.sqlitedb",
         Make<CAddressBookDb>("AddressBook-ios9.sql")},
        {"contacts-ios15", SCANTYPE_CONTACT, 15, "/var/mobile/Library/AddressBook/AddressBook.sqlitedb",
         Make<CAddressBookDb>("AddressBook-ios15.sql")},
        {"calls-store", SCANTYPE_CALL, 14, "/var/mobile/Library/CallHistoryDB/CallHistory.storedata",
         Make<CCallStoreDb>()},
        {"calls-old", SCANTYPE_CALL, 8, "/var/wireless/Library/CallHistory/call_history.db", Make<COldCallDb>()},
        {"sms-seconds", SCANTYPE_SMS, 11, "/var/mobile/Library/SMS/sms.db", Make<CSmsDb>("sms-ios11.sql", false)},
        {"sms-nanoseconds", SCANTYPE_SMS, 14, "/var/mobile/Library/SMS/sms.db", Make<CSmsDb>("sms-ios13.sql", true)},
        {"sms-ios16", SCANTYPE_SMS, 16, "/var/mobile/Library/SMS/sms.db", Make<CSmsDb>("sms-ios13.sql", true, true)},
        {"sms-old", SCANTYPE_SMS, 5, "/var/mobile/Library/SMS/sms.db", Make<COldSmsDb>()},
        {"sms-chats", SCANTYPE_SMS, 14, "/var/mobile/Library/SMS/sms.db", Make<CSmsChatsDb>(), false, true},
        // The account's folder comes between "Documents/" and "DB/" (AddToBackup of the class).
        {"wx-contacts", SCANTYPE_WXCONTACT, 14,
         "/var/mobile/Applications/com.tencent.xin/Documents/DB/WCDB_Contact.sqlite", Make<CWxContactsDb>()},
        // The account's folder comes between "Documents/" and "DB/" (CWxChatsDb::AddToBackup).
        {"wx-chats", SCANTYPE_WXCHAT, 14, "/var/mobile/Applications/com.tencent.xin/Documents/DB/MM.sqlite",
         Make<CWxChatsDb>(), true},
        {"wx-chats-spread", SCANTYPE_WXCHAT, 14, "/var/mobile/Applications/com.tencent.xin/Documents/DB/MM.sqlite",
         Make<CWxChatsDb>(true), true},
    };
    return categories;
}

}  // namespace recbench
