// The chat parser over one account: live conversations of every kind, senders, order, deleted
// messages, dropped conversations, the search index, placeholders and failures.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "WxChatTestEnv.h"

using namespace wxtest;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;
using wxchat::SMessage;

namespace {

std::string Hex(const std::string& userName) { return MD5Hex(userName); }

std::string Text(bool deleted, bool sent, int64_t time, const std::string& what)
{
    return std::string(deleted ? "D" : "L") + (sent ? ">" : "<") + "@" + std::to_string(time) + " " + what;
}
std::string Live(int64_t time, const std::string& what, bool sent = false) { return Text(false, sent, time, what); }
std::string Gone(int64_t time, const std::string& what, bool sent = false) { return Text(true, sent, time, what); }

// A conversation of live messages behind the tables made before it, enough pages for the file to
// be carved on several threads (the tables before it lie in its first run of pages).
void AddFillerConversation(ChatEnv& env, DbBuilder& mm)
{
    env.AddContact(0, "wxid_filler1", "Filler");
    const std::string t = wxchat::AddChatTable(mm, "wxid_filler1");
    mm.Exec("BEGIN");
    for (int i = 0; i < 400; ++i)
        wxchat::InsertMessage(mm, t, {.CreateTime = kT0 + 100 + i, .Message = std::string(400, 'f')});
    mm.Exec("COMMIT");
}

}  // namespace

// ---- live conversations --------------------------------------------------------------------

TEST(WxChatParser, LiveConversationsCarryEveryKindInCreationOrder)
{
    ChatEnv env;
    env.AddAccount(0, "wxid_me0001", "Me", false);
    env.AddContact(0, "wxid_bob001", "Bob", "Bobby");
    SWxContact* room = env.AddContact(0, "12345678@chatroom", "Family", "", WXCONTACT_CHATROOM);
    env.AddContact(0, "wxid_carol1", "Carol");
    auto* dave = new SWxContact();  // a member known only from the room's member list
    dave->UserName = "wxid_dave01";
    dave->NickName = "Dave";
    dave->HeadImgUrl = "http://wx.qlogo.cn/dave";
    room->Members.AddTail(dave);
    const std::string bob = Hex("wxid_bob001");
    {
        DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(0));
        const std::string b = wxchat::AddChatTable(mm, "wxid_bob001");
        const std::string f = wxchat::AddChatTable(mm, "12345678@chatroom");
        // Written out of time order; two messages share a second.
        wxchat::InsertMessage(mm, b,
                              {.MesLocalID = 20, .CreateTime = kT0 + 30, .Message = "second of the same second"});
        wxchat::InsertMessage(mm, b, {.CreateTime = kT0 + 10, .Message = "hello bob", .Des = 0});
        wxchat::InsertMessage(mm, b,
                              {.MesLocalID = 12, .CreateTime = kT0 + 20, .Message = wxchat::PictureXml(), .Type = 3});
        wxchat::InsertMessage(mm, b, {.MesLocalID = 19, .CreateTime = kT0 + 30, .Message = "first of the same second"});
        wxchat::InsertMessage(mm, b, {.CreateTime = kT0 + 40, .Message = wxchat::VoiceXml(), .Type = 34});
        wxchat::InsertMessage(mm, b, {.CreateTime = kT0 + 50, .Message = wxchat::VideoXml(), .Type = 43});
        wxchat::InsertMessage(mm, b, {.CreateTime = kT0 + 55, .Message = wxchat::VideoXml(), .Type = 62});
        wxchat::InsertMessage(
            mm, b,
            {.CreateTime = kT0 + 60, .Message = wxchat::CardXml("wxid_c", "cathy", "Cathy", "http://h"), .Type = 42});
        wxchat::InsertMessage(
            mm, b, {.CreateTime = kT0 + 61, .Message = wxchat::CardXml("", "", "Nobody", "http://h"), .Type = 42});
        wxchat::InsertMessage(mm, b, {.CreateTime = kT0 + 70, .Message = wxchat::EmoticonXml(), .Type = 47});
        wxchat::InsertMessage(mm, b, {.CreateTime = kT0 + 80, .Message = wxchat::LocationXml("West Lake"), .Type = 48});
        wxchat::InsertMessage(
            mm, b,
            {.CreateTime = kT0 + 90, .Message = wxchat::LinkXml("News", "https://n.example/", "d", "t"), .Type = 49});
        wxchat::InsertMessage(mm, b,
                              {.CreateTime = kT0 + 100, .Message = wxchat::CallXml("05", true), .Type = 50, .Des = 0});
        wxchat::InsertMessage(mm, b, {.CreateTime = kT0 + 110, .Message = wxchat::RedPacketXml(), .Type = 49});
        wxchat::InsertMessage(mm, b, {.CreateTime = kT0 + 120, .Message = "You recalled a message", .Type = 10000});
        wxchat::InsertMessage(mm, b, {.CreateTime = kT0 + 5, .Message = "an unknown kind", .Type = 10002});
        // Rows that are not read: no text, a text in a number column.
        mm.Run("INSERT INTO \"" + b + "\"(MesSvrID, CreateTime, Message, Type, Des) VALUES(?1, ?2, NULL, 1, 1)",
               {wxchat::ServerId(900), kT0 + 1});
        mm.Run("INSERT INTO \"" + b + "\"(MesSvrID, CreateTime, Message, Type, Des) VALUES(?1, ?2, 'odd', 'one', 1)",
               {wxchat::ServerId(901), kT0 + 2});

        wxchat::InsertMessage(mm, f, {.CreateTime = kT0 + 1, .Message = wxchat::GroupText("wxid_carol1", "hi all")});
        wxchat::InsertMessage(mm, f, {.CreateTime = kT0 + 2, .Message = wxchat::GroupText("wxid_dave01", "hey")});
        wxchat::InsertMessage(mm, f,
                              {.CreateTime = kT0 + 3, .Message = wxchat::GroupText("wxid_zed001", "who is here")});
        wxchat::InsertMessage(mm, f, {.CreateTime = kT0 + 4, .Message = "me too", .Des = 0});
        mm.Close();
    }
    std::unique_ptr<CWxSMS> parser;
    EXPECT_TRUE(env.Parse(0, &parser));
    EXPECT_THAT(env.Conversations(), ElementsAre("Bob|L", "Family|L"));
    EXPECT_THAT(env.Messages("Bob"),
                ElementsAre(Live(kT0 + 10, "hello bob", true), Live(kT0 + 20, "Img/" + bob + "/12"),
                            Live(kT0 + 30, "first of the same second"), Live(kT0 + 30, "second of the same second"),
                            Live(kT0 + 40, "Audio/" + bob + "/22"), Live(kT0 + 50, "Video/" + bob + "/23"),
                            Live(kT0 + 55, "Video/" + bob + "/24"), Live(kT0 + 60, "card:cathy"),
                            Live(kT0 + 70, "[表情]"), Live(kT0 + 80, "location:West Lake"), Live(kT0 + 90, "link:News"),
                            Live(kT0 + 100, "call:5", true), Live(kT0 + 110, "red packet")));

    const SWxChatFriend* b = env.Conversation("Bob");
    ASSERT_NE(b, nullptr);
    const SWxChatSMS* sent = b->Messages.GetHead();
    EXPECT_EQ(sent->SenderWxId(), "wxid_me0001");
    EXPECT_EQ(sent->SenderName(), "Me");
    EXPECT_EQ(sent->SenderHeadImgUrl(), "http://wx.qlogo.cn/mmhead/wxid_me0001/132");
    EXPECT_EQ(sent->MesLocalID, 21);
    EXPECT_EQ(sent->AccountIndex, 0);
    const SWxChatSMS* picture = sent->Next;
    EXPECT_EQ(picture->SenderWxId(), "wxid_bob001");
    EXPECT_EQ(picture->SenderName(), "Bobby");  // the remark before the nickname
    EXPECT_EQ(picture->MesLocalID, 12);
    EXPECT_EQ(picture->Sender, sent->Next->Next->Sender);  // one record for Bob's messages
    for (const SWxChatSMS* m = b->Messages.GetHead(); m; m = m->Next) {
        if (m->Type == WXMSG_LINK) {
            EXPECT_EQ(m->Details().Url, "https://n.example/");
            EXPECT_EQ(m->Details().UrlDes, "d");
            EXPECT_EQ(m->Details().UrlImage, "t");
        }
        if (m->Type == WXMSG_CALL) {
            EXPECT_TRUE(m->Details().IsVoice);
        }
        if (m->Type == WXMSG_CARD) {
            EXPECT_EQ(m->Details().CardNickName, "Cathy");
            EXPECT_EQ(m->Details().CardHeadImgUrl, "http://h/132");
        }
        if (m->Type == WXMSG_RED_PACKET) {
            EXPECT_EQ(m->Details().Url, "");
        }
    }

    const SWxChatFriend* family = env.Conversation("Family");
    ASSERT_NE(family, nullptr);
    std::vector<std::string> senders;
    for (const SWxChatSMS* m = family->Messages.GetHead(); m; m = m->Next)
        senders.push_back(m->SenderWxId() + "|" + m->SenderName() + "|" + m->SenderHeadImgUrl() + "|" + m->Content);
    EXPECT_THAT(senders, ElementsAre("wxid_carol1|Carol|http://wx.qlogo.cn/mmhead/wxid_carol1/132|hi all",
                                     "wxid_dave01|Dave|http://wx.qlogo.cn/dave|hey", "wxid_zed001|||who is here",
                                     "wxid_me0001|Me|http://wx.qlogo.cn/mmhead/wxid_me0001/132|me too"));
    // Every live row was read by SQL; none comes back as a deleted message.
    EXPECT_EQ(WxPlaceholderContacts(*env.Engine).Count, 0);
}

TEST(WxChatParser, ASenderRecordIsSharedOnlyWhileEveryFieldIsTheSame)
{
    CWxSMS::SSenders senders;
    const int bob = 0, carol = 0;  // two contacts (their addresses)
    // Each asks for a record; shares: the earlier row whose record it must be given, -1 a new one.
    struct SAsk {
        const void* Source;
        std::string WxId, Name, HeadImgUrl;
        int Shares;
    };
    const std::vector<SAsk> asks = {
        {&bob, "wxid_bob001", "Bob", "http://h/bob", -1},
        {&bob, "wxid_bob001", "Bob", "http://h/bob", 0},
        {&bob, "wxid_bob001", "Bobby", "http://h/bob", -1},  // renamed: earlier messages keep "Bob"
        {&bob, "wxid_bob001", "Bobby", "http://h/bob2", -1},
        {&bob, "wxid_BOB001", "Bobby", "http://h/bob2", -1},
        {&carol, "wxid_carol1", "Carol", "", -1},
        {&bob, "wxid_BOB001", "Bobby", "http://h/bob2", 4},  // another contact between: still its own
        {nullptr, "wxid_zed001", "", "", -1},                // known by user name only
        {&carol, "wxid_zed001", "", "", 7},                  // by name only, whatever it comes from
        {&carol, "wxid_carol1", "Carol", "", 5},
        {nullptr, "wxid_yan002", "", "", -1},
        {nullptr, "wxid_zed001", "", "", 7},
    };
    std::vector<std::shared_ptr<const SWxSender>> got;
    for (const SAsk& a : asks) {
        got.push_back(senders.Of(a.Source, a.WxId, a.Name, a.HeadImgUrl));
        const size_t i = got.size() - 1;
        ASSERT_NE(got[i], nullptr) << i;
        if (a.Shares >= 0) {
            EXPECT_EQ(got[i], got[a.Shares]) << i;
        }
        for (size_t j = 0; j < i && a.Shares < 0; ++j) EXPECT_NE(got[i], got[j]) << i << " shares " << j;
    }
    // A record once given is never changed.
    for (size_t i = 0; i < asks.size(); ++i) {
        EXPECT_EQ(got[i]->WxId, asks[i].WxId) << i;
        EXPECT_EQ(got[i]->Name, asks[i].Name) << i;
        EXPECT_EQ(got[i]->HeadImgUrl, asks[i].HeadImgUrl) << i;
    }
    EXPECT_EQ(senders.Of(&bob, "", "", ""), nullptr);
}

TEST(WxChatParser, PartnersMissingFromTheContactsGetNumberedPlaceholders)
{
    ChatEnv env;
    env.AddAccount(3, "wxid_me0003", "Me", false);
    env.AddContact(3, "wxid_bob001", "Bob");
    env.AddContact(0, "wxid_stranger", "Known to another account only");
    {
        DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(3));
        const std::string s1 = wxchat::AddChatTable(mm, "wxid_stranger");
        const std::string s2 = wxchat::AddChatTable(mm, "wxid_other22");
        wxchat::InsertMessage(mm, s1,
                              {.CreateTime = kT0 + 1, .Message = wxchat::GroupText("wxid_bob001", "forwarded")});
        wxchat::InsertMessage(mm, s1,
                              {.CreateTime = kT0 + 2, .Message = wxchat::GroupText("wxid_nobody9", "kept whole")});
        wxchat::InsertMessage(mm, s1, {.CreateTime = kT0 + 3, .Message = "plain words"});
        wxchat::InsertMessage(mm, s2,
                              {.MesLocalID = 7, .CreateTime = kT0 + 4, .Message = wxchat::PictureXml(), .Type = 3});
        mm.Close();
    }
    EXPECT_TRUE(env.Parse(3));
    EXPECT_THAT(env.Conversations(), ElementsAre("未知0|L", "未知1|L"));
    const SWxChatFriend* first = env.Conversation("未知0");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Contact->Type, WXCONTACT_PLACEHOLDER);
    EXPECT_EQ(first->Contact->AccountIndex, 3);
    EXPECT_TRUE(first->Contact->Deleted);
    std::vector<std::string> got;
    for (const SWxChatSMS* m = first->Messages.GetHead(); m; m = m->Next)
        got.push_back(m->SenderWxId() + "|" + m->SenderName() + "|" + m->Content);
    // A prefix that names a contact is the sender; one that names nobody stays in the text.
    EXPECT_THAT(got, ElementsAre("wxid_bob001|Bob|forwarded", "||wxid_nobody9:\nkept whole", "||plain words"));
    // The attachment folder of an unmatched table is the digest in its name.
    EXPECT_THAT(env.Messages("未知1"), ElementsAre(Live(kT0 + 4, "Img/" + Hex("wxid_other22") + "/7")));
    EXPECT_EQ(WxPlaceholderContacts(*env.Engine).Count, 2);
}

// ---- deleted messages ----------------------------------------------------------------------

TEST(WxChatParser, DeletedMessagesComeBackInTheirPlaces)
{
    ChatEnv env;
    env.AddAccount(0, "wxid_me0001", "Me", false);
    env.AddContact(0, "wxid_bob001", "Bob");
    std::vector<std::string> expected;
    {
        DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(0));
        const std::string b = wxchat::AddChatTable(mm, "wxid_bob001");
        std::vector<int64_t> gone;
        for (int i = 0; i < 40; ++i) {
            const bool sent = i % 3 == 0;
            const bool deleted = i % 7 == 3;
            const std::string text = "message number " + std::to_string(i) + (deleted ? " (deleted)" : "");
            const int64_t id =
                wxchat::InsertMessage(mm, b, {.CreateTime = kT0 + 60 * i, .Message = text, .Des = sent ? 0 : 1});
            if (deleted) gone.push_back(id);
            expected.push_back(Text(deleted, sent, kT0 + 60 * i, text));
        }
        const int64_t picture =
            wxchat::InsertMessage(mm, b, {.CreateTime = kT0 + 5000, .Message = wxchat::PictureXml(), .Type = 3});
        gone.push_back(picture);  // a deleted picture's file is gone: it is not shown
        for (int64_t id : gone) mm.Delete(b, "MesLocalID=?", {id});
        mm.Close();
    }
    std::unique_ptr<CWxSMS> parser;
    EXPECT_TRUE(env.Parse(0, &parser));
    EXPECT_THAT(env.Conversations(), ElementsAre("Bob|D"));
    EXPECT_EQ(env.Messages("Bob"), expected);
    // Live rows the carver found again on the table's pages were recognised, not repeated.
    int deleted = 0;
    for (const SWxChatRow* r = parser->ChatRows.GetHead(); r; r = r->Next) deleted += r->Deleted;
    EXPECT_EQ(deleted, 7);  // six texts and the picture
}

// A deleted message the carver reads whole but the parser does not take is told to the pass's
// listener with the parser's reason, at the row's place: here a copy of a live message (its server
// id and time written again, longer, after the delete), while a deleted one of its own comes back.
TEST(WxChatParser, ADroppedCarvedMessageIsToldWithItsReason)
{
    struct Heard : ICarveReporter {
        std::vector<SCarveRefusal> Drops;
        void Report(const SCarveDecision& d) override
        {
            std::printf("D %llu %u %s %s\n", (unsigned long long)d.Page, d.Offset, CarveDecisionName(d.Decision),
                        d.Reason);
        }
        void BeginPass(const std::string& t) override { std::printf("P %s\n", t.c_str()); }
        void Refused(const SCarveRefusal& r) override
        {
            if (IsParserDrop(r.Why)) Drops.push_back(r);
        }
    } heard;
    ChatEnv env;
    env.AddAccount(0, "wxid_me0001", "Me", false);
    env.AddContact(0, "wxid_bob001", "Bob");
    {
        DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(0));
        const std::string b = wxchat::AddChatTable(mm, "wxid_bob001");
        wxchat::InsertMessage(mm, b, {.CreateTime = kT0, .Message = "kept message"});
        const int64_t twin = wxchat::InsertMessage(
            mm, b, {.MesSvrID = (int64_t{1} << 60) + 777, .CreateTime = kT0 + 60, .Message = "twin"});
        wxchat::InsertMessage(mm, b, {.CreateTime = kT0 + 90, .Message = "kept between"});
        const int64_t gone = wxchat::InsertMessage(mm, b, {.CreateTime = kT0 + 120, .Message = "gone message"});
        wxchat::InsertMessage(mm, b, {.CreateTime = kT0 + 180, .Message = "kept again"});
        mm.Delete(b, "MesLocalID=?", {twin});
        mm.Delete(b, "MesLocalID=?", {gone});
        // (Longer than either freed cell: written into neither.)
        wxchat::InsertMessage(mm, b,
                              {.MesSvrID = (int64_t{1} << 60) + 777,
                               .CreateTime = kT0 + 60,
                               .Message = "twin, again " + std::string(80, 'x')});
        mm.Close();
    }
    EXPECT_TRUE(env.Parse(0, nullptr, 1, &heard));
    ASSERT_EQ(heard.Drops.size(), 1u);
    EXPECT_EQ(heard.Drops[0].Why, ERefusal::LiveCopy);
    EXPECT_NE(heard.Drops[0].Candidate, SCarveRefusal::kNoOffset);
    EXPECT_THAT(env.Messages("Bob"), Contains(HasSubstr("gone message")));
}

TEST(WxChatParser, AConversationSqlRefusesComesBackFromItsCells)
{
    // Bob's tree has an interior cell that points past its page: SQL refuses the table, so its live
    // rows are read from its cells (and its deleted ones carved) while Carol's are read by SQL. The
    // same messages come back on any number of threads, with the progress of every step in order.
    std::vector<std::string> bob, carol;
    std::vector<std::string> first;
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        ChatEnv env;
        env.AddAccount(0, "wxid_me0001", "Me", false);
        env.AddContact(0, "wxid_bob001", "Bob");
        env.AddContact(0, "wxid_carol01", "Carol");
        const std::string path = env.MessageDbPath(0);
        uint32_t root = 0;
        {
            DbBuilder mm = wxchat::CreateMessageDb(path);
            const std::string b = wxchat::AddChatTable(mm, "wxid_bob001");
            const std::string c = wxchat::AddChatTable(mm, "wxid_carol01");
            bob.clear();
            carol.clear();
            std::vector<std::pair<std::string, int64_t>> gone;
            for (int i = 0; i < 160; ++i) {
                const bool toBob = i % 4 != 0;
                const bool deleted = i % 6 == 1;
                const int64_t time = kT0 + 60 * i;
                const std::string text =
                    "message " + std::to_string(i) + " " + std::string(60, static_cast<char>('a' + i % 26));
                const int64_t id = wxchat::InsertMessage(mm, toBob ? b : c, {.CreateTime = time, .Message = text});
                if (deleted) gone.emplace_back(toBob ? b : c, id);
                (toBob ? bob : carol).push_back(Text(deleted, false, time, text));
            }
            for (const auto& [table, id] : gone) mm.Delete(table, "MesLocalID=?", {id});
            root = mm.RootPage(b);
            mm.Close();
        }
        {
            const uint64_t at = dbfile::PageOffset(path, root);
            const auto page = dbfile::ReadPage(path, root);
            ASSERT_EQ(page[0], 5) << "Bob's table needs an interior root";
            const uint32_t cells = (uint32_t{page[3]} << 8) | page[4];
            const uint32_t pageSize = dbfile::PageSize(path);
            const uint32_t past = pageSize - 2;  // a child pointer there would run past the page
            const std::string count{static_cast<char>((cells + 1) >> 8), static_cast<char>((cells + 1) & 0xff)};
            const std::string pointer{static_cast<char>(past >> 8), static_cast<char>(past & 0xff)};
            dbfile::WriteBytes(path, at + 3, count);
            dbfile::WriteBytes(path, at + 12 + 2 * cells, pointer);
        }
        std::unique_ptr<CWxSMS> parser;
        EXPECT_TRUE(env.Parse(0, &parser, threads));
        EXPECT_EQ(env.Messages("Bob"), bob);
        EXPECT_EQ(env.Messages("Carol"), carol);
        EXPECT_THAT(env.Progress.Steps(), ElementsAre(2, 6, 9, 3, 4, 5));
        std::vector<std::string> rows;
        for (const SWxChatRow* r = parser->ChatRows.GetHead(); r; r = r->Next)
            rows.push_back(std::to_string(r->Deleted) + " " + std::string(r->TableName) + " " +
                           std::to_string(r->MesLocalID) + " " + r->Message);
        if (threads == 1) first = rows;
        else EXPECT_EQ(rows, first);
    }
}

TEST(WxChatParser, CarvedRowsMustLookLikeMessages)
{
    ChatEnv env;
    env.AddAccount(0, "wxid_me0001", "Me", false);
    env.AddContact(0, "wxid_bob001", "Bob");
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    {
        DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(0));
        const std::string b = wxchat::AddChatTable(mm, "wxid_bob001");
        wxchat::InsertMessage(mm, b, {.CreateTime = kT0, .Message = "stays"});
        struct SBad {
            int64_t Time;
            int64_t Svr;
            const char* Text;
            int Type;
            int Des;
        } rows[] = {
            {978278399, 0, "before 2001 in China", 1, 1},
            {now + 100000, 0, "in the future", 1, 1},
            {120, 0, "a 1-byte time", 1, 1},
            {kT0 + 1, 0, "a system message", 10000, 1},
            {kT0 + 2, 0, "des two", 1, 2},
            {kT0 + 3, 0, "", 1, 1},
            {kT0 + 4, 12345, "a small server id", 1, 1},
            {kT0 + 5, 0, "good and deleted", 1, 1},
            {int64_t{1} << 33, 0, "a time in 6 bytes beyond now", 1, 1},
        };
        // All written first, then deleted: a row written after a deletion would take the freed space.
        for (const SBad& r : rows)
            wxchat::InsertMessage(
                mm, b, {.MesSvrID = r.Svr, .CreateTime = r.Time, .Message = r.Text, .Type = r.Type, .Des = r.Des});
        mm.Delete(b, "MesLocalID > 1");
        mm.Close();
    }
    EXPECT_TRUE(env.Parse(0));
    EXPECT_THAT(env.Messages("Bob"), ElementsAre(Live(kT0, "stays"), Gone(kT0 + 5, "good and deleted")));
}

TEST(WxChatParser, ACarvedTextWhoseTypeLiesIsReadAsWhatItHolds)
{
    ChatEnv env;
    env.AddAccount(0, "wxid_me0001", "Me", false);
    env.AddContact(0, "wxid_bob001", "Bob");
    {
        DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(0));
        const std::string b = wxchat::AddChatTable(mm, "wxid_bob001");
        for (const auto& [time, text] : std::vector<std::pair<int64_t, std::string>>{
                 {kT0 + 1, wxchat::LinkXml("Shared page", "https://s.example/", "", "")},
                 {kT0 + 2, wxchat::CallXml("42", false)},
                 {kT0 + 3, wxchat::LocationXml("Harbour")},
                 {kT0 + 4, wxchat::CardXml("wxid_k", "kay", "Kay", "http://k")},
                 {kT0 + 5, wxchat::VoiceXml()},  // a voice message: deleted, so not shown
                 {kT0 + 6, "just words"}})
            wxchat::InsertMessage(mm, b, {.CreateTime = time, .Message = text, .Type = 1});
        mm.Delete(b, "1");
        mm.Close();
    }
    EXPECT_TRUE(env.Parse(0));
    EXPECT_THAT(env.Messages("Bob"),
                ElementsAre(Gone(kT0 + 1, "link:Shared page"), Gone(kT0 + 2, "call:42"),
                            Gone(kT0 + 3, "location:Harbour"), Gone(kT0 + 4, "card:kay"), Gone(kT0 + 6, "just words")));
}

// A free block's bytes read as serial types a byte askew can give MesLocalID (the rowid's alias,
// NULL in every record) a long blob: the columns behind it then land in the middle of the text,
// where bytes that happen to read as a server id and a time lead a piece of it. Here the block of
// a deleted message holds such a header over the message's own values; no message comes of it.
TEST(WxChatParser, ACarvedRowWhoseIdColumnReadsAsABlobIsNoMessage)
{
    ChatEnv env;
    env.AddAccount(0, "wxid_me0001", "Me", false);
    env.AddContact(0, "wxid_bob001", "Bob");
    const std::string path = env.MessageDbPath(0);
    const std::string prefix = "the message begins ";
    // Eight bytes for MesSvrID, four for a time in 2017 ("Xtim"), a text, a byte for Status.
    const std::string piece = "words from the middle";
    // (Long enough for a payload length of two bytes: the block's header takes no serial type.)
    const std::string text = prefix + "SVRBYTESXtim" + piece +
                             "! and runs on to its end, some hundred bytes later than where the piece ends";
    {
        DbBuilder mm = wxchat::CreateMessageDb(path);
        const std::string b = wxchat::AddChatTable(mm, "wxid_bob001");
        wxchat::InsertMessage(mm, b, {.MesSvrID = int64_t{1} << 60, .CreateTime = kT0 + 1, .Message = text});
        wxchat::InsertMessage(mm, b, {.CreateTime = kT0, .Message = "stays"});
        mm.Delete(b, "MesLocalID = 1");
        mm.Close();
    }
    // The deleted cell's serial types (TableVer 1, MesLocalID NULL, MesSvrID, CreateTime, the
    // text's two bytes, Status, ImgStatus, Type, Des) lie 22 bytes before its text.
    const int64_t at = dbfile::FindOffset(path, text);
    ASSERT_GT(at, 22);
    const uint64_t types = static_cast<uint64_t>(at) - 22;
    const Blob whole = dbfile::ReadFile(path);
    ASSERT_EQ(Blob(whole.begin() + static_cast<ptrdiff_t>(types), whole.begin() + static_cast<ptrdiff_t>(types) + 4),
              (Blob{9, 0, 6, 4}));
    // The same ten bytes read askew: TableVer a 1-byte integer, MesLocalID a blob up to the
    // bytes that read as a server id.
    const uint64_t blob = 7 + 4 + prefix.size();
    const uint64_t serial = 2 * blob + 12;
    dbfile::WriteBytes(path, types,
                       Blob{1, static_cast<uint8_t>(0x80 | (serial >> 7)), static_cast<uint8_t>(serial & 0x7f), 6, 4,
                            static_cast<uint8_t>(2 * piece.size() + 13), 1, 9, 9, 8});

    EXPECT_TRUE(env.Parse(0));
    EXPECT_THAT(env.Messages("Bob"), ElementsAre(Live(kT0, "stays")));
}

// ---- dropped conversations -----------------------------------------------------------------

TEST(WxChatParser, DroppedConversationsAreFoundThroughTheirStatements)
{
    ChatEnv env;
    env.AddAccount(0, "wxid_me0001", "Me", false);
    env.AddContact(0, "wxid_bob001", "Bob");
    env.AddContact(0, "wxid_erin01", "Erin");
    std::vector<std::string> erin, gone;
    {
        DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(0));
        const std::string b = wxchat::AddChatTable(mm, "wxid_bob001");
        wxchat::InsertMessage(mm, b, {.CreateTime = kT0, .Message = "bob stays"});
        // A long conversation (an interior root page) with a contact, and a short one with nobody known.
        const std::string e = wxchat::AddChatTable(mm, "wxid_erin01");
        for (int i = 0; i < 150; ++i) {
            const std::string text = "erin says " + std::to_string(i) + std::string(40, 'x');
            wxchat::InsertMessage(mm, e, {.CreateTime = kT0 + 100 + i, .Message = text, .Des = i % 2});
            erin.push_back(Text(true, i % 2 == 0, kT0 + 100 + i, text));
        }
        const std::string g = wxchat::AddChatTable(mm, "wxid_gone999");
        for (int i = 0; i < 3; ++i) {
            wxchat::InsertMessage(mm, g, {.CreateTime = kT0 + 10 + i, .Message = "gone " + std::to_string(i)});
            gone.push_back(Gone(kT0 + 10 + i, "gone " + std::to_string(i)));
        }
        ASSERT_GT(mm.PagesOf(e).size(), 3u);
        mm.Exec("DROP TABLE \"" + e + "\"; DROP TABLE \"" + g + "\";");
        mm.Close();
    }
    std::unique_ptr<CWxSMS> parser;
    EXPECT_TRUE(env.Parse(0, &parser));
    EXPECT_THAT(env.Conversations(), ElementsAre("Bob|L", "Erin|D", "未知0|D"));
    EXPECT_EQ(env.Messages("Erin"), erin);
    EXPECT_EQ(env.Messages("未知0"), gone);
    // The live table's own statement was found too and recognised; each dropped one is listed once.
    std::vector<std::string> names;
    for (const STableInfo* t = parser->ChatTables.GetHead(); t; t = t->Next) names.push_back(t->Name);
    EXPECT_THAT(names, testing::UnorderedElementsAre(wxchat::ChatTableName("wxid_bob001"),
                                                     wxchat::ChatTableName("wxid_erin01"),
                                                     wxchat::ChatTableName("wxid_gone999")));
}

TEST(WxChatParser, AnAccountWhoseConversationsWereAllDroppedIsReadFromTheStatements)
{
    ChatEnv env;
    env.AddAccount(0, "wxid_me0001", "Me", false);
    env.AddContact(0, "wxid_bob001", "Bob");
    {
        DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(0));
        const std::string b = wxchat::AddChatTable(mm, "wxid_bob001");
        wxchat::InsertMessage(mm, b, {.CreateTime = kT0, .Message = "all gone", .Des = 0});
        wxchat::InsertMessage(mm, b, {.CreateTime = kT0 + 1, .Message = "really", .Des = 1});
        mm.Exec("DROP TABLE \"" + b + "\"");
        mm.Close();
    }
    EXPECT_TRUE(env.Parse(0));
    EXPECT_THAT(env.Messages("Bob"), ElementsAre(Gone(kT0, "all gone", true), Gone(kT0 + 1, "really")));
}

TEST(WxChatParser, RowsOfFreedPagesGoToOneLabelledConversation)
{
    ChatEnv env;
    env.AddAccount(0, "wxid_me0001", "Me", false);
    env.AddContact(0, "wxid_bob001", "Bob");
    {
        DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(0));
        const std::string b = wxchat::AddChatTable(mm, "wxid_bob001");
        for (int i = 0; i < 200; ++i)
            wxchat::InsertMessage(
                mm, b, {.CreateTime = kT0 + i, .Message = "row " + std::to_string(i) + std::string(60, '.')});
        // Deleting most rows frees whole leaf pages: their rows lie on pages of no table.
        mm.Delete(b, "MesLocalID BETWEEN 20 AND 180");
        mm.Close();
    }
    std::unique_ptr<CWxSMS> parser;
    EXPECT_TRUE(env.Parse(0, &parser));
    const SWxChatFriend* unattributed = env.Conversation(std::string(CWxSMS::kUnattributedLabel));
    ASSERT_NE(unattributed, nullptr);
    EXPECT_EQ(unattributed->Contact->Remark, CWxSMS::kUnattributedLabel);
    EXPECT_TRUE(unattributed->Deleted);
    // The live rows stay in their conversation; each recovered row comes back once (the rows that
    // the deletion's page rebuilding wrote over are lost).
    std::set<int64_t> times;
    int count = 0, live = 0;
    for (const char* who : {"Bob", "未能归属会话的已恢复消息"}) {
        const SWxChatFriend* f = env.Conversation(who);
        ASSERT_NE(f, nullptr);
        for (const SWxChatSMS* m = f->Messages.GetHead(); m; m = m->Next) {
            times.insert(m->CreateTime);
            ++count;
            live += !m->Deleted;
            if (!m->Deleted) {
                EXPECT_EQ(f, env.Conversation("Bob"));
            }
        }
    }
    EXPECT_EQ(live, 39);
    EXPECT_EQ(static_cast<size_t>(count), times.size());
    EXPECT_GT(count, 39 + 100);
    EXPECT_GT(unattributed->Messages.Count, 50);
}

// ---- the search index ----------------------------------------------------------------------

TEST(WxChatParser, SearchIndexTextsAddOnlyWhatTheConversationsLack)
{
    ChatEnv env;
    env.AddAccount(0, "wxid_me0001", "Me");
    env.AddContact(0, "wxid_bob001", "Bob");
    env.AddContact(0, "wxid_frank1", "Frank");
    int64_t frankId = 0;
    {
        DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(0));
        const std::string b = wxchat::AddChatTable(mm, "wxid_bob001");
        const std::string s = wxchat::AddChatTable(mm, "wxid_stranger");
        wxchat::InsertMessage(mm, b, {.CreateTime = kT0 + 1, .Message = "see you at noon tomorrow"});
        wxchat::InsertMessage(mm, b, {.CreateTime = kT0 + 2, .Message = "spaces  \n differ"});
        wxchat::InsertMessage(mm, b, {.CreateTime = kT0 + 9, .Message = wxchat::RedPacketXml(), .Type = 49});
        const int64_t carved = wxchat::InsertMessage(mm, b, {.CreateTime = kT0 + 3, .Message = "carved twice"});
        mm.Delete(b, "MesLocalID=?", {carved});
        wxchat::InsertMessage(mm, s, {.CreateTime = kT0 + 20, .Message = "stranger's live words"});
        mm.Close();

        DbBuilder fts = wxchat::CreateSearchDb(env.SearchDbPath(0));
        const int64_t bobId = wxchat::InsertSearchUser(fts, "wxid_bob001");
        const int64_t strangerId = wxchat::InsertSearchUser(fts, "wxid_stranger");
        frankId = wxchat::InsertSearchUser(fts, "wxid_frank1");
        std::vector<std::pair<int64_t, int64_t>> gone;  // user number, docid
        auto lost = [&](int64_t user, int64_t local, int64_t time, const std::string& text) {
            gone.emplace_back(user, wxchat::InsertSearchText(fts, user, local, time, text));
        };
        lost(bobId, 1, kT0 + 1, "see you at noon tomorrow");       // repeats a live message
        lost(bobId, 2, kT0 + 2, "spaces differ");                  // the same, normalised
        lost(bobId, 3, kT0 + 3, "carved twice");                   // also carved from "MM.sqlite"
        lost(bobId, 4, kT0 + 1, "see you at noon today");          // same time and start, another text
        lost(bobId, 5, kT0 + 9, wxchat::RedPacketAnnouncement());  // the live red packet
        lost(bobId, 6, kT0 + 8, wxchat::RedPacketAnnouncement());  // a lost one
        lost(strangerId, 1, kT0 + 21, "stranger's lost words");
        lost(frankId, 1, kT0 + 30, "frank's lost words");
        lost(77, 1, kT0 + 40, "nobody's lost words");
        wxchat::InsertSearchText(fts, frankId, 2, kT0 + 31, "a live index row is never a message");
        for (const auto& [user, doc] : gone) wxchat::DeleteSearchText(fts, user, doc);
        // Frank's user row is deleted too; a whole copy of its cell is left in the leaf's free space.
        fts.Delete("fts_username_id", "usernameid=?", {frankId});
        const uint32_t leaf = fts.LeafPagesOf("fts_username_id").front();
        fts.Close();
        const std::string path = env.SearchDbPath(0);
        dbfile::BtreePage page = dbfile::ParsePage(dbfile::ReadPage(path, leaf), leaf);
        const Blob cell = wxchat::SearchUserCell(frankId, "wxid_frank1");
        ASSERT_GE(page.unallocatedEnd - page.unallocatedBegin, cell.size() + 16);
        dbfile::WriteBytes(path, dbfile::PageOffset(path, leaf) + page.unallocatedEnd - cell.size() - 8, cell);
    }
    std::unique_ptr<CWxSMS> parser;
    EXPECT_TRUE(env.Parse(0, &parser));
    EXPECT_THAT(env.Conversations(), ElementsAre("Bob|D", "未知0|D", "Frank|D", "未知1|D"));
    EXPECT_THAT(env.Messages("Bob"),
                ElementsAre(Live(kT0 + 1, "see you at noon tomorrow"), Gone(kT0 + 1, "see you at noon today"),
                            Live(kT0 + 2, "spaces  \n differ"), Gone(kT0 + 3, "carved twice"),
                            Gone(kT0 + 8, "red packet"), Live(kT0 + 9, "red packet")));
    // The stranger's table and its index user share one partner, named by the index.
    EXPECT_THAT(env.Messages("未知0"),
                ElementsAre(Live(kT0 + 20, "stranger's live words"), Gone(kT0 + 21, "stranger's lost words")));
    EXPECT_EQ(env.Conversation("未知0")->Contact->UserName, "wxid_stranger");
    EXPECT_THAT(env.Messages("Frank"), ElementsAre(Gone(kT0 + 30, "frank's lost words")));
    EXPECT_THAT(env.Messages("未知1"), ElementsAre(Gone(kT0 + 40, "nobody's lost words")));
    const SWxChatSMS* frank = env.Conversation("Frank")->Messages.GetHead();
    EXPECT_EQ(frank->SenderWxId(), "wxid_frank1");
    EXPECT_EQ(frank->SenderName(), "Frank");
    EXPECT_FALSE(frank->FromMe);
    // Frank's number came from the planted cell.
    const SWxFtsUser* carvedUser = nullptr;
    for (const SWxFtsUser* u = parser->FtsUsers.GetHead(); u; u = u->Next)
        if (u->Deleted) carvedUser = u;
    ASSERT_NE(carvedUser, nullptr);
    EXPECT_EQ(carvedUser->UserNameId, frankId);
    EXPECT_EQ(carvedUser->UserName, "wxid_frank1");
}

// The index writes reservedInt as an integer and reservedText as a text. Bytes that are no index
// row (a segment's doclist left in the gap of a page that was a leaf, say) can read as one with a
// time and a short blob for its message: where they give a number for reservedText or a text for
// reservedInt, no message comes of them. A deleted row of the index's own kinds still gives one.
TEST(WxChatParser, AnIndexRowWithANumberForItsReservedTextIsNoMessage)
{
    ChatEnv env;
    env.AddAccount(0, "wxid_me0001", "Me");
    env.AddContact(0, "wxid_bob001", "Bob");
    {
        DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(0));
        const std::string b = wxchat::AddChatTable(mm, "wxid_bob001");
        wxchat::InsertMessage(mm, b, {.CreateTime = kT0, .Message = "bob stays"});
        mm.Close();
        DbBuilder fts = wxchat::CreateSearchDb(env.SearchDbPath(0));
        const int64_t bob = wxchat::InsertSearchUser(fts, "wxid_bob001");
        const std::string table = "fts_message_table_" + std::to_string(bob % 10);
        auto row = [&](int64_t local, int64_t time, DbValue message, DbValue reservedInt, DbValue reservedText) {
            return fts.Insert(table, {{"usernameid", bob},
                                      {"MesLocalID", local},
                                      {"CreateTime", time},
                                      {"Message", std::move(message)},
                                      {"reservedInt", std::move(reservedInt)},
                                      {"reservedText", std::move(reservedText)}});
        };
        const std::vector<int64_t> gone = {
            row(1, kT0 + 1, "bob's lost words", int64_t{0}, ""),
            row(198920, kT0 + 2, Blob{'&', ';', '+', 'J'}, DbValue(), int64_t{2253354}),
            row(198921, kT0 + 3, Blob{'%', '*'}, "7", ""),
        };
        for (const int64_t doc : gone) wxchat::DeleteSearchText(fts, bob, doc);
        fts.Close();
    }
    EXPECT_TRUE(env.Parse(0));
    EXPECT_THAT(env.Messages("Bob"), ElementsAre(Live(kT0, "bob stays"), Gone(kT0 + 1, "bob's lost words")));
}

TEST(WxChatParser, AnIndexTextRepeatsAMessageWhateverBlanksEitherHolds)
{
    // A carved index text repeats a message of the same words, blanks at the ends and inside runs
    // of them aside, in the text, in the message or in both (most texts hold none and are compared
    // as they stand); one of other words at that time comes back in its place.
    ChatEnv env;
    env.AddAccount(0, "wxid_me0001", "Me");
    env.AddContact(0, "wxid_bob001", "Bob");
    std::vector<std::string> expected;
    {
        DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(0));
        const std::string b = wxchat::AddChatTable(mm, "wxid_bob001");
        DbBuilder fts = wxchat::CreateSearchDb(env.SearchDbPath(0));
        const int64_t bob = wxchat::InsertSearchUser(fts, "wxid_bob001");
        std::vector<int64_t> gone;
        for (int i = 0; i < 12; ++i) {
            const int64_t time = kT0 + 60 * i;
            const std::string words = "message number " + std::to_string(i);
            const std::string blanks = "  message \n number  " + std::to_string(i) + "\t";
            // Blanks in: 0 neither, 1 the message, 2 the index text, 3 both.
            const std::string text = i % 4 == 1 || i % 4 == 3 ? blanks : words;
            wxchat::InsertMessage(mm, b, {.CreateTime = time, .Message = text});
            expected.push_back(Live(time, text));
            gone.push_back(wxchat::InsertSearchText(fts, bob, 100 + i, time, i % 4 >= 2 ? blanks : words));
            if (i % 2 == 0) {  // another text at that time
                const std::string other = words + " and more";
                gone.push_back(wxchat::InsertSearchText(fts, bob, 200 + i, time, other));
                expected.push_back(Gone(time, other));
            }
        }
        mm.Close();
        for (const int64_t doc : gone) wxchat::DeleteSearchText(fts, bob, doc);
        fts.Close();
    }
    ASSERT_TRUE(env.Parse(0));
    EXPECT_EQ(env.Messages("Bob"), expected);
}

TEST(WxChatParser, AnIndexTextRepeatsOnlyItsOwnConversationUnlessItsUserIsUnknown)
{
    // Two conversations hold a message at the same time. A contact's lost index text repeats a
    // message of its own conversation only; a text of a user the index no longer names repeats a
    // message of any conversation.
    ChatEnv env;
    env.AddAccount(0, "wxid_me0001", "Me");
    env.AddContact(0, "wxid_bob001", "Bob");
    env.AddContact(0, "wxid_frank1", "Frank");
    {
        DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(0));
        const std::string b = wxchat::AddChatTable(mm, "wxid_bob001");
        const std::string f = wxchat::AddChatTable(mm, "wxid_frank1");
        wxchat::InsertMessage(mm, b, {.CreateTime = kT0 + 1, .Message = "hello there friend"});
        wxchat::InsertMessage(mm, f, {.CreateTime = kT0 + 1, .Message = "frank's own words"});
        mm.Close();

        DbBuilder fts = wxchat::CreateSearchDb(env.SearchDbPath(0));
        const int64_t frankId = wxchat::InsertSearchUser(fts, "wxid_frank1");
        std::vector<std::pair<int64_t, int64_t>> gone;  // user number, docid
        auto lost = [&](int64_t user, int64_t local, const std::string& text) {
            gone.emplace_back(user, wxchat::InsertSearchText(fts, user, local, kT0 + 1, text));
        };
        lost(frankId, 2, "hello there friend");  // Bob's words, not Frank's: a message of its own
        lost(frankId, 3, "frank's  own words");  // Frank's message again
        lost(77, 1, "hello there friend");       // Bob's message again
        lost(77, 2, "nobody's other words");
        for (const auto& [user, doc] : gone) wxchat::DeleteSearchText(fts, user, doc);
        fts.Close();
    }
    EXPECT_TRUE(env.Parse(0));
    EXPECT_THAT(env.Conversations(), ElementsAre("Bob|L", "Frank|D", "未知0|D"));
    EXPECT_THAT(env.Messages("Bob"), ElementsAre(Live(kT0 + 1, "hello there friend")));
    EXPECT_THAT(env.Messages("Frank"),
                ElementsAre(Live(kT0 + 1, "frank's own words"), Gone(kT0 + 1, "hello there friend")));
    EXPECT_THAT(env.Messages("未知0"), ElementsAre(Gone(kT0 + 1, "nobody's other words")));
}

TEST(WxChatParser, AnIndexTextRepeatsTheIndexTextsGivenBackBeforeIt)
{
    // The conversations' messages are looked up first, then the texts the index gave back so far:
    // a second lost copy of a text already given back adds nothing, whatever its number.
    ChatEnv env;
    env.AddAccount(0, "wxid_me0001", "Me");
    env.AddContact(0, "wxid_bob001", "Bob");
    {
        DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(0));
        const std::string b = wxchat::AddChatTable(mm, "wxid_bob001");
        wxchat::InsertMessage(mm, b, {.CreateTime = kT0 + 1, .Message = "hello there friend"});
        mm.Close();

        DbBuilder fts = wxchat::CreateSearchDb(env.SearchDbPath(0));
        const int64_t bobId = wxchat::InsertSearchUser(fts, "wxid_bob001");
        std::vector<std::pair<int64_t, int64_t>> gone;  // user number, docid
        auto lost = [&](int64_t user, int64_t local, int64_t time, const std::string& text) {
            gone.emplace_back(user, wxchat::InsertSearchText(fts, user, local, time, text));
        };
        lost(bobId, 1, kT0 + 5, "twice lost words");
        lost(bobId, 2, kT0 + 5, "twice lost words");     // the same text again: nothing more
        lost(bobId, 3, kT0 + 5, "other words at five");  // the same time, other words
        lost(bobId, 4, kT0 + 1, "hello there friend");   // the live message again
        lost(77, 1, kT0 + 5, "twice lost words");        // a user no longer named: any conversation's
        lost(77, 2, kT0 + 6, "  nobody's\twords ");
        lost(77, 3, kT0 + 6, "nobody's words");  // the one before, normalised
        for (const auto& [user, doc] : gone) wxchat::DeleteSearchText(fts, user, doc);
        fts.Close();
    }
    EXPECT_TRUE(env.Parse(0));
    EXPECT_THAT(env.Conversations(), ElementsAre("Bob|D", "未知0|D"));
    EXPECT_THAT(env.Messages("Bob"), ElementsAre(Live(kT0 + 1, "hello there friend"), Gone(kT0 + 5, "twice lost words"),
                                                 Gone(kT0 + 5, "other words at five")));
    EXPECT_EQ(env.Messages("未知0").size(), 1u);
}

// ---- chats spread over "MM.sqlite" and "message_<n>.sqlite" -------------------------------

TEST(WxChatParser, ChatsSpreadOverSeveralDatabasesAreSingleConversations)
{
    ChatEnv env;
    SWxAccount* me = env.AddAccount(0, "wxid_me0001", "Me");
    env.AddMessageDbs(me, 2);
    env.AddContact(0, "wxid_bob001", "Bob");
    env.AddContact(0, "wxid_carol1", "Carol");
    env.AddContact(0, "wxid_erin01", "Erin");
    const std::string b = wxchat::ChatTableName("wxid_bob001");
    const std::string c = wxchat::ChatTableName("wxid_carol1");
    std::vector<std::string> erin;
    {
        DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(0));
        wxchat::AddChatTable(mm, "wxid_bob001");
        wxchat::InsertMessage(mm, b, {.MesLocalID = 1, .CreateTime = kT0 + 10, .Message = "bob in MM"});
        wxchat::InsertMessage(mm, b, {.MesLocalID = 3, .CreateTime = kT0 + 30, .Message = "bob in MM again", .Des = 0});
        const int64_t gone =
            wxchat::InsertMessage(mm, b, {.MesLocalID = 4, .CreateTime = kT0 + 35, .Message = "bob deleted in MM"});
        // A message that moved on to "message_1.sqlite": its old row here is no deleted message.
        const int64_t moved =
            wxchat::InsertMessage(mm, b, {.MesLocalID = 9, .CreateTime = kT0 + 60, .Message = "moved on"});
        mm.Delete(b, "MesLocalID IN (?, ?)", {gone, moved});
        mm.Close();

        DbBuilder m1 = wxchat::CreateMoreMessageDb(env.MoreMessageDbPath(0, 1));
        wxchat::AddChatTable(m1, "wxid_bob001");
        wxchat::InsertMessage(m1, b,
                              {.MesLocalID = 1, .CreateTime = kT0 + 10, .Message = "bob in MM"});  // the same row again
        wxchat::InsertMessage(m1, b, {.MesLocalID = 2, .CreateTime = kT0 + 20, .Message = "bob in message_1"});
        wxchat::InsertMessage(m1, b, {.MesLocalID = 5, .CreateTime = kT0 + 40, .Message = "bob later", .Des = 0});
        const int64_t gone1 = wxchat::InsertMessage(
            m1, b, {.MesLocalID = 6, .CreateTime = kT0 + 45, .Message = "bob deleted in message_1"});
        wxchat::InsertMessage(m1, b, {.MesLocalID = 9, .CreateTime = kT0 + 60, .Message = "moved on"});
        m1.Delete(b, "MesLocalID=?", {gone1});
        wxchat::AddChatTable(m1, "wxid_carol1");
        wxchat::InsertMessage(m1, c, {.CreateTime = kT0 + 5, .Message = "carol in message_1"});
        // A conversation dropped from "message_1.sqlite".
        const std::string e = wxchat::AddChatTable(m1, "wxid_erin01");
        for (int i = 0; i < 3; ++i) {
            wxchat::InsertMessage(m1, e, {.CreateTime = kT0 + 70 + i, .Message = "erin " + std::to_string(i)});
            erin.push_back(Gone(kT0 + 70 + i, "erin " + std::to_string(i)));
        }
        m1.Exec("DROP TABLE \"" + e + "\"");
        m1.Close();

        DbBuilder m2 = wxchat::CreateMoreMessageDb(env.MoreMessageDbPath(0, 2));
        wxchat::AddChatTable(m2, "wxid_carol1");
        wxchat::InsertMessage(m2, c, {.MesLocalID = 7, .CreateTime = kT0 + 15, .Message = "carol in message_2"});
        const int64_t gone2 = wxchat::InsertMessage(
            m2, c, {.MesLocalID = 8, .CreateTime = kT0 + 16, .Message = "carol deleted in message_2"});
        m2.Delete(c, "MesLocalID=?", {gone2});
        m2.Close();

        // The search index joins the conversations wherever their tables are.
        DbBuilder fts = wxchat::CreateSearchDb(env.SearchDbPath(0));
        const int64_t bobId = wxchat::InsertSearchUser(fts, "wxid_bob001");
        const int64_t carolId = wxchat::InsertSearchUser(fts, "wxid_carol1");
        const int64_t lost = wxchat::InsertSearchText(fts, bobId, 10, kT0 + 50, "bob's words only the index kept");
        const int64_t again = wxchat::InsertSearchText(fts, carolId, 7, kT0 + 15, "carol in message_2");
        wxchat::DeleteSearchText(fts, bobId, lost);
        wxchat::DeleteSearchText(fts, carolId, again);
        fts.Close();
    }
    std::unique_ptr<CWxSMS> parser;
    EXPECT_TRUE(env.Parse(0, &parser));
    EXPECT_EQ(parser->MessageDbPaths,
              (std::vector<std::string>{env.MoreMessageDbPath(0, 1), env.MoreMessageDbPath(0, 2)}));
    EXPECT_THAT(env.Conversations(), ElementsAre("Bob|D", "Carol|D", "Erin|D"));
    EXPECT_THAT(env.Messages("Bob"),
                ElementsAre(Live(kT0 + 10, "bob in MM"), Live(kT0 + 20, "bob in message_1"),
                            Live(kT0 + 30, "bob in MM again", true), Gone(kT0 + 35, "bob deleted in MM"),
                            Live(kT0 + 40, "bob later", true), Gone(kT0 + 45, "bob deleted in message_1"),
                            Gone(kT0 + 50, "bob's words only the index kept"), Live(kT0 + 60, "moved on")));
    EXPECT_THAT(env.Messages("Carol"),
                ElementsAre(Live(kT0 + 5, "carol in message_1"), Live(kT0 + 15, "carol in message_2"),
                            Gone(kT0 + 16, "carol deleted in message_2")));
    EXPECT_EQ(env.Messages("Erin"), erin);
    // Each file's tables are its own: the dropped table names the file it was found in.
    int64_t erinFile = -1;
    for (const STableInfo* t = parser->ChatTables.GetHead(); t; t = t->Next)
        if (t->Name == wxchat::ChatTableName("wxid_erin01")) erinFile = t->Spare;
    EXPECT_EQ(erinFile, 1);
}

TEST(WxChatParser, AChatDatabaseWithoutLiveTablesIsCarvedWithTheColumnsOfAnother)
{
    ChatEnv env;
    SWxAccount* me = env.AddAccount(0, "wxid_me0001", "Me", false);
    env.AddMessageDbs(me, 3);  // message_2.sqlite is missing from the backup
    env.AddContact(0, "wxid_bob001", "Bob");
    const std::string b = wxchat::ChatTableName("wxid_bob001");
    {
        DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(0));
        wxchat::AddChatTable(mm, "wxid_bob001");
        wxchat::InsertMessage(mm, b, {.CreateTime = kT0, .Message = "live in MM"});
        mm.Close();
        // Every row of this file deleted, its table's statement written over: only the rows are left.
        DbBuilder m1 = wxchat::CreateMoreMessageDb(env.MoreMessageDbPath(0, 1));
        wxchat::AddChatTable(m1, "wxid_bob001");
        wxchat::InsertMessage(m1, b, {.MesLocalID = 50, .CreateTime = kT0 + 1, .Message = "deleted in message_1"});
        m1.Delete(b, "1");
        m1.Close();
        const std::string path = env.MoreMessageDbPath(0, 1);
        ASSERT_EQ(dbfile::CountOccurrences(path, "CREATE TABLE " + b), 1u);
        dbfile::WriteBytes(path, dbfile::FindOffset(path, "CREATE TABLE " + b), std::string_view("XXXXXX"));
        std::ofstream(env.MoreMessageDbPath(0, 3), std::ios::binary) << "not a database";
    }
    EXPECT_TRUE(env.Parse(0));
    EXPECT_THAT(env.Messages("Bob"), ElementsAre(Live(kT0, "live in MM")));
    EXPECT_THAT(env.Messages(std::string(CWxSMS::kUnattributedLabel)),
                ElementsAre(Gone(kT0 + 1, "deleted in message_1")));
}

// ---- stop and failures ---------------------------------------------------------------------

TEST(WxChatParser, CarvedRowsDoNotDependOnTheThreadCount)
{
    // Pages are carved on several threads and their rows taken in page order: the same rows in
    // the same order as on one thread.
    ChatEnv env;
    env.AddAccount(0, "wxid_me0001", "Me", false);
    env.AddContact(0, "wxid_bob001", "Bob");
    {
        DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(0));
        const std::string b = wxchat::AddChatTable(mm, "wxid_bob001");
        mm.Exec("BEGIN");
        std::vector<int64_t> gone;
        for (int i = 0; i < 1500; ++i) {
            const std::string text =
                "message " + std::to_string(i) + " " + std::string(100, static_cast<char>('a' + i % 26));
            const int64_t id =
                wxchat::InsertMessage(mm, b, {.CreateTime = kT0 + 60 * i, .Message = text, .Des = i % 2});
            if (i % 5 == 2) gone.push_back(id);
        }
        mm.Exec("COMMIT");
        for (int64_t id : gone) mm.Delete(b, "MesLocalID=?", {id});
        mm.Close();
    }
    std::vector<std::string> first;
    for (int threads : {1, 2, 4}) {
        SCOPED_TRACE(threads);
        std::unique_ptr<CWxSMS> parser;
        ASSERT_TRUE(env.Parse(0, &parser, threads));
        std::vector<std::string> rows;
        int deleted = 0;
        for (const SWxChatRow* r = parser->ChatRows.GetHead(); r; r = r->Next) {
            deleted += r->Deleted;
            rows.push_back(Text(r->Deleted, r->Des == 0, r->CreateTime, r->Message) + " #" +
                           std::to_string(r->MesLocalID));
        }
        EXPECT_GE(deleted, 250);  // most of the 300 deleted rows
        if (threads == 1) first = rows;
        else EXPECT_EQ(rows, first);
    }
}

TEST(WxChatParser, OfCarvedCopiesOfOneMessageTheFirstWholeOneIsTaken)
{
    // One deleted message (one server id and time) left in two conversations' pages, with texts
    // that tell the copies apart: the first whole copy in page order is the message, wherever
    // another copy, whole or damaged, lies; a copy whose end was written over gives way.
    const std::string bobText = "the copy left on a page of Bob's conversation, all of it";
    const std::string carolText = "the copy left on a page of Carol's conversation, all of it";
    enum EDamage { NONE, FIRST, SECOND };
    for (EDamage damage : {NONE, FIRST, SECOND}) {
        for (int threads : {1, 4}) {
            SCOPED_TRACE(std::to_string(damage) + " " + std::to_string(threads));
            ChatEnv env;
            env.AddAccount(0, "wxid_me0001", "Me");
            env.AddContact(0, "wxid_bob001", "Bob");
            env.AddContact(0, "wxid_carol01", "Carol");
            const std::string path = env.MessageDbPath(0);
            {
                DbBuilder mm = wxchat::CreateMessageDb(path);
                const std::string b = wxchat::AddChatTable(mm, "wxid_bob001");
                const std::string c = wxchat::AddChatTable(mm, "wxid_carol01");
                const SMessage same{.MesSvrID = wxchat::ServerId(777), .CreateTime = kT0 + 1, .Message = {}};
                SMessage bob = same, carol = same;
                bob.Message = bobText;
                carol.Message = carolText;
                wxchat::InsertMessage(mm, b, {.CreateTime = kT0, .Message = "hello bob"});
                wxchat::InsertMessage(mm, c, {.CreateTime = kT0, .Message = "hello carol"});
                mm.Delete(b, "MesLocalID=?", {wxchat::InsertMessage(mm, b, bob)});
                mm.Delete(c, "MesLocalID=?", {wxchat::InsertMessage(mm, c, carol)});
                AddFillerConversation(env, mm);
                mm.Close();
            }
            ASSERT_EQ(dbfile::CountOccurrences(path, bobText), 1u);
            ASSERT_EQ(dbfile::CountOccurrences(path, carolText), 1u);
            const int64_t atBob = dbfile::FindOffset(path, bobText);
            const int64_t atCarol = dbfile::FindOffset(path, carolText);
            const bool bobFirst = atBob < atCarol;
            const std::string& firstText = bobFirst ? bobText : carolText;
            if (damage != NONE) {
                const bool onBob = (damage == FIRST) == bobFirst;
                const std::string& text = onBob ? bobText : carolText;
                const int64_t at = onBob ? atBob : atCarol;
                dbfile::WriteBytes(path, static_cast<uint64_t>(at) + text.size() - 6,
                                   std::string("\x01\x02\x03\x1f\x05\x06", 6));
            }
            ASSERT_TRUE(env.Parse(0, nullptr, threads));
            const std::string& taken = damage == FIRST ? (bobFirst ? carolText : bobText) : firstText;
            const bool toBob = taken == bobText;
            std::vector<std::string> bob{Live(kT0, "hello bob")}, carol{Live(kT0, "hello carol")};
            (toBob ? bob : carol).push_back(Gone(kT0 + 1, taken));
            EXPECT_EQ(env.Messages("Bob"), bob);
            EXPECT_EQ(env.Messages("Carol"), carol);
        }
    }
}

TEST(WxChatParser, CopiesTheBuildPassesOverAreNotKeptWhenPagesAreCarvedOnSeveralThreads)
{
    // One deleted message (one server id and time) left on the pages of three conversations: the
    // build takes one copy. Carved on several threads, the others are let go on the carving
    // thread (they never reach the parser's rows), with the same messages as on one.
    std::vector<std::string> first;
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        ChatEnv env;
        env.AddAccount(0, "wxid_me0001", "Me");
        {
            DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(0));
            for (const char* name : {"wxid_bob001", "wxid_carol01", "wxid_dave001"}) {
                env.AddContact(0, name, name);
                const std::string t = wxchat::AddChatTable(mm, name);
                wxchat::InsertMessage(mm, t, {.CreateTime = kT0, .Message = std::string("hello ") + name});
                const SMessage gone{.MesSvrID = wxchat::ServerId(777),
                                    .CreateTime = kT0 + 1,
                                    .Message = std::string("the copy in the conversation of ") + name};
                mm.Delete(t, "MesLocalID=?", {wxchat::InsertMessage(mm, t, gone)});
            }
            AddFillerConversation(env, mm);
            mm.Close();
        }
        std::unique_ptr<CWxSMS> parser;
        ASSERT_TRUE(env.Parse(0, &parser, threads));
        std::vector<std::string> all;
        for (const char* name : {"wxid_bob001", "wxid_carol01", "wxid_dave001"})
            for (const std::string& m : env.Messages(name)) all.push_back(m);
        if (threads == 1) {
            EXPECT_EQ(parser->CarvedRows().Count, 3);  // the fixture leaves every copy
            EXPECT_EQ(all.size(), 4u);
            first = all;
        } else {
            EXPECT_EQ(parser->CarvedRows().Count, 1);
            EXPECT_EQ(all, first);
        }
    }
}

TEST(WxChatParser, RowsLetGoAsTheirMessagesAreMadeGiveWhatKeptRowsGive)
{
    // Live rows are let go by the thread that makes their messages ahead, the others by the
    // assembly, carved rows as the build copies them: every kind of conversation (a contact's in
    // two files, a chat room's, one of no known partner, one whose table was dropped), with
    // deleted rows and a text only the search index kept, gives the same records either way, on
    // one thread and on several, and the parser holds no row afterwards.
    std::vector<std::string> first;
    for (bool keep : {true, false}) {
        for (int threads : {1, 4}) {
            SCOPED_TRACE(testing::Message() << "keep " << keep << ", threads " << threads);
            ChatEnv env;
            int64_t erinLast = 0;
            SWxAccount* me = env.AddAccount(0, "wxid_me0001", "Me");
            env.AddMessageDbs(me, 1);
            for (const auto& [user, nick] :
                 {std::pair{"wxid_bob001", "Bob"}, {"wxid_carol1", "Carol"}, {"wxid_erin01", "Erin"}})
                env.AddContact(0, user, nick);
            env.AddContact(0, "12345678@chatroom", "Family", "", WXCONTACT_CHATROOM);
            {
                DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(0));
                const std::string b = wxchat::AddChatTable(mm, "wxid_bob001");
                const std::string f = wxchat::AddChatTable(mm, "12345678@chatroom");
                const std::string x = wxchat::AddChatTable(mm, "wxid_stranger");
                const std::string e = wxchat::AddChatTable(mm, "wxid_erin01");
                std::vector<int64_t> gone;
                for (int i = 0; i < 30; ++i) {
                    const int64_t t = kT0 + 10 * i;
                    const std::string n = std::to_string(i);
                    if (i % 5 == 0) {
                        wxchat::InsertMessage(
                            mm, b,
                            {.CreateTime = t,
                             .Message = wxchat::LinkXml("News " + n, "https://n.example/" + n, "d", "t"),
                             .Type = 49});
                    } else {
                        const int64_t id = wxchat::InsertMessage(
                            mm, b, {.CreateTime = t, .Message = "bob says " + n + std::string(40, 'b'), .Des = i % 2});
                        if (i % 7 == 3) gone.push_back(id);
                    }
                    wxchat::InsertMessage(
                        mm, f,
                        {.CreateTime = t + 1,
                         .Message = wxchat::GroupText(i % 2 ? "wxid_carol1" : "wxid_dave01", "room " + n)});
                    wxchat::InsertMessage(mm, x, {.CreateTime = t + 2, .Message = "stranger " + n});
                    erinLast = wxchat::InsertMessage(mm, e, {.CreateTime = t + 3, .Message = "erin " + n});
                }
                for (int64_t id : gone) mm.Delete(b, "MesLocalID=?", {id});
                AddFillerConversation(env, mm);
                mm.Exec("DROP TABLE \"" + e + "\"");
                mm.Close();

                DbBuilder m1 = wxchat::CreateMoreMessageDb(env.MoreMessageDbPath(0, 1));
                wxchat::AddChatTable(m1, "wxid_bob001");
                wxchat::AddChatTable(m1, "wxid_carol1");
                wxchat::InsertMessage(m1, b, {.MesLocalID = 100, .CreateTime = kT0 + 5, .Message = "bob in message_1"});
                wxchat::InsertMessage(m1, wxchat::ChatTableName("wxid_carol1"),
                                      {.CreateTime = kT0 + 6, .Message = "carol in message_1"});
                m1.Close();

                DbBuilder fts = wxchat::CreateSearchDb(env.SearchDbPath(0));
                const int64_t bobId = wxchat::InsertSearchUser(fts, "wxid_bob001");
                wxchat::DeleteSearchText(
                    fts, bobId, wxchat::InsertSearchText(fts, bobId, 500, kT0 + 7, "only the index kept this"));
                fts.Close();
            }
            auto parser = std::make_unique<CWxSMS>(env.Engine->ParserContext(SCANTYPE_WXCHAT, 0), *env.Engine, 0);
            parser->SetCarveThreads(threads);
            parser->KeepRows = keep;
            ASSERT_TRUE(static_cast<bool>(parser->Parse()));
            std::vector<std::string> all;
            for (const std::string& c : env.Conversations()) {
                all.push_back(c);
                const SWxChatFriend* conversation = env.Conversation(c.substr(0, c.size() - 2));
                ASSERT_NE(conversation, nullptr);
                for (const SWxChatSMS* m = conversation->Messages.GetHead(); m; m = m->Next)
                    all.push_back(ChatEnv::Describe(*m) + " #" + std::to_string(m->MesLocalID) + " from " +
                                  m->SenderWxId() + "|" + m->SenderName());
            }
            if (keep) {
                EXPECT_GT(parser->ChatRows.Count, 100);
            } else {
                EXPECT_EQ(parser->ChatRows.Count, 0);
                EXPECT_EQ(parser->FtsRows.Count, 0);
                EXPECT_EQ(parser->CarvedRows().Count, 0);
            }
            if (first.empty()) {
                first = all;
                EXPECT_THAT(env.Conversations(),
                            ElementsAre("Bob|D", "Family|L", "未知0|L", "Filler|L", "Carol|L", "Erin|D"));
                const std::vector<std::string> bob = env.Messages("Bob");
                EXPECT_EQ(bob.size(), 32u);
                EXPECT_EQ(std::count_if(bob.begin(), bob.end(), [](const std::string& m) { return m[0] == 'D'; }), 4);
                EXPECT_THAT(bob, testing::Contains(Live(kT0 + 5, "bob in message_1")));
                EXPECT_THAT(bob, testing::Contains(Gone(kT0 + 30, "bob says 3" + std::string(40, 'b'))));
                // A row carved from a whole cell has its cell's row id for number (the column is the
                // row id's alias).
                EXPECT_THAT(first, testing::Contains(
                                       StartsWith(Gone(kT0 + 293, "erin 29") + " #" + std::to_string(erinLast) + " ")));
                EXPECT_THAT(bob, testing::Contains(Gone(kT0 + 7, "only the index kept this")));
                EXPECT_THAT(bob, testing::Contains(Live(kT0 + 50, "link:News 5")));
                EXPECT_EQ(env.Messages("Family").size(), 30u);
                EXPECT_EQ(env.Conversation("Family")->Messages.GetHead()->Next->SenderName(), "Carol");
                EXPECT_THAT(env.Messages("未知0"), testing::Contains(Live(kT0 + 292, "stranger 29")));
                EXPECT_THAT(env.Messages("Erin"), testing::Contains(Gone(kT0 + 293, "erin 29")));
                EXPECT_THAT(env.Messages("Carol"), ElementsAre(Live(kT0 + 6, "carol in message_1")));
            } else {
                EXPECT_EQ(all, first);
            }
        }
    }
}

TEST(WxChatParser, AStopDuringCarvingKeepsTheLiveMessagesOnly)
{
    ChatEnv env;
    env.AddAccount(0, "wxid_me0001", "Me");
    env.AddContact(0, "wxid_bob001", "Bob");
    {
        DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(0));
        const std::string b = wxchat::AddChatTable(mm, "wxid_bob001");
        wxchat::InsertMessage(mm, b, {.CreateTime = kT0, .Message = "live"});
        const int64_t id = wxchat::InsertMessage(mm, b, {.CreateTime = kT0 + 1, .Message = "deleted"});
        mm.Delete(b, "MesLocalID=?", {id});
        mm.Close();
        wxchat::CreateSearchDb(env.SearchDbPath(0)).Close();
    }
    env.Progress.StopOn = env.Engine.get();
    env.Progress.StopAtStep = CWxSMS::STEP_MM_PAGES;
    EXPECT_TRUE(env.Parse(0));
    EXPECT_THAT(env.Messages("Bob"), ElementsAre(Live(kT0, "live")));
    EXPECT_THAT(env.Progress.Steps(), ElementsAre(2, 6, 9, 3, 5));
}

TEST(WxChatParser, ProgressRunsThroughEveryStepInOrder)
{
    ChatEnv env;
    env.AddAccount(5, "wxid_me0005", "Me");
    {
        DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(5));
        wxchat::InsertMessage(mm, wxchat::AddChatTable(mm, "wxid_bob001"), {.CreateTime = kT0, .Message = "x"});
        mm.Close();
        DbBuilder fts = wxchat::CreateSearchDb(env.SearchDbPath(5));
        wxchat::InsertSearchText(fts, wxchat::InsertSearchUser(fts, "wxid_bob001"), 1, kT0, "x");
        fts.Close();
    }
    EXPECT_TRUE(env.Parse(5));
    EXPECT_THAT(env.Progress.Steps(), ElementsAre(2, 6, 9, 3, 4, 7, 8, 10, 11, 5));
    for (const auto& r : env.Progress.Reports) {
        EXPECT_EQ(r.Account, 5);
        EXPECT_LE(r.Current, r.Total);
    }
}

TEST(WxChatParser, SearchIndexResultsDoNotDependOnTheThreadCount)
{
    // The search index is read and carved beside the chat database: its carved texts reach the
    // conversations of the contacts its users name, the same on any number of threads, with the
    // progress of every step in the order of a run on one thread.
    std::vector<std::string> first;
    for (int threads : {1, 2, 8}) {
        SCOPED_TRACE(threads);
        ChatEnv env;
        env.AddAccount(0, "wxid_me0001", "Me");
        env.AddContact(0, "wxid_bob001", "Bob");
        {
            DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(0));
            wxchat::InsertMessage(mm, wxchat::AddChatTable(mm, "wxid_bob001"), {.CreateTime = kT0, .Message = "live"});
            mm.Close();
            DbBuilder fts = wxchat::CreateSearchDb(env.SearchDbPath(0));
            const int64_t bob = wxchat::InsertSearchUser(fts, "wxid_bob001");
            const int64_t nobody = wxchat::InsertSearchUser(fts, "wxid_nobody1");
            fts.Exec("BEGIN");
            std::vector<std::pair<int64_t, int64_t>> gone;
            for (int i = 0; i < 1200; ++i) {
                const int64_t user = i % 3 == 0 ? nobody : bob;
                const std::string text =
                    "indexed " + std::to_string(i) + " " + std::string(80, static_cast<char>('a' + i % 26));
                const int64_t doc = wxchat::InsertSearchText(fts, user, i + 1, kT0 + 60 * (i + 1), text);
                if (i % 4 == 1) gone.emplace_back(user, doc);
            }
            fts.Exec("COMMIT");
            for (const auto& [user, doc] : gone) wxchat::DeleteSearchText(fts, user, doc);
            fts.Close();
        }
        std::unique_ptr<CWxSMS> parser;
        ASSERT_TRUE(env.Parse(0, &parser, threads));
        std::vector<std::string> seen;
        for (const SWxFtsRow* r = parser->FtsRows.GetHead(); r; r = r->Next)
            seen.push_back(std::to_string(r->UserNameId) + " " + std::to_string(r->CreateTime) + " " + r->Message);
        std::vector<std::string> users;
        for (const SWxFtsUser* u = parser->FtsUsers.GetHead(); u; u = u->Next)
            users.push_back(u->UserName + " " + (u->Contact ? u->Contact->NickName : "-"));
        EXPECT_THAT(users, ElementsAre("wxid_bob001 Bob", "wxid_nobody1 -"));
        seen.insert(seen.end(), users.begin(), users.end());
        for (const std::string& name : env.Conversations()) {
            const std::string partner = name.substr(0, name.find('|'));
            for (const std::string& m : env.Messages(partner)) seen.push_back(partner + ": " + m);
        }
        const std::vector<std::string> bob = env.Messages("Bob");
        ASSERT_GE(bob.size(), 151u);  // most of Bob's 200 deleted texts
        EXPECT_EQ(bob.front(), Live(kT0, "live"));
        EXPECT_THAT(env.Conversations(), ElementsAre("Bob|D", StartsWith(std::string(CWxSMS::kPlaceholderName))));
        EXPECT_THAT(env.Progress.Steps(), ElementsAre(2, 6, 9, 3, 4, 7, 8, 10, 11, 5));
        if (threads == 1) first = seen;
        else EXPECT_EQ(seen, first);
    }
}

TEST(WxChatParser, MissingAccountsAndUnreadableFilesGiveNothingOrLess)
{
    {
        ChatEnv env;  // no account of that Id: nothing is read
        env.AddAccount(1, "wxid_me0001", "Me");
        EXPECT_FALSE(env.Parse(0));
        EXPECT_TRUE(env.Progress.Reports.empty());
    }
    {
        ChatEnv env;  // no message database in the backup
        env.AddAccount(0, "wxid_me0001", "Me");
        EXPECT_FALSE(env.Parse(0));
        EXPECT_THAT(env.Conversations(), IsEmpty());
    }
    {
        ChatEnv env;  // a message database without any Chat_ table
        env.AddAccount(0, "wxid_me0001", "Me");
        wxchat::CreateMessageDb(env.MessageDbPath(0)).Close();
        EXPECT_FALSE(env.Parse(0));
        EXPECT_THAT(env.Conversations(), IsEmpty());
    }
    {
        ChatEnv env;  // not a database at all
        env.AddAccount(0, "wxid_me0001", "Me");
        std::ofstream(env.MessageDbPath(0), std::ios::binary) << std::string(5000, 'Q');
        std::ofstream(env.SearchDbPath(0), std::ios::binary) << "SQLite format 3";
        EXPECT_FALSE(env.Parse(0));
        EXPECT_THAT(env.Conversations(), IsEmpty());
    }
    {
        ChatEnv env;  // a search index without its user table: its texts still come back
        env.AddAccount(0, "wxid_me0001", "Me");
        env.AddContact(0, "wxid_bob001", "Bob");
        DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(0));
        wxchat::InsertMessage(mm, wxchat::AddChatTable(mm, "wxid_bob001"), {.CreateTime = kT0, .Message = "x"});
        mm.Close();
        DbBuilder fts = wxchat::CreateSearchDb(env.SearchDbPath(0));
        wxchat::DeleteSearchText(fts, 4, wxchat::InsertSearchText(fts, 4, 1, kT0 + 5, "orphan text"));
        fts.Exec("DROP TABLE fts_username_id");
        fts.Close();
        EXPECT_TRUE(env.Parse(0));
        EXPECT_THAT(env.Conversations(), ElementsAre("Bob|L", "未知0|D"));
        EXPECT_THAT(env.Messages("未知0"), ElementsAre(Gone(kT0 + 5, "orphan text")));
    }
}

// ---- carved copies that tell more than their page ------------------------------------------

TEST(WxChatParser, TheSearchIndexNamesThePartnerOfRowsOnFreedPages)
{
    ChatEnv env;
    env.AddAccount(0, "wxid_me0001", "Me");
    env.AddContact(0, "wxid_bob001", "Bob");
    {
        DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(0));
        DbBuilder fts = wxchat::CreateSearchDb(env.SearchDbPath(0));
        const std::string b = wxchat::AddChatTable(mm, "wxid_bob001");
        const int64_t user = wxchat::InsertSearchUser(fts, "wxid_bob001");
        mm.Exec("BEGIN");
        fts.Exec("BEGIN");
        std::vector<int64_t> docs;
        for (int i = 0; i < 200; ++i) {
            const std::string text = "row " + std::to_string(i) + std::string(60, '.');
            const int64_t local = wxchat::InsertMessage(mm, b, {.CreateTime = kT0 + i, .Message = text, .Des = i % 2});
            docs.push_back(wxchat::InsertSearchText(fts, user, local, kT0 + i, text));
        }
        mm.Exec("COMMIT");
        fts.Exec("COMMIT");
        // Most rows go, from the conversation and from the index: whole leaf pages are freed.
        mm.Delete(b, "MesLocalID BETWEEN 20 AND 180");
        for (int i = 19; i < 180; ++i) wxchat::DeleteSearchText(fts, user, docs[static_cast<size_t>(i)]);
        mm.Close();
        fts.Close();
    }
    EXPECT_TRUE(env.Parse(0));
    // The rows of freed pages come back in Bob's conversation, in order, when their index texts
    // name Bob (whole or damaged); the others stay apart, labelled; none is shown twice.
    const SWxChatFriend* bob = env.Conversation("Bob");
    ASSERT_NE(bob, nullptr);
    std::set<int64_t> times;
    int64_t last = 0;
    int deletedWithBob = 0;
    for (const SWxChatSMS* m = bob->Messages.GetHead(); m; m = m->Next) {
        EXPECT_TRUE(times.insert(m->CreateTime).second) << m->CreateTime;
        EXPECT_GE(m->CreateTime, last);
        last = m->CreateTime;
        deletedWithBob += m->Deleted;
    }
    const SWxChatFriend* apart = env.Conversation(std::string(CWxSMS::kUnattributedLabel));
    ASSERT_NE(apart, nullptr);
    for (const SWxChatSMS* m = apart->Messages.GetHead(); m; m = m->Next)
        EXPECT_TRUE(times.insert(m->CreateTime).second) << m->CreateTime;
    EXPECT_GT(deletedWithBob, apart->Messages.Count);
    EXPECT_GT(times.size(), 39u + 120u);
}

TEST(WxChatParser, ADamagedIndexTextRepeatsTheMessageItBeginsAndIsNeverShownCut)
{
    ChatEnv env;
    env.AddAccount(0, "wxid_me0001", "Me");
    env.AddContact(0, "wxid_bob001", "Bob");
    const std::string kept = "this message is still in its conversation";
    const std::string lost = "this message is only in the search index";
    {
        DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(0));
        wxchat::InsertMessage(mm, wxchat::AddChatTable(mm, "wxid_bob001"), {.CreateTime = kT0, .Message = kept});
        mm.Close();
        DbBuilder fts = wxchat::CreateSearchDb(env.SearchDbPath(0));
        const int64_t user = wxchat::InsertSearchUser(fts, "wxid_bob001");
        const int64_t first = wxchat::InsertSearchText(fts, user, 1, kT0, kept);
        const int64_t second = wxchat::InsertSearchText(fts, user, 2, kT0 + 5, lost);
        wxchat::DeleteSearchText(fts, user, first);
        wxchat::DeleteSearchText(fts, user, second);
        fts.Close();
    }
    // Both carved texts lose their ends to bytes that are no text (control bytes: bytes that are
    // not UTF-8 at all make the carving refuse the text).
    const std::string path = env.SearchDbPath(0);
    for (const std::string& text : {kept, lost}) {
        const int64_t at = dbfile::FindOffset(path, text);
        ASSERT_GE(at, 0);
        dbfile::WriteBytes(path, static_cast<uint64_t>(at) + text.size() - 7,
                           std::string("x\x01\x02\x03\x1f\x05\x06", 7));
    }
    EXPECT_TRUE(env.Parse(0));
    // The damaged copy of the kept message is that message; the lost one is only the beginning of
    // a text and is not shown as if it were all of it.
    EXPECT_THAT(env.Messages("Bob"), ElementsAre(Live(kT0, kept)));
}

// A deleted message whose text lost its end (to bytes that are no text, or a NUL) gets its words
// back from a whole copy of the search index; without one it is left out, never shown cut, and a
// partner that only such messages had gets neither a conversation nor a placeholder number.
TEST(WxChatParser, ACutMessageComesBackWholeFromTheIndexOrNotAtAll)
{
    ChatEnv env;
    env.AddAccount(0, "wxid_me0001", "Me");
    env.AddContact(0, "wxid_bob001", "Bob");
    const std::string restored = "the search index keeps every word of this message";
    const std::string cut = "nothing else keeps the end of this message anywhere";
    const std::string nulled = "a NUL stands where the end of this message was";
    const std::string lone = "the only message of a stranger, cut short as well";
    const std::string whole = "a stranger's message that stayed whole in the file";
    {
        DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(0));
        DbBuilder fts = wxchat::CreateSearchDb(env.SearchDbPath(0));
        const std::string bob = wxchat::AddChatTable(mm, "wxid_bob001");
        const std::string stranger = wxchat::AddChatTable(mm, "wxid_lonely1");
        const std::string other = wxchat::AddChatTable(mm, "wxid_other22");
        const int64_t user = wxchat::InsertSearchUser(fts, "wxid_bob001");
        wxchat::InsertMessage(mm, bob, {.CreateTime = kT0, .Message = "hello"});
        wxchat::InsertMessage(mm, bob, {.CreateTime = kT0 + 5, .Message = restored});
        wxchat::InsertMessage(mm, bob, {.CreateTime = kT0 + 6, .Message = cut});
        wxchat::InsertMessage(mm, bob, {.CreateTime = kT0 + 7, .Message = nulled});
        wxchat::InsertMessage(mm, stranger, {.CreateTime = kT0 + 8, .Message = lone});
        wxchat::InsertMessage(mm, other, {.CreateTime = kT0 + 9, .Message = whole});
        const int64_t doc = wxchat::InsertSearchText(fts, user, 2, kT0 + 5, restored);
        mm.Delete(bob, "MesLocalID > 1");
        mm.Delete(stranger, "1");
        mm.Delete(other, "1");
        wxchat::DeleteSearchText(fts, user, doc);
        mm.Close();
        fts.Close();
    }
    const std::string path = env.MessageDbPath(0);
    for (const std::string& text : {restored, cut, nulled, lone}) {
        const int64_t at = dbfile::FindOffset(path, text);
        ASSERT_GE(at, 0) << text;
        const std::string over = text == nulled ? std::string(6, '\0') : std::string("\x01\x02\x03\x1f\x05\x06", 6);
        dbfile::WriteBytes(path, static_cast<uint64_t>(at) + text.size() - over.size(), over);
    }
    EXPECT_TRUE(env.Parse(0));
    EXPECT_THAT(env.Messages("Bob"), ElementsAre(Live(kT0, "hello"), Gone(kT0 + 5, restored)));
    EXPECT_THAT(env.Conversations(), ElementsAre("Bob|D", "未知0|D"));
    EXPECT_THAT(env.Messages("未知0"), ElementsAre(Gone(kT0 + 9, whole)));
    EXPECT_EQ(WxPlaceholderContacts(*env.Engine).Count, 1);
}

// A deleted message whose end a later row of its page took (SQLite took that row's cell from the
// end of the message's free block, then deleted that row too) is carved cut at the later cell.
// Its words come back whole from the live search index's text of its partner and time; without
// one it is left out, never shown cut or with the later row's bytes as its end.
TEST(WxChatParser, AMessageALaterRowCutComesBackWholeFromTheLiveIndexOrNotAtAll)
{
    ChatEnv env;
    env.AddAccount(0, "wxid_me0001", "Me");
    env.AddContact(0, "wxid_bob001", "Bob");
    env.AddContact(0, "wxid_carol1", "Carol");
    const std::string indexed = "the live search index still keeps every word of this message";
    const std::string unindexed = "no text of the search index keeps the words of this message";
    const std::string elsewhere = "an index text of another partner has the words of this message";
    const std::string misfiled = "its index text lies in another table than its user's row names";
    {
        DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(0));
        DbBuilder fts = wxchat::CreateSearchDb(env.SearchDbPath(0));
        const std::string bob = wxchat::AddChatTable(mm, "wxid_bob001");
        const int64_t bobUser = wxchat::InsertSearchUser(fts, "wxid_bob001");
        const int64_t carolUser = wxchat::InsertSearchUser(fts, "wxid_carol1");
        // A live message on either side of each deleted one keeps their free blocks apart (and
        // from the page's unused middle).
        std::vector<int64_t> locals;
        const std::string texts[] = {indexed, unindexed, elsewhere, misfiled};
        for (int i = 0; i < 4; ++i) {
            wxchat::InsertMessage(mm, bob, {.CreateTime = kT0 + 10 * i, .Message = "live " + std::to_string(i)});
            locals.push_back(wxchat::InsertMessage(mm, bob, {.CreateTime = kT0 + 10 * i + 1, .Message = texts[i]}));
        }
        wxchat::InsertMessage(mm, bob, {.CreateTime = kT0 + 40, .Message = "live 4"});
        wxchat::InsertSearchText(fts, bobUser, locals[0], kT0 + 1, indexed);
        wxchat::InsertSearchText(fts, carolUser, locals[2], kT0 + 21, elsewhere);
        wxchat::InsertSearchText(fts, bobUser, locals[3], kT0 + 31, misfiled, static_cast<int>(bobUser + 1) % 10);
        for (int i = 0; i < 4; ++i) {
            mm.Delete(bob, "MesLocalID = " + std::to_string(locals[static_cast<size_t>(i)]));
            wxchat::InsertMessage(mm, bob, {.MesLocalID = 100 + i, .CreateTime = kT0 + 100 + i, .Message = "ok"});
            mm.Delete(bob, "MesLocalID = " + std::to_string(100 + i));
        }
        mm.Close();
        fts.Close();
    }
    // Each later cell lies whole at the end of a deleted message's bytes.
    for (const std::string& text : {indexed, unindexed, elsewhere, misfiled})
        EXPECT_LT(dbfile::FindOffset(env.MessageDbPath(0), text), 0) << text;
    EXPECT_TRUE(env.Parse(0));
    std::vector<std::string> messages;
    for (const std::string& m : env.Messages("Bob")) {
        const std::string text = m.substr(m.find(' ') + 1);
        if (text.rfind("live ", 0) != 0 && text != "ok") messages.push_back(m);
    }
    EXPECT_THAT(messages, ElementsAre(Gone(kT0 + 1, indexed), Gone(kT0 + 31, misfiled)));
    EXPECT_THAT(env.Messages("Carol"), IsEmpty());
}

// The last two messages of a conversation deleted: the page is left empty with their bytes as
// they were, and the next message goes at the page's end, over all of the first one and the last
// byte of the other. Where that byte is its status, which no message shows, the deleted message
// comes back with its text, time and direction; where it is its type's (stored behind the text),
// it gives nothing.
TEST(WxChatParser, ADeletedMessageWhoseLastByteALaterRowTookKeepsWhatAMessageShows)
{
    const std::string text = "the text, time and direction of this message are whole";
    const std::string link = wxchat::LinkXml("Shared page", "https://s.example/", "", "");
    struct Case {
        const char* name;
        const std::string* message;
        int type;  // of the deleted message: 1 is held by its serial type, 49 takes a byte
        bool delivered;
    };
    for (const Case& k : {Case{"status taken", &text, 1, true}, Case{"type taken", &link, 49, false}}) {
        SCOPED_TRACE(k.name);
        ChatEnv env;
        env.AddAccount(0, "wxid_me0001", "Me");
        env.AddContact(0, "wxid_bob001", "Bob");
        {
            DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(0));
            const std::string bob = wxchat::AddChatTable(mm, "wxid_bob001");
            // The first and the later message differ by one byte of text: the later cell is one
            // byte longer (their payload lengths and texts have serial types of the same size).
            wxchat::InsertMessage(mm, bob, {.CreateTime = kT0 + 1, .Message = std::string(100, 'a')});
            wxchat::InsertMessage(mm, bob, {.CreateTime = kT0 + 2, .Message = *k.message, .Type = k.type});
            mm.Delete(bob, "1");
            wxchat::InsertMessage(mm, bob, {.CreateTime = kT0 + 4, .Message = std::string(101, 'l')});
            mm.Close();
        }
        // The later cell begins at the deleted message's last byte: its status, or its type behind
        // the status.
        const Blob file = dbfile::ReadFile(env.MessageDbPath(0));
        const int64_t at = dbfile::FindOffset(env.MessageDbPath(0), *k.message);
        ASSERT_GT(at, 0);
        const size_t behind = static_cast<size_t>(at) + k.message->size() + (k.type == 1 ? 0 : 1);
        ASSERT_LT(behind + 3, file.size());
        EXPECT_EQ(
            Blob(file.begin() + static_cast<ptrdiff_t>(behind), file.begin() + static_cast<ptrdiff_t>(behind) + 3),
            (Blob{125, 3, 11}));  // its payload length, rowid and header length

        EXPECT_TRUE(env.Parse(0));
        std::vector<std::string> deleted;
        for (const std::string& m : env.Messages("Bob"))
            if (m[0] == 'D') deleted.push_back(m);
        if (k.delivered) EXPECT_THAT(deleted, ElementsAre(Gone(kT0 + 2, text)));
        else EXPECT_THAT(deleted, IsEmpty());
    }
}

// A leaf filled up to its cell pointers keeps its last message right behind them. Deleted, that
// message leaves its bytes to the room below the cell content; the messages written since into
// the free blocks of two other deleted ones add pointers, and the array takes the first bytes of
// its cell: its lead and header length, and up to the serial types of its first four columns.
// The rest of its record header and every value are whole: the message comes back.
TEST(WxChatParser, ADeletedMessageWhoseLeadTheCellPointersTookComesBack)
{
    const std::string text = "behind the pointers";
    struct Case {
        const char* name;
        int typesTaken;  // serial types the pointers took besides the lead and header length
    };
    // TableVer's and MesLocalID's serial types, then MesSvrID's and CreateTime's too.
    for (const Case& k :
         {Case{"lead and header length", 0}, Case{"and two serial types", 2}, Case{"and four serial types", 4}}) {
        SCOPED_TRACE(k.name);
        ChatEnv env;
        env.AddAccount(0, "wxid_me0001", "Me");
        env.AddContact(0, "wxid_bob001", "Bob");
        const std::string path = env.MessageDbPath(0);
        const int64_t last = 200;  // its row id takes two bytes
        const uint32_t lead = 3;   // payload length and row id
        uint32_t cell = 0;
        std::string message = text;
        {
            DbBuilder mm = wxchat::CreateMessageDb(path, 1024);
            const std::string bob = wxchat::AddChatTable(mm, "wxid_bob001");
            // Even numbers: the messages written later take the odd ones between them. The last
            // message fills the room.
            const wxchat::SFullLeaf full = wxchat::FillLeafToPointers(mm, bob, kT0, 150, last, message);
            auto leaf = [&] { return dbfile::ParsePage(dbfile::ReadPage(path, full.Page), full.Page); };
            cell = full.LastCell;
            ASSERT_EQ(cell, leaf().unallocatedBegin);
            mm.Delete(bob, "MesLocalID IN (6, 10, ?)", {static_cast<long long>(last)});
            // Pointers over the lead, its header length and the types taken.
            const uint32_t cover = cell + lead + 1 + static_cast<uint32_t>(k.typesTaken);
            for (int64_t later = 3; leaf().unallocatedBegin < cover; later += 2)
                wxchat::InsertMessage(mm, bob, {.MesLocalID = later, .CreateTime = kT0 + later, .Message = "later"});
            ASSERT_EQ(leaf().unallocatedBegin, cover);
            ASSERT_GE(leaf().unallocatedEnd, cell + lead + 23 + message.size());  // the cell's bytes are room
            mm.Close();
        }
        // Behind the pointers: the text's serial type.
        const int64_t at = dbfile::FindOffset(path, message);
        ASSERT_GT(at, 0);
        const uint64_t page = dbfile::PageOffset(path, static_cast<uint32_t>(at / dbfile::PageSize(path) + 1));
        EXPECT_EQ(dbfile::ReadFile(path)[page + cell + lead + 5], 2 * message.size() + 13);

        EXPECT_TRUE(env.Parse(0));
        EXPECT_THAT(env.Messages("Bob"), testing::Contains(Gone(kT0 + last, message)));
    }
}

// A deleted message under the cell pointers whose header they took up to its text's serial type,
// of two bytes, 0x88 0x77 (a text of 565 bytes), and whose text a cell written later took from its
// 54th byte on (freed since: a block header over that cell's lead, its serial types behind it).
// The type's second byte alone reads as a text of 53 bytes, which ends at that block. The byte
// before it, 0x88 at an even offset, is neither CreateTime's serial type nor the first byte of a
// pointer: that reading is none, and the message, whose text is not whole, gives nothing.
TEST(WxChatParser, ADeletedMessageUnderThePointersIsNotReadFromTheLastByteOfItsTextsType)
{
    ChatEnv env;
    env.AddAccount(0, "wxid_me0001", "Me");
    env.AddContact(0, "wxid_bob001", "Bob");
    const std::string path = env.MessageDbPath(0);
    {
        DbBuilder mm = wxchat::CreateMessageDb(path);
        wxchat::InsertMessage(mm, wxchat::AddChatTable(mm, "wxid_bob001"), {.CreateTime = kT0, .Message = "stays"});
        mm.Close();
    }
    // Bob's leaf: the page of the live message.
    const auto page = static_cast<uint32_t>(dbfile::FindOffset(path, "stays") / dbfile::PageSize(path) + 1);
    const dbfile::BtreePage leaf = dbfile::ParsePage(dbfile::ReadPage(path, page), page);
    const uint32_t at = (leaf.unallocatedBegin + 16) & ~1u;  // the type's first byte, at an even offset
    const std::string cut = "the first fifty-three bytes of a text: later cells on";
    ASSERT_EQ(cut.size(), 53u);
    const auto time = static_cast<uint32_t>(kT0 + 5);
    // Stale pointers, then the rest of the header: the text's type, Status's, ImgStatus's, Type's
    // and Des's. Then MesSvrID, CreateTime and the text's first 53 bytes.
    Blob bytes{0x05,
               0x0d,
               0x05,
               0x0d,
               0x88,
               0x77,
               1,
               9,
               9,
               9,
               0x10,
               0,
               0,
               0,
               0,
               5,
               0xeb,
               0xbf,
               static_cast<uint8_t>(time >> 24),
               static_cast<uint8_t>(time >> 16),
               static_cast<uint8_t>(time >> 8),
               static_cast<uint8_t>(time)};
    for (const char c : cut) bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back('t');  // read as Status's value
    // The later cell's block (64 bytes) and serial types, then bytes that are no cell's start.
    for (uint8_t v : {0, 0, 0, 0x40, 9, 0, 6, 4, 0x11, 1, 9, 9, 8}) bytes.push_back(v);
    bytes.insert(bytes.end(), 600, 'q');
    ASSERT_LT(at + bytes.size(), leaf.unallocatedEnd);
    dbfile::WriteBytes(path, dbfile::PageOffset(path, page) + at - 4, bytes);

    EXPECT_TRUE(env.Parse(0));
    EXPECT_THAT(env.Messages("Bob"), ElementsAre(Live(kT0, "stays")));
}

// The search index's texts of a conversation deleted but the last: their content pages are freed,
// and the deletion's own segments, written as it is committed, take them again. A text the
// segments have not written over lies in the unused room of a segments leaf; a deleted message
// whose only copy it is comes back.
TEST(WxChatParser, AnIndexTextOnAPageAnotherTableTookSinceComesBack)
{
    ChatEnv env;
    env.AddAccount(0, "wxid_me0001", "Me");
    env.AddContact(0, "wxid_bob001", "Bob");
    auto text = [](int i) {  // words of its own: the deletion's segments take several pages
        std::string t = "target" + std::to_string(i) + " ";
        for (int w = 0; w < 20; ++w) t += "w" + std::to_string(i) + "n" + std::to_string(w) + " ";
        return t;
    };
    const int kept = 66;
    std::set<uint32_t> segments;
    {
        DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(0));
        const std::string bob = wxchat::AddChatTable(mm, "wxid_bob001");
        wxchat::InsertMessage(mm, bob, {.CreateTime = kT0, .Message = "live"});
        mm.Close();
        DbBuilder fts = wxchat::CreateSearchDb(env.SearchDbPath(0));
        const int64_t user = wxchat::InsertSearchUser(fts, "wxid_bob001");
        fts.Exec("BEGIN");
        std::vector<int64_t> docs;
        for (int i = 1; i <= 120; ++i) docs.push_back(wxchat::InsertSearchText(fts, user, 100 + i, kT0 + i, text(i)));
        fts.Exec("COMMIT");
        fts.Exec("BEGIN");
        for (size_t i = 0; i < 115; ++i) wxchat::DeleteSearchText(fts, user, docs[i]);
        fts.Exec("COMMIT");
        for (uint32_t leaf : fts.LeafPagesOf("fts_message_table_" + std::to_string(user % 10) + "_segments"))
            segments.insert(leaf);
        fts.Close();
    }
    const std::string path = env.SearchDbPath(0);
    const int64_t at = dbfile::FindOffset(path, text(kept));
    ASSERT_GT(at, 0);
    EXPECT_EQ(dbfile::CountOccurrences(path, text(kept)), 1u);
    EXPECT_TRUE(segments.count(static_cast<uint32_t>(at / dbfile::PageSize(path) + 1)));

    EXPECT_TRUE(env.Parse(0));
    EXPECT_THAT(env.Messages("Bob"), testing::Contains(Gone(kT0 + kept, text(kept))));
}

// Ann's conversation frees a leaf, and Bob's takes it for his next message in the same transaction:
// Bob writes only at the page's end, Ann's cells stay whole below. Both tables number their
// messages AUTOINCREMENT, which never gives a number twice: a stale cell whose number Bob holds
// live at another time, or never gave, is no message of Bob's, and no cell below such a cell is
// either (Bob never wrote that far down the page). Those messages come back without a partner, or
// with Ann where the search index names her; Bob's own deleted message keeps him.
// An account with the conversations of Ann and Bob in "MM.sqlite", their messages told apart by
// number, text and time.
class WxChatPageTaken : public testing::Test {
protected:
    WxChatPageTaken()
    {
        env.AddAccount(0, "wxid_me0001", "Me");
        env.AddContact(0, "wxid_ann001", "Ann");
        env.AddContact(0, "wxid_bob001", "Bob");
    }
    static std::string annText(int64_t id) { return "ann message " + std::to_string(id) + " " + std::string(60, 'a'); }
    static std::string bobText(int64_t id) { return "bob message " + std::to_string(id) + " " + std::string(60, 'b'); }
    static int64_t annTime(int64_t id) { return kT0 + id; }
    static int64_t bobTime(int64_t id) { return kT0 + 5000 + id; }
    static void Add(DbBuilder& mm, const std::string& table, int64_t id, int64_t time, const std::string& text)
    {
        wxchat::InsertMessage(mm, table, {.MesLocalID = id, .CreateTime = time, .Message = text});
    }

    ChatEnv env;
    const std::string path = env.MessageDbPath(0);
};

TEST_F(WxChatPageTaken, StaleMessagesOnAPageAnotherConversationTookAreNotGivenItsPartner)
{
    // Ann's cells that lie on the page Bob took only: 81-87 Bob holds live; 88 Bob gave and
    // deleted, below those; 106 Bob holds live, and the search index names Ann; 110 Bob never gave.
    const std::vector<int64_t> stale = {81, 84, 87, 88, 106, 110};
    const int64_t unproven = 88, indexed = 106;
    uint32_t taken = 0;
    int64_t bobLast = 90;
    {
        DbBuilder mm = wxchat::CreateMessageDb(path);
        const std::string ann = wxchat::AddChatTable(mm, "wxid_ann001");
        const std::string bob = wxchat::AddChatTable(mm, "wxid_bob001");
        auto add = [&](const std::string& table, int64_t id, int64_t time, const std::string& text) {
            Add(mm, table, id, time, text);
        };
        mm.Exec("BEGIN");
        for (int64_t id = 31; id <= bobLast; ++id) add(bob, id, bobTime(id), bobText(id));
        for (int64_t id = 41; id <= 110; ++id) add(ann, id, annTime(id), annText(id));
        mm.Exec("COMMIT");
        const std::vector<uint32_t> annLeaves = mm.LeafPagesOf(ann);
        ASSERT_EQ(annLeaves.size(), 2u);
        const size_t bobLeaves = mm.LeafPagesOf(bob).size();
        mm.Exec("BEGIN");
        // Deleted from the last one down, Ann's cells keep their leads; once her rows fit the root,
        // her leaves are free, and Bob's next leaf is one of them.
        for (int64_t id = 110; id >= 75; --id) mm.Delete(ann, "MesLocalID=?", {id});
        ASSERT_EQ(mm.LeafPagesOf(ann).size(), 1u);
        while (mm.LeafPagesOf(bob).size() == bobLeaves) {
            ++bobLast;
            add(bob, bobLast, bobTime(bobLast), bobText(bobLast));
        }
        mm.Exec("COMMIT");
        taken = mm.LeafPagesOf(bob).back();
        ASSERT_TRUE(taken == annLeaves[0] || taken == annLeaves[1]);
        ASSERT_GE(bobLast, indexed);
        ASSERT_LT(bobLast, 110);
        mm.Delete(bob, "MesLocalID=?", {static_cast<long long>(unproven)});  // on a page of Bob's own
        ASSERT_EQ(mm.LeafPagesOf(bob).back(), taken);
        mm.Close();
        DbBuilder fts = wxchat::CreateSearchDb(env.SearchDbPath(0));
        const int64_t user = wxchat::InsertSearchUser(fts, "wxid_ann001");
        wxchat::DeleteSearchText(fts, user,
                                 wxchat::InsertSearchText(fts, user, indexed, annTime(indexed), annText(indexed)));
        fts.Close();
    }
    const Blob page = dbfile::ReadPage(path, taken);
    const std::string_view bytes(reinterpret_cast<const char*>(page.data()), page.size());
    for (int64_t id : stale) {
        ASSERT_EQ(dbfile::CountOccurrences(path, annText(id)), 1u) << id;
        ASSERT_LT(bytes.find(annText(id)), dbfile::ParsePage(page, taken).cellContentStart) << id;
    }
    ASSERT_LT(bytes.find(annText(unproven)), bytes.find(annText(87)));

    EXPECT_TRUE(env.Parse(0));
    const std::vector<std::string> withBob = env.Messages("Bob"), withAnn = env.Messages("Ann"),
                                   apart = env.Messages(std::string(CWxSMS::kUnattributedLabel));
    for (const std::string& m : withBob) EXPECT_EQ(m.find("ann message"), std::string::npos) << m;
    EXPECT_THAT(withBob, testing::Contains(Gone(bobTime(unproven), bobText(unproven))));
    for (int64_t id : stale) {
        SCOPED_TRACE(id);
        const std::string m = Gone(annTime(id), annText(id));
        EXPECT_EQ(std::count(withAnn.begin(), withAnn.end(), m), id == indexed ? 1 : 0);
        EXPECT_EQ(std::count(apart.begin(), apart.end(), m), id == indexed ? 0 : 1);
    }
}

// The older cell below the freed message: of a message Ann deleted, or of one she holds live again
// on a page of her own, numbered above every number Bob gave (Bob's numbers begin below Ann's);
// or of a message Ann deleted, or holds live again, whose number Bob may have given and deleted,
// but never on the page he took: it lies below the numbers Bob holds next to the page's (Bob's
// numbers begin above). Bob writes over two of Ann's cells, or over five: the freed message lies
// far enough from the page's end that the last bytes of the cell below and the first of the
// freed message's block header read as a block header of a size that fits the page, a reading
// of the freed message three bytes before its own.
struct SBelowCase {
    bool BelowLive;
    int64_t AnnFirst, BobFirst;
    size_t Over = 2;  // the cells Bob writes on the page he takes
};
class WxChatPageTakenBelow : public WxChatPageTaken, public testing::WithParamInterface<SBelowCase> {};
INSTANTIATE_TEST_SUITE_P(DeletedOrLive, WxChatPageTakenBelow,
                         testing::Values(SBelowCase{false, 500, 200}, SBelowCase{true, 500, 200},
                                         SBelowCase{false, 200, 500}, SBelowCase{true, 200, 500},
                                         SBelowCase{false, 500, 200, 5}));

TEST_P(WxChatPageTakenBelow, AFreedMessageRunningOnFromAnotherConversationsCellIsNotGivenThePagesPartner)
{
    const bool belowLive = GetParam().BelowLive;
    const size_t over = GetParam().Over;
    // Cells of one size: numbers of three digits (two varint bytes), texts of one length.
    // On each of Ann's leaves, from its top: the cells Bob's write over when he takes the page,
    // the one Ann deleted while the page was hers (its block header took its lead, and with it its
    // number), and the one below.
    std::map<uint32_t, std::pair<int64_t, int64_t>> freedAndBelow;  // by leaf
    uint32_t taken = 0;
    {
        DbBuilder mm = wxchat::CreateMessageDb(path);
        const std::string ann = wxchat::AddChatTable(mm, "wxid_ann001");
        const std::string bob = wxchat::AddChatTable(mm, "wxid_bob001");
        auto add = [&](const std::string& table, int64_t id, int64_t time, const std::string& text) {
            Add(mm, table, id, time, text);
        };
        int64_t bobLast = GetParam().BobFirst - 1;
        mm.Exec("BEGIN");
        while (mm.LeafPagesOf(bob).size() < 2) {
            ++bobLast;
            add(bob, bobLast, bobTime(bobLast), bobText(bobLast));
        }
        for (int64_t id = GetParam().AnnFirst; id < GetParam().AnnFirst + 200; ++id)
            add(ann, id, annTime(id), annText(id));
        mm.Exec("COMMIT");
        const std::vector<uint32_t> annLeaves = mm.LeafPagesOf(ann);
        ASSERT_GE(annLeaves.size(), 2u);
        for (uint32_t leaf : annLeaves) {
            const Blob page = dbfile::ReadPage(path, leaf);
            std::vector<uint16_t> cells = dbfile::ParsePage(page, leaf).cellOffsets;
            std::sort(cells.rbegin(), cells.rend());
            ASSERT_GE(cells.size(), over + 2);
            auto idAt = [&](size_t k) {  // the cell's 1-byte payload length, then its 2-byte row id
                return static_cast<int64_t>((page[cells[k] + 1] & 0x7f) << 7 | page[cells[k] + 2]);
            };
            for (size_t k = 1; k < over + 2; ++k) ASSERT_EQ(idAt(k), idAt(k - 1) + 1);
            freedAndBelow[leaf] = {idAt(over), idAt(over + 1)};
        }
        for (const auto& [leaf, ids] : freedAndBelow)
            mm.Delete(ann, "MesLocalID=?", {static_cast<long long>(ids.first)});
        const size_t bobLeaves = mm.LeafPagesOf(bob).size();
        mm.Exec("BEGIN");
        mm.Exec("DELETE FROM " + ann);  // every leaf freed whole
        while (mm.LeafPagesOf(bob).size() == bobLeaves) {
            ++bobLast;
            add(bob, bobLast, bobTime(bobLast), bobText(bobLast));
        }
        for (size_t k = 1; k < over; ++k) {
            ++bobLast;
            add(bob, bobLast, bobTime(bobLast), bobText(bobLast));
        }
        mm.Exec("COMMIT");
        taken = mm.LeafPagesOf(bob).back();
        ASSERT_EQ(dbfile::ParsePage(dbfile::ReadPage(path, taken), taken).cellOffsets.size(), over);
        ASSERT_TRUE(freedAndBelow.count(taken));
        const int64_t below = freedAndBelow.at(taken).second;
        if (belowLive) add(ann, below, annTime(below), annText(below));
        ASSERT_NE(mm.LeafPagesOf(ann).back(), taken);
        mm.Close();
    }
    const auto [freed, below] = freedAndBelow.at(taken);
    const Blob page = dbfile::ReadPage(path, taken);
    const std::string_view bytes(reinterpret_cast<const char*>(page.data()), page.size());
    ASSERT_LT(bytes.find(annText(below)), bytes.find(annText(freed)));
    ASSERT_LT(bytes.find(annText(freed)), dbfile::ParsePage(page, taken).cellContentStart);

    EXPECT_TRUE(env.Parse(0));
    for (const std::string& m : env.Messages("Bob")) EXPECT_EQ(m.find("ann message"), std::string::npos) << m;
    const std::vector<std::string> apart = env.Messages(std::string(CWxSMS::kUnattributedLabel));
    EXPECT_THAT(apart, testing::Contains(Gone(annTime(freed), annText(freed))));
    if (belowLive) EXPECT_THAT(env.Messages("Ann"), testing::Contains(Live(annTime(below), annText(below))));
    else EXPECT_THAT(apart, testing::Contains(Gone(annTime(below), annText(below))));
}
