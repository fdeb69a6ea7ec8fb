// The WeChat record objects, built from engine records made in the test: conversations of every
// message kind per own account, keyed by the partner's user name; contacts grouped into friends,
// public accounts and chat groups per account, accounts found by their Id.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "../scan/ScanFakes.h"
#include "BridgeTestSupport.h"
#include "WxConversions.h"

using namespace bridgetest;

namespace {

const std::string kRoot = "/var/mobile/Applications/com.tencent.xin/Documents/0123abcd";

std::vector<SWxOwnData> Accounts()
{
    return {{0, "Me", "wxid_me", kRoot, "mm", "http://avatar/me"},
            {1, "Other", "wxid_other", kRoot + "2/", "mm2", "http://avatar/other"}};
}

SWxContact* Contact(CRecordList<SWxContact>& list, int account, int type, const std::string& user,
                    const std::string& nick, bool deleted = false)
{
    SWxContact* c = Append(list);
    c->AccountIndex = account;
    c->Type = type;
    c->UserName = user;
    c->NickName = nick;
    c->Deleted = deleted;
    return c;
}

SWxChatFriend* Chat(CRecordList<SWxChatFriend>& chats, SWxContact* partner)
{
    SWxChatFriend* f = Append(chats);
    f->Contact = partner;
    return f;
}

SWxChatSMS* Msg(SWxChatFriend* f, int type, int64_t time, bool fromMe = false, bool deleted = false)
{
    SWxChatSMS* m = Append(f->Messages);
    m->Type = type;
    m->CreateTime = time;
    m->FromMe = fromMe;
    m->Deleted = deleted;
    m->AccountIndex = f->Contact ? f->Contact->AccountIndex : 0;
    return m;
}

// An environment whose backup holds the files of `present` (device path -> full path).
struct Env {
    std::map<QString, QString> Present;
    std::vector<QString> LookedUp;
    std::vector<std::string> Logs;
    QStringList Filtered;
    int Waits = 0;

    SWxConversionEnv Get()
    {
        SWxConversionEnv env;
        env.Gate = [this] { ++Waits; };
        env.FindResource = [this](const QString& path) {
            LookedUp.push_back(path);
            const auto it = Present.find(path);
            return it == Present.end() ? QStringLiteral("") : it->second;
        };
        env.IsFiltered = [this](const QString& user, const QString&) { return Filtered.contains(user); };
        env.Log = [this](const QString& line) { Logs.push_back(line.toStdString()); };
        return env;
    }
};

QStringList Keys(const NSWXChatRecordData& r) { return r.WXChatFriendArray.keys(); }

// The two ways of converting chats: reading the engine's records, or taking them (each message let
// go once converted, as the application does). Both give the same record objects.
struct SConversion {
    const char* Name;
    bool Takes;
};

void PrintTo(const SConversion& c, std::ostream* os) { *os << c.Name; }

class WxChatsConverted : public testing::TestWithParam<SConversion> {
protected:
    // The conversion of the parameter; taking leaves every conversation without messages, reading
    // leaves them all.
    QList<NSWXChatRecordData> Convert(CRecordList<SWxChatFriend>& chats, const std::vector<SWxOwnData>& accounts,
                                      const SWxConversionEnv& env)
    {
        std::vector<int> counts;
        for (const SWxChatFriend* f = chats.GetHead(); f; f = f->Next) counts.push_back(f->Messages.Count);
        const QList<NSWXChatRecordData> out = GetParam().Takes ? TakeWxChats(chats.GetHead(), accounts, env)
                                                               : ConvertWxChats(chats.GetHead(), accounts, env);
        std::vector<int> left;
        for (const SWxChatFriend* f = chats.GetHead(); f; f = f->Next) {
            left.push_back(f->Messages.Count);
            EXPECT_EQ(f->Messages.GetHead() == nullptr, f->Messages.Count == 0);
        }
        EXPECT_EQ(left, GetParam().Takes ? std::vector<int>(counts.size(), 0) : counts);
        return out;
    }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(ReadOrTaken, WxChatsConverted,
                         testing::Values(SConversion{"Read", false}, SConversion{"Taken", true}),
                         [](const testing::TestParamInfo<SConversion>& info) { return std::string(info.param.Name); });

// A copy of a message shares its fields until one of them changes its own: a page that fills in
// its copy changes neither the delivered message nor another page's copy.
TEST(WxChatConversion, ACopyOfAMessageChangesOnlyItself)
{
    NSWXChatSMSData a;
    a.EditDetails().URL = QStringLiteral("https://a");
    a.EditDetails().CallTime = 5;
    NSWXChatSMSData b = a;
    EXPECT_EQ(&b.Details(), &a.Details());
    b.EditDetails().URL = QStringLiteral("https://b");
    EXPECT_EQ(a.Details().URL, "https://a");
    EXPECT_EQ(b.Details().URL, "https://b");
    EXPECT_EQ(b.Details().CallTime, 5);

    const NSWXChatSMSData plain;
    NSWXChatSMSData filled = plain;
    filled.EditDetails().bIsVoice = true;
    EXPECT_FALSE(plain.Details().bIsVoice);
    EXPECT_TRUE(plain.Details().URL.isNull());
    EXPECT_TRUE(filled.Details().bIsVoice);
}

TEST_P(WxChatsConverted, ConversationsOfEveryMessageKind)
{
    LocalZone zone("CST-8");
    CRecordList<SWxContact> contacts;
    SWxContact* friendA = Contact(contacts, 0, WXCONTACT_FRIEND, "wxid_a", "Namesake");
    friendA->Alias = "alias_a";
    friendA->Region = "CN/Beijing";
    friendA->Sign = "hi";
    friendA->Phones = "138 139";
    friendA->HeadImgUrl = "http://avatar/a";
    SWxContact* room = Contact(contacts, 0, WXCONTACT_CHATROOM, "123@chatroom", "", true);

    CRecordList<SWxChatFriend> chats;
    SWxChatFriend* a = Chat(chats, friendA);
    const int64_t t = 1457067909;  // 2016-03-04 13:05:09 in UTC+8
    Msg(a, WXMSG_TEXT, t)->Content = "hello";
    SWxChatSMS* pic = Msg(a, WXMSG_PICTURE, t + 1, true);
    pic->EditDetails().ResourcesFile = "Img/0cc175b9c0f1b6a831c399e269772661/5";
    Msg(a, WXMSG_VOICE, t + 2)->EditDetails().ResourcesFile = "Audio/0cc175b9c0f1b6a831c399e269772661/6";
    SWxChatSMS* card = Msg(a, WXMSG_CARD, t + 3);
    card->EditDetails().CardNickName = "Card Person";
    card->EditDetails().CardUserName = "card_id";
    Msg(a, WXMSG_VIDEO, t + 4)->EditDetails().ResourcesFile = "Video/0cc175b9c0f1b6a831c399e269772661/7";
    Msg(a, WXMSG_SHORT_VIDEO, t + 5)->EditDetails().ResourcesFile = "Video/0cc175b9c0f1b6a831c399e269772661/8";
    Msg(a, WXMSG_EMOTICON, t + 6);
    Msg(a, WXMSG_LOCATION, t + 7)->EditDetails().LocationLabel = "Tiananmen";
    SWxChatSMS* link = Msg(a, WXMSG_LINK, t + 8);
    link->EditDetails().UrlDes = "a description";
    link->EditDetails().UrlImage = "http://thumb";
    SWxChatSMS* call = Msg(a, WXMSG_CALL, t + 9, true);
    call->EditDetails().CallSeconds = 75;
    call->EditDetails().IsVoice = true;
    Msg(a, WXMSG_RED_PACKET, t + 10);
    Msg(a, 10000, 1457200000, false, true);  // a system message: not shown, but it was deleted
    SWxChatFriend* r = Chat(chats, room);
    SWxChatSMS* inRoom = Msg(r, WXMSG_TEXT, t + 86400);
    inRoom->Content = "to the group";
    inRoom->Sender = std::make_shared<const SWxSender>(SWxSender{"", "Member One", "http://avatar/m1"});

    Env env;
    env.Present[QString::fromStdString(kRoot + "/Img/0cc175b9c0f1b6a831c399e269772661/5.pic")] = "/backup/ab/ab1";
    env.Present[QString::fromStdString(kRoot + "/Img/0cc175b9c0f1b6a831c399e269772661/5.pic_thum")] = "/backup/ab/ab2";
    env.Present[QString::fromStdString(kRoot + "/Video/0cc175b9c0f1b6a831c399e269772661/8.mp4")] = "/backup/ab/ab3";
    const QList<NSWXChatRecordData> out = Convert(chats, Accounts(), env.Get());
    EXPECT_EQ(env.Waits, 2);  // once per conversation

    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0].Account, "Me");
    EXPECT_EQ(out[0].sWxID, "wxid_me");
    EXPECT_EQ(out[0].sRoot, QString::fromStdString(kRoot));
    EXPECT_EQ(out[0].HeadImageUrl, "http://avatar/me");
    EXPECT_EQ(out[1].Account, "Other");
    EXPECT_TRUE(out[1].WXChatFriendArray.isEmpty());  // no conversation: still listed
    EXPECT_EQ(Keys(out[0]), (QStringList{"123@chatroom", "wxid_a"}));

    const NSWXChatFriendData& c = *out[0].getWXCharFriendobj("wxid_a");
    EXPECT_EQ(c.Account, "Me");
    EXPECT_EQ(c.AccountImageUrl, "http://avatar/me");
    EXPECT_EQ(c.FrinedAccount, "Namesake");
    EXPECT_EQ(c.FrinedAccountImageUrl, "http://avatar/a");
    EXPECT_EQ(c.csWxId, "wxid_a");
    EXPECT_EQ(c.csWxName, "alias_a");
    EXPECT_EQ(c.csAddress, "CN/Beijing");
    EXPECT_EQ(c.csBody, "hi");
    EXPECT_EQ(c.csPhone, "138 139");
    EXPECT_TRUE(c.bFriend);
    EXPECT_TRUE(c.bDelete);           // the deleted system message marks it
    EXPECT_EQ(c.Date, "2016-03-04");  // the last shown message's day
    EXPECT_TRUE(c.SearchWXSMSData.isEmpty());

    const QList<NSWXChatSMSData>& m = c.WXSMSData;
    ASSERT_EQ(m.size(), 11);
    for (const NSWXChatSMSData& x : m) EXPECT_EQ(x.receiveState, x.bFromMe ? WXRECEIVE_SENT : WXRECEIVE_RECEIVED);
    EXPECT_EQ(m[0].eType, 1);
    EXPECT_EQ(m[0].Content, "hello");
    EXPECT_EQ(m[0].lDataTime, t);
    EXPECT_EQ(m[1].eType, 3);
    EXPECT_EQ(m[1].Content, "/backup/ab/ab2");
    EXPECT_EQ(m[1].Details().ResourcesFile, "/backup/ab/ab1");
    EXPECT_EQ(m[1].csWxId, "Me");  // sent: the own account
    EXPECT_EQ(m[1].ImageUrl, "http://avatar/me");
    EXPECT_EQ(m[2].Content, "");
    EXPECT_FALSE(m[2].Content.isNull());
    EXPECT_EQ(m[2].Details().ResourcesFile, "");  // the backup lacks the voice file
    EXPECT_EQ(m[3].Details().BcardNickName, "Card Person");
    EXPECT_EQ(m[3].Details().BcardPhone, "card_id");
    EXPECT_EQ(m[3].Details().BacrdHeadImage, "contact_logo.png");
    EXPECT_EQ(m[4].Content, "");
    EXPECT_EQ(m[4].Details().ResourcesFile, "");
    EXPECT_EQ(m[5].eType, 62);
    EXPECT_EQ(m[5].Details().ResourcesFile, "/backup/ab/ab3");
    EXPECT_EQ(m[6].Content, "[" + Title("WXSMSEXP") + "]");
    EXPECT_EQ(m[7].Content, "Tiananmen");
    EXPECT_EQ(m[8].Details().ULRTitle, "");
    EXPECT_FALSE(m[8].Details().ULRTitle.isNull());
    EXPECT_EQ(m[8].Details().URL, "");
    EXPECT_EQ(m[8].Content, "a description");
    EXPECT_EQ(m[8].Details().ULRImage, "http://thumb");
    EXPECT_TRUE(m[9].Content.isNull());  // a call has no content
    EXPECT_EQ(m[9].Details().CallTime, 75);
    EXPECT_TRUE(m[9].Details().bIsVoice);
    EXPECT_EQ(m[10].eType, 10001);
    EXPECT_TRUE(m[10].Content.isNull());
    // Messages of a type without fields of its own (text, emoticon, location, red packet) keep none:
    // they all point at the one empty set.
    const NSWXChatSMSDetails* none = &NSWXChatSMSData().Details();
    for (const int i : {0, 6, 7, 10}) EXPECT_EQ(&m[i].Details(), none) << i;
    for (const int i : {1, 2, 3, 4, 5, 8, 9}) EXPECT_NE(&m[i].Details(), none) << i;

    // The attachments were looked up under the account folder, by their full device paths.
    EXPECT_EQ(env.LookedUp.front(), QString::fromStdString(kRoot + "/Img/0cc175b9c0f1b6a831c399e269772661/5.pic_thum"));

    const NSWXChatFriendData& g = *out[0].getWXCharFriendobj("123@chatroom");
    EXPECT_EQ(g.FrinedAccount, Ui("WXGroup") + "1");
    EXPECT_FALSE(g.bFriend);
    EXPECT_TRUE(g.bDelete);
    ASSERT_EQ(g.WXSMSData.size(), 1);
    EXPECT_EQ(g.WXSMSData[0].csWxId, "Member One");  // received: the sender
    EXPECT_EQ(g.WXSMSData[0].ImageUrl, "http://avatar/m1");
    EXPECT_EQ(g.Date, "2016-03-05");
}

// A received message shows its sender's name and avatar; the messages of one sender, in any
// conversation, share one copy of each text (a large chat holds them once, not once per message).
TEST_P(WxChatsConverted, MessagesOfOneSenderShareItsTexts)
{
    CRecordList<SWxContact> contacts;
    CRecordList<SWxChatFriend> chats;
    SWxChatFriend* room = Chat(chats, Contact(contacts, 0, WXCONTACT_CHATROOM, "123@chatroom", "Family"));
    SWxChatFriend* other = Chat(chats, Contact(contacts, 0, WXCONTACT_CHATROOM, "456@chatroom", "Work"));
    const auto one = std::make_shared<const SWxSender>(SWxSender{"", "Member One", "http://avatar/m1"});
    const auto two = std::make_shared<const SWxSender>(SWxSender{"", "Member Two", "http://avatar/m2"});
    int64_t t = 1457067909;
    for (const auto& [chat, sender] : std::vector<std::pair<SWxChatFriend*, std::shared_ptr<const SWxSender>>>{
             {room, one}, {room, two}, {room, one}, {room, nullptr}, {other, one}}) {
        SWxChatSMS* m = Msg(chat, WXMSG_TEXT, ++t);
        m->Content = "text";
        m->Sender = sender;
    }
    Env env;
    const QList<NSWXChatRecordData> out = Convert(chats, Accounts(), env.Get());
    ASSERT_EQ(out.size(), 2);
    const QList<NSWXChatSMSData>& m = out[0].getWXCharFriendobj("123@chatroom")->WXSMSData;
    const QList<NSWXChatSMSData>& w = out[0].getWXCharFriendobj("456@chatroom")->WXSMSData;
    ASSERT_EQ(m.size(), 4);
    ASSERT_EQ(w.size(), 1);
    const std::pair<const char*, const char*> shown[] = {{"Member One", "http://avatar/m1"},
                                                         {"Member Two", "http://avatar/m2"},
                                                         {"Member One", "http://avatar/m1"},
                                                         {"", ""}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m[i].csWxId, QString::fromUtf8(shown[i].first)) << i;
        EXPECT_EQ(m[i].ImageUrl, QString::fromUtf8(shown[i].second)) << i;
        EXPECT_FALSE(m[i].csWxId.isNull()) << i;
    }
    EXPECT_EQ(w[0].csWxId, "Member One");
    for (const NSWXChatSMSData& same : {m[2], w[0]}) {
        EXPECT_TRUE(same.csWxId.isSharedWith(m[0].csWxId));
        EXPECT_TRUE(same.ImageUrl.isSharedWith(m[0].ImageUrl));
    }
}

TEST_P(WxChatsConverted, PartnersAreKeptApartByUserNameAndAccountsById)
{
    CRecordList<SWxContact> contacts;
    SWxContact* a = Contact(contacts, 0, WXCONTACT_FRIEND, "wxid_a", "Same Name");
    SWxContact* b = Contact(contacts, 0, WXCONTACT_FRIEND, "wxid_b", "Same Name");
    SWxContact* other = Contact(contacts, 2, WXCONTACT_FRIEND, "wxid_a", "Same Name");  // account Id 2
    SWxContact* placeholder = Contact(contacts, 2, WXCONTACT_PLACEHOLDER, "f00d", "");
    SWxContact* unnamed = Contact(contacts, 0, WXCONTACT_OFFICIAL, "gh_x", "");
    SWxContact* orphan = Contact(contacts, 7, WXCONTACT_FRIEND, "wxid_z", "Nobody's");
    SWxContact* keyless1 = Contact(contacts, 0, WXCONTACT_PLACEHOLDER, "", "");
    SWxContact* keyless2 = Contact(contacts, 0, WXCONTACT_PLACEHOLDER, "", "");

    CRecordList<SWxChatFriend> chats;
    Msg(Chat(chats, a), WXMSG_TEXT, 10)->Content = "to a";
    Msg(Chat(chats, b), WXMSG_TEXT, 11)->Content = "to b";
    Msg(Chat(chats, other), WXMSG_TEXT, 12)->Content = "other account";
    Msg(Chat(chats, placeholder), WXMSG_TEXT, 13)->Content = "to nobody known";
    SWxChatFriend* dropped = Chat(chats, unnamed);
    Msg(dropped, 9999, 14);  // only a message that is not shown
    Msg(Chat(chats, orphan), WXMSG_TEXT, 15)->Content = "lost";
    Msg(Chat(chats, a), WXMSG_TEXT, 16)->Content = "to a, later";  // the same partner again
    Msg(Chat(chats, keyless1), WXMSG_TEXT, 17)->Content = "first made-up partner";
    Msg(Chat(chats, keyless2), WXMSG_TEXT, 18)->Content = "second made-up partner";
    Msg(Chat(chats, keyless1), WXMSG_TEXT, 19)->Content = "first again";  // the same record again

    // Account Ids with a gap, and two accounts with one name.
    const std::vector<SWxOwnData> accounts = {{0, "Twin", "wxid_t1", kRoot, "", ""},
                                              {2, "Twin", "wxid_t2", kRoot, "", ""}};
    Env env;
    const QList<NSWXChatRecordData> out = Convert(chats, accounts, env.Get());
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0].Id, 0);
    EXPECT_EQ(out[1].Id, 2);
    EXPECT_EQ(out[0].WXChatFriendArray.size(), 5);
    EXPECT_EQ(out[1].WXChatFriendArray.size(), 2);

    const NSWXChatFriendData& ca = *out[0].getWXCharFriendobj("wxid_a");
    const NSWXChatFriendData& cb = *out[0].getWXCharFriendobj("wxid_b");
    EXPECT_EQ(ca.FrinedAccount, "Same Name");
    EXPECT_EQ(cb.FrinedAccount, "Same Name");
    ASSERT_EQ(ca.WXSMSData.size(), 2);
    EXPECT_EQ(ca.WXSMSData[0].Content, "to a");
    EXPECT_EQ(ca.WXSMSData[1].Content, "to a, later");
    ASSERT_EQ(cb.WXSMSData.size(), 1);
    EXPECT_EQ(cb.WXSMSData[0].Content, "to b");
    EXPECT_EQ(out[1].getWXCharFriendobj("wxid_a")->WXSMSData[0].Content, "other account");

    // Unnamed partners are numbered across the accounts in list order.
    EXPECT_EQ(out[1].getWXCharFriendobj("f00d")->FrinedAccount, Ui("WXGroup") + "1");
    const NSWXChatFriendData& d = *out[0].getWXCharFriendobj("gh_x");
    EXPECT_EQ(d.FrinedAccount, Ui("WXGroup") + "2");
    EXPECT_TRUE(d.WXSMSData.isEmpty());  // every message dropped: still delivered
    EXPECT_TRUE(d.Date.isNull());
    EXPECT_FALSE(d.bDelete);

    // Partners without a user name share a conversation only when they are the same record.
    std::vector<int> withoutName;
    for (const NSWXChatFriendData& c : out[0].WXChatFriendArray)
        if (c.csWxId.isEmpty()) withoutName.push_back(static_cast<int>(c.WXSMSData.size()));
    std::sort(withoutName.begin(), withoutName.end());
    EXPECT_EQ(withoutName, (std::vector<int>{1, 2}));

    // The conversation of an account the scan does not know is left out, with a diagnostic.
    EXPECT_EQ(env.Logs.size(), 1u);
    EXPECT_EQ(out[0].getWXCharFriendobj("wxid_z"), nullptr);
}

TEST(WxChatConversion, EmptyListsGiveTheAccountsOrNothing)
{
    Env env;
    const QList<NSWXChatRecordData> out = ConvertWxChats(nullptr, Accounts(), env.Get());
    ASSERT_EQ(out.size(), 2);
    EXPECT_TRUE(out[0].WXChatFriendArray.isEmpty());
    EXPECT_TRUE(ConvertWxChats(nullptr, {}, env.Get()).isEmpty());
}

// Taking lets each message go as soon as it is converted, not once the whole list is: while a
// picture of the second conversation is looked up, the first conversation holds no message any
// more and the second only the picture and what follows it. The partners stay as they were.
TEST(WxChatConversion, TakingLetsEachMessageGoOnceItIsConverted)
{
    CRecordList<SWxContact> contacts;
    SWxContact* a = Contact(contacts, 0, WXCONTACT_FRIEND, "wxid_a", "A");
    SWxContact* b = Contact(contacts, 0, WXCONTACT_FRIEND, "wxid_b", "B");
    CRecordList<SWxChatFriend> chats;
    SWxChatFriend* first = Chat(chats, a);
    SWxChatFriend* second = Chat(chats, b);
    for (int i = 0; i < 3; ++i) Msg(first, WXMSG_TEXT, 10 + i)->Content = "to a";
    Msg(second, WXMSG_TEXT, 20)->Content = "to b";
    Msg(second, 10000, 21);  // not shown: let go all the same
    Msg(second, WXMSG_PICTURE, 22)->EditDetails().ResourcesFile = "Img/b/1";
    Msg(second, WXMSG_TEXT, 23)->Content = "after the picture";

    std::vector<std::pair<int, int>> heldAtLookUp;
    SWxConversionEnv env;
    env.FindResource = [&](const QString&) {
        heldAtLookUp.emplace_back(first->Messages.Count, second->Messages.Count);
        return QStringLiteral("");
    };
    const QList<NSWXChatRecordData> out = TakeWxChats(chats.GetHead(), Accounts(), env);
    // Two look-ups for the picture (its thumbnail and itself), both while it is still held.
    EXPECT_EQ(heldAtLookUp, (std::vector<std::pair<int, int>>{{0, 2}, {0, 2}}));
    EXPECT_EQ(first->Messages.Count, 0);
    EXPECT_EQ(second->Messages.Count, 0);
    EXPECT_EQ(first->Contact, a);
    EXPECT_EQ(a->UserName, "wxid_a");
    ASSERT_EQ(out.size(), 2);
    QStringList shown;
    for (const NSWXChatSMSData& m : out[0].getWXCharFriendobj("wxid_b")->WXSMSData)
        shown << QString::number(m.lDataTime) + ":" + m.Content;
    EXPECT_EQ(shown, (QStringList{"20:to b", "22:", "23:after the picture"}));
    EXPECT_EQ(out[0].getWXCharFriendobj("wxid_a")->WXSMSData.size(), 3);
}

TEST(WxRecordObjects, ConversationContainerOperations)
{
    NSWXChatRecordData r;
    EXPECT_EQ(r.getWXCharFriendobj("missing"), nullptr);
    NSWXChatFriendData first;
    first.FrinedAccount = "first";
    NSWXChatFriendData second;
    second.FrinedAccount = "second";
    r.addWXChatFriendObj(first, "k");
    r.addWXChatFriendObj(second, "k");  // replaces
    ASSERT_NE(r.getWXCharFriendobj("k"), nullptr);
    EXPECT_EQ(r.getWXCharFriendobj("k")->FrinedAccount, "second");
    r.removeWXChatFriendObj("k");
    EXPECT_EQ(r.getWXCharFriendobj("k"), nullptr);

    NSWXChatFriendData fresh;
    EXPECT_TRUE(fresh.WXSMSData.isEmpty());
    EXPECT_TRUE(fresh.Date.isNull());
    NSWXChatSMSData msg;
    msg.Content = "x";
    fresh.addWXSMSContent(msg);
    fresh.addWXSMSContent(msg);  // no duplicate check
    EXPECT_EQ(fresh.WXSMSData.size(), 2);

    NSWXAddressBookData sub;
    EXPECT_EQ(sub.WXType, WXGROUP_FRIENDS);
    EXPECT_TRUE(sub.AddressBook.isEmpty());
    EXPECT_TRUE(sub.NextObj.empty());
}

TEST(WxContactConversion, ContactsGroupedPerAccount)
{
    CRecordList<SWxContact> list;
    // Account 0 ("Me"). The chat group comes first; the groups are still ordered by kind.
    SWxContact* room = Contact(list, 0, WXCONTACT_CHATROOM, "1@chatroom", "", true);
    SWxContact* self = Contact(room->Members, 0, WXCONTACT_STRANGER, "wxid_me", "my nick in the group");
    self->HeadImgUrl = "http://avatar/old";
    Contact(room->Members, 0, WXCONTACT_STRANGER, "wxid_s", "Stranger");
    Contact(list, 0, WXCONTACT_CHATROOM, "2@chatroom", "Empty Room");  // no members: no sub-group
    SWxContact* room3 = Contact(list, 0, WXCONTACT_CHATROOM, "3@chatroom", "Family");
    Contact(room3->Members, 0, WXCONTACT_FRIEND, "wxid_f", "Friend member", true);
    SWxContact* f1 = Contact(list, 0, WXCONTACT_FRIEND, "plainuser", "Plain");
    f1->Remark = "My Remark";
    f1->Region = "CN";
    f1->Sign = "sig";
    f1->Phones = "138";
    f1->HeadImgUrl = "http://avatar/f1";
    Contact(list, 0, WXCONTACT_FRIEND, "wxid_hidden", "");
    SWxContact* f3 = Contact(list, 0, WXCONTACT_FRIEND, "wxid_aliased", "Aliased");
    f3->Alias = "nice_alias";
    Contact(list, 0, WXCONTACT_OFFICIAL, "gh_news", "News", true);
    Contact(list, 0, WXCONTACT_STRANGER, "wxid_st", "Only a stranger");
    Contact(list, 0, WXCONTACT_PLACEHOLDER, "beef", "");
    Contact(list, 0, WXCONTACT_FRIEND, "weixin", "Filtered");
    // Account 1 ("Me" too: a second account of the same name stays apart).
    Contact(list, 1, WXCONTACT_FRIEND, "wxid_k", "Kept apart");
    SWxContact* room4 = Contact(list, 1, WXCONTACT_CHATROOM, "4@chatroom", "");
    Contact(room4->Members, 1, WXCONTACT_STRANGER, "wxid_q", "Q");

    std::vector<SWxOwnData> accounts = Accounts();
    accounts[1].Account = "Me";
    Env env;
    env.Filtered = {"weixin"};
    const std::optional<NSWXAddressBook> out = ConvertWxContacts(list.GetHead(), accounts, env.Get());
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(env.Waits, 12);  // once per top-level contact
    ASSERT_EQ(out->size(), 2);
    const NSWXAccountAddressBook& me = (*out)[0];
    EXPECT_EQ(me.Account, "Me");
    EXPECT_EQ(me.WxID, "wxid_me");
    ASSERT_EQ(me.Groups.size(), 3);

    const NSWXAddressBookData& friends = me.Groups[0];
    EXPECT_EQ(friends.WXType, WXGROUP_FRIENDS);
    EXPECT_EQ(friends.AddressBookName, Ui("WXFriends"));
    EXPECT_EQ(friends.ICO, "friends_ico.png");
    EXPECT_FALSE(friends.bDelete);
    ASSERT_EQ(friends.AddressBook.size(), 3);
    const NSAddressBookInfo& p = friends.AddressBook[0];
    EXPECT_EQ(p.Name, "My Remark");
    EXPECT_EQ(p.WxId, "plainuser");
    EXPECT_EQ(p.Address, "CN");
    EXPECT_EQ(p.Signature, "sig");
    EXPECT_EQ(p.Phone, "138");
    EXPECT_EQ(p.URLImage, "http://avatar/f1");
    EXPECT_EQ(p.Account, "Me");
    EXPECT_TRUE(p.bFriend);
    EXPECT_EQ(friends.AddressBook[1].Name, Title("Unknown"));
    EXPECT_EQ(friends.AddressBook[1].WxId, "");  // a wxid_ user name is not shown
    EXPECT_EQ(friends.AddressBook[2].WxId, "nice_alias");

    const NSWXAddressBookData& pub = me.Groups[1];
    EXPECT_EQ(pub.WXType, WXGROUP_PUBLIC);
    EXPECT_EQ(pub.AddressBookName, Ui("WXPublic"));
    EXPECT_EQ(pub.ICO, "public_ico.png");
    EXPECT_TRUE(pub.bDelete);
    ASSERT_EQ(pub.AddressBook.size(), 1);
    EXPECT_FALSE(pub.AddressBook[0].bFriend);

    const NSWXAddressBookData& rooms = me.Groups[2];
    EXPECT_EQ(rooms.WXType, WXGROUP_CHATROOMS);
    EXPECT_EQ(rooms.AddressBookName, Ui("WXGroup"));
    EXPECT_EQ(rooms.ICO, "Group_ico.png");
    EXPECT_TRUE(rooms.bDelete);  // from the deleted member of "Family"
    EXPECT_TRUE(rooms.AddressBook.isEmpty());
    ASSERT_EQ(rooms.NextObj.size(), 2u);
    const NSWXAddressBookData& first = rooms.NextObj[0];
    EXPECT_EQ(first.AddressBookName, Ui("WXGroup") + "1");
    EXPECT_EQ(first.ICO, "Group_ico.png");
    EXPECT_EQ(first.WXType, 0);
    EXPECT_FALSE(first.bDelete);  // the room itself was deleted, its members are live
    ASSERT_EQ(first.AddressBook.size(), 2);
    EXPECT_EQ(first.AddressBook[0].Name, "Me");  // the own account, with its own avatar
    EXPECT_EQ(first.AddressBook[0].URLImage, "http://avatar/me");
    EXPECT_EQ(first.AddressBook[1].Name, "Stranger");
    EXPECT_FALSE(first.AddressBook[1].bFriend);
    EXPECT_EQ(rooms.NextObj[1].AddressBookName, "Family");
    EXPECT_TRUE(rooms.NextObj[1].bDelete);

    const NSWXAccountAddressBook& twin = (*out)[1];
    EXPECT_EQ(twin.Account, "Me");
    ASSERT_EQ(twin.Groups.size(), 2);
    ASSERT_EQ(twin.Groups[0].AddressBook.size(), 1);
    EXPECT_EQ(twin.Groups[0].AddressBook[0].Name, "Kept apart");
    EXPECT_EQ(twin.Groups[1].NextObj.at(0).AddressBookName, Ui("WXGroup") + "2");  // counted across accounts
}

TEST(WxContactConversion, EmptyOrFilteredLists)
{
    Env env;
    EXPECT_FALSE(ConvertWxContacts(nullptr, Accounts(), env.Get()).has_value());

    CRecordList<SWxContact> list;
    Contact(list, 0, WXCONTACT_FRIEND, "filehelper", "File helper");
    Contact(list, 9, WXCONTACT_FRIEND, "wxid_lost", "No such account");
    env.Filtered = {"filehelper"};
    const std::optional<NSWXAddressBook> out = ConvertWxContacts(list.GetHead(), Accounts(), env.Get());
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->size(), 2);
    EXPECT_TRUE((*out)[0].Groups.isEmpty());
    EXPECT_TRUE((*out)[1].Groups.isEmpty());
    EXPECT_EQ(env.Logs.size(), 1u);
}
