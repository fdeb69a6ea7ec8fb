/*
 * Turns the parsed linked lists of conversations and contacts into Qt record values grouped by own
 * account. Both conversions first lay out one entry per distinct account Id, then walk the list
 * once and add to the entry that the account index finds; records whose index matches no entry are
 * counted, skipped and logged at the end. For chats, FillByType decides which messages are kept
 * and looks up their attachments through the environment's FindResource, a lookup CWxResourceIndex
 * can serve. One template does both chat conversions, reading a const list or emptying a non-const
 * one as it goes.
 */
#include "WxConversions.h"

#include <QFile>

#include <array>
#include <list>
#include <map>
#include <memory>
#include <type_traits>

#include "app/NSLanguageText.h"
#include "app/TimeText.h"
#include "backup/CMBDBItem.h"
#include "backup/IFileParser.h"
#include "backup/StoredFile.h"

namespace {

void Wait(const SWxConversionEnv& env)
{
    if (env.Gate) env.Gate();
}

void Log(const SWxConversionEnv& env, const QString& line)
{
    if (env.Log) env.Log(line);
}

QString Find(const SWxConversionEnv& env, const QString& root, const QString& file, const char* extension)
{
    // The result is empty but not null when there is nothing to look up. Otherwise root "/a/b",
    // file "12" and ".pic" ask for "/a/b/12.pic", so the root must come without a trailing slash.
    if (file.isEmpty() || !env.FindResource) return QStringLiteral("");
    return env.FindResource(root + QLatin1Char('/') + file + QLatin1String(extension));
}

// The account folder's device path without a trailing "/", so that "<root>/<file>" is one path.
QString RootOf(const QString& root)
{
    QString r = root;
    while (r.endsWith(QLatin1Char('/'))) r.chop(1);
    return r;
}

// Fills the fields of the message's type. False for a type that is not shown.
bool FillByType(const SWxChatSMS& m, const QString& root, const SWxConversionEnv& env, NSWXChatSMSData& msg)
{
    const SWxMessageDetails& d = m.Details();
    const QString file = TextOf(d.ResourcesFile);
    switch (m.Type) {
    case WXMSG_TEXT: msg.Content = TextOf(m.Content); return true;
    case WXMSG_PICTURE:
        msg.Content = Find(env, root, file, ".pic_thum");
        msg.EditDetails().ResourcesFile = Find(env, root, file, ".pic");
        return true;
    case WXMSG_VOICE:
        msg.Content = QStringLiteral("");
        msg.EditDetails().ResourcesFile = Find(env, root, file, ".aud");
        return true;
    case WXMSG_CARD: {
        NSWXChatSMSDetails& card = msg.EditDetails();
        card.BcardNickName = TextOf(d.CardNickName);
        card.BcardPhone = TextOf(d.CardUserName);
        card.BacrdHeadImage = QStringLiteral("contact_logo.png");
        return true;
    }
    case WXMSG_VIDEO:
    case WXMSG_SHORT_VIDEO:
        msg.Content = Find(env, root, file, ".video_thum");
        msg.EditDetails().ResourcesFile = Find(env, root, file, ".mp4");
        return true;
    case WXMSG_EMOTICON:
        msg.Content = QLatin1Char('[') + NSLanguageText::TitleText("WXSMSEXP") + QLatin1Char(']');
        return true;
    case WXMSG_LOCATION: msg.Content = TextOf(d.LocationLabel); return true;
    case WXMSG_LINK: {
        NSWXChatSMSDetails& link = msg.EditDetails();
        link.ULRTitle = TextOf(d.UrlTitle);
        link.URL = TextOf(d.Url);
        msg.Content = TextOf(d.UrlDes);
        link.ULRImage = TextOf(d.UrlImage);
        return true;
    }
    // Content stays null here and for red packets, unlike a voice message, whose Content is empty
    // but not null.
    case WXMSG_CALL: msg.EditDetails().CallTime = d.CallSeconds; return true;
    case WXMSG_RED_PACKET: return true;
    // The caller drops the message on false, so a new type needs a case here to reach the result.
    default: return false;
    }
}

const SWxContact kNoContact;

// The name and avatar address of one sender, made once and shared by all its messages. The
// sender's record is held while its texts are in use: its address keys them.
struct SSenderTexts {
    std::shared_ptr<const SWxSender> Sender;
    QString Name;
    QString HeadImageUrl;
};

// The conversion of ConvertWxChats. With a list of non-const conversations (TakeWxChats) each
// message is freed once converted.
template <typename Friend>
QList<NSWXChatRecordData> ConvertChats(Friend* first, const std::vector<SWxOwnData>& accounts,
                                       const SWxConversionEnv& env)
{
    constexpr bool take = !std::is_const_v<Friend>;
    QList<NSWXChatRecordData> out;
    std::unordered_map<int, qsizetype> byId;
    for (const SWxOwnData& a : accounts) {
        if (byId.count(a.Id)) continue;
        NSWXChatRecordData record;
        record.Id = a.Id;
        record.Account = TextOf(a.Account);
        record.sWxID = TextOf(a.WxID);
        record.sRoot = TextOf(a.Root);
        record.HeadImageUrl = TextOf(a.HeadImageUrl);
        // The size before the append is the index the record is about to get: 0 for the first
        // account, 1 for the second. An index stays right when the list reallocates, where a
        // pointer would not.
        byId.emplace(a.Id, out.size());
        out.append(std::move(record));
    }

    const QString group = NSLanguageText::UiText("WXGroup");
    int unnamed = 1;                                     // partners without a nickname, counted across all accounts
    std::unordered_map<const SWxContact*, int> keyless;  // partners without a user name
    std::unordered_map<const SWxSender*, SSenderTexts> senders;
    int orphans = 0;
    for (Friend* f = first; f; f = f->Next) {
        Wait(env);
        const SWxContact& partner = f->Contact ? *f->Contact : kNoContact;
        int accountId = partner.AccountIndex;
        // Without a contact the first message tells the account. With no message either, -1 is
        // looked up and the conversation is skipped unless an account has that Id.
        if (!f->Contact) accountId = f->Messages.GetHead() ? f->Messages.GetHead()->AccountIndex : -1;
        const auto at = byId.find(accountId);
        if (at == byId.end()) {
            ++orphans;
            // A skipped conversation is emptied too, so that TakeWxChats leaves no messages
            // behind.
            if constexpr (take) f->Messages.RemoveAll();
            continue;
        }
        NSWXChatRecordData& account = out[at->second];

        // A partner without a user name (one the chat parser made up) is known by its record.
        QString key = TextOf(partner.UserName);
        if (key.isEmpty()) {
            // The new number is worked out before the insertion: the first such partner gets 1,
            // the second 2. One met again keeps its number, as emplace leaves an existing entry
            // alone.
            auto [slot, added] = keyless.emplace(&partner, static_cast<int>(keyless.size()) + 1);
            // The leading character U+0001 keeps a made-up key ending in "2" apart from a user
            // name that is plainly "2".
            key = QChar(1) + QString::number(slot->second);
        }
        NSWXChatFriendData* conv = account.getWXCharFriendobj(key);
        if (!conv) {
            NSWXChatFriendData fresh;
            fresh.Account = account.Account;
            fresh.AccountImageUrl = account.HeadImageUrl;
            fresh.FrinedAccount = TextOf(partner.NickName);
            if (fresh.FrinedAccount.isEmpty()) fresh.FrinedAccount = group + QString::number(unnamed++);
            fresh.csWxId = TextOf(partner.UserName);
            fresh.csWxName = TextOf(partner.Alias);
            fresh.csAddress = TextOf(partner.Region);
            fresh.csBody = TextOf(partner.Sign);
            fresh.csPhone = TextOf(partner.Phones);
            fresh.FrinedAccountImageUrl = TextOf(partner.HeadImgUrl);
            fresh.bDelete = partner.Deleted;
            fresh.bFriend = partner.Type == WXCONTACT_FRIEND;
            // Sized once for its messages (those of a type not shown leave their places unused).
            fresh.WXSMSData.reserve(f->Messages.Count);
            account.addWXChatFriendObj(fresh, key);
            // The map stored a copy, so the pointer to fill must be fetched from it. The local
            // object is gone before the first message is added, so the reserved message list is no
            // longer shared and appending need not copy it.
            conv = account.getWXCharFriendobj(key);
        }

        const QString root = RootOf(account.sRoot);
        // One message into the conversation; false for a type that is not shown.
        auto add = [&](const SWxChatSMS& m) {
            NSWXChatSMSData msg;
            msg.bDelete = m.Deleted;
            msg.bFromMe = m.FromMe;
            if (m.Details().IsVoice) msg.EditDetails().bIsVoice = true;  // else false, as without details
            // A deleted message marks its conversation even when its type is not shown.
            if (m.Deleted) conv->bDelete = true;
            msg.eType = m.Type;
            if (!FillByType(m, root, env, msg)) return false;
            if (msg.bFromMe) {
                msg.receiveState = WXRECEIVE_SENT;
                msg.csWxId = conv->Account;
                msg.ImageUrl = conv->AccountImageUrl;
            } else {
                msg.receiveState = WXRECEIVE_RECEIVED;
                auto [sender, fresh] = senders.try_emplace(m.Sender.get());
                if (fresh) sender->second = {m.Sender, TextOf(m.SenderName()), TextOf(m.SenderHeadImgUrl())};
                msg.csWxId = sender->second.Name;
                msg.ImageUrl = sender->second.HeadImageUrl;
            }
            msg.lDataTime = m.CreateTime;
            conv->addWXSMSContent(std::move(msg));
            return true;
        };
        // Stays false when no message here has a shown type. The conversation is still in the
        // result then, with its Date left as it was: null for a new one.
        bool any = false;
        int64_t lastTime = 0;  // of the last message added
        for (auto* m = f->Messages.GetHead(); m;) {
            if (add(*m)) {
                any = true;
                lastTime = m->CreateTime;
            }
            // Taking removes the message just converted and goes on with what RemoveAt returns, so
            // everything needed from it, its time included, must be read before this step.
            if constexpr (take) m = f->Messages.RemoveAt(m, true);
            else m = m->Next;
        }
        // The day is that of the last shown message in list order, which need not be the latest in
        // time. A time that gives no text becomes "", so that a null Date keeps meaning that
        // nothing was added.
        if (any) {
            conv->Date = LocalTimeText(lastTime, TimePattern::Day);
            if (conv->Date.isNull()) conv->Date = QStringLiteral("");
        }
    }
    if (orphans > 0) Log(env, QStringLiteral("微信聊天记录的账号不存在, 已略过 %1 个会话").arg(orphans));
    return out;
}

}  // namespace

QList<NSWXChatRecordData> ConvertWxChats(const SWxChatFriend* first, const std::vector<SWxOwnData>& accounts,
                                         const SWxConversionEnv& env)
{
    return ConvertChats(first, accounts, env);
}

QList<NSWXChatRecordData> TakeWxChats(SWxChatFriend* first, const std::vector<SWxOwnData>& accounts,
                                      const SWxConversionEnv& env)
{
    return ConvertChats(first, accounts, env);
}

namespace {

NSAddressBookInfo ContactInfo(const SWxContact& c, const NSWXAccountAddressBook& own)
{
    NSAddressBookInfo info;
    info.bDelete = c.Deleted;
    info.bFriend = c.Type == WXCONTACT_FRIEND;
    info.Account = own.Account;
    const QString alias = TextOf(c.Alias);
    const QString user = TextOf(c.UserName);
    // Alias "tea" wins over any user name. Without an alias, user name "tea88" is used as it is,
    // while "wxid_ab1" gives "". The test finds "wxid_" anywhere in the name, not just at its
    // start.
    if (!alias.isEmpty()) info.WxId = alias;
    else if (!user.contains(QLatin1String("wxid_"))) info.WxId = user;
    else info.WxId = QStringLiteral("");
    info.Name = TextOf(c.Remark);
    if (info.Name.isEmpty()) info.Name = TextOf(c.NickName);
    if (info.Name.isEmpty()) info.Name = NSLanguageText::TitleText("Unknown");
    info.Address = TextOf(c.Region);
    info.Signature = TextOf(c.Sign);
    info.URLImage = TextOf(c.HeadImgUrl);
    info.Phone = TextOf(c.Phones);
    return info;
}

NSWXAddressBookData TopGroup(qint64 type)
{
    NSWXAddressBookData g;
    g.WXType = type;
    switch (type) {
    case WXGROUP_FRIENDS:
        g.AddressBookName = NSLanguageText::UiText("WXFriends");
        g.ICO = QStringLiteral("friends_ico.png");
        break;
    case WXGROUP_PUBLIC:
        g.AddressBookName = NSLanguageText::UiText("WXPublic");
        g.ICO = QStringLiteral("public_ico.png");
        break;
    default:
        g.AddressBookName = NSLanguageText::UiText("WXGroup");
        g.ICO = QStringLiteral("Group_ico.png");
        break;
    }
    return g;
}

}  // namespace

std::optional<NSWXAddressBook> ConvertWxContacts(const SWxContact* first, const std::vector<SWxOwnData>& accounts,
                                                 const SWxConversionEnv& env)
{
    NSWXAddressBook book;
    // The top groups of each account by kind, made when their first contact comes.
    std::map<int, std::array<std::optional<NSWXAddressBookData>, 3>> groups;
    for (const SWxOwnData& a : accounts) {
        if (book.contains(a.Id)) continue;
        NSWXAccountAddressBook entry;
        entry.Id = a.Id;
        entry.Account = TextOf(a.Account);
        entry.WxID = TextOf(a.WxID);
        entry.HeadImageUrl = TextOf(a.HeadImageUrl);
        book.insert(a.Id, entry);
        // Makes the account's empty slots at once, so that groups and book hold the same Ids and
        // the final loop finds each of them.
        groups[a.Id];
    }

    const QString group = NSLanguageText::UiText("WXGroup");
    int unnamed = 1;  // chat groups without a name, counted across all accounts
    bool any = false;
    int orphans = 0;
    for (const SWxContact* c = first; c; c = c->Next) {
        Wait(env);
        // Set before the account and filter checks: a list whose contacts are all skipped still
        // gives a book, and only an empty list gives nullopt.
        any = true;
        const auto at = book.constFind(c->AccountIndex);
        if (at == book.constEnd()) {
            ++orphans;
            continue;
        }
        const NSWXAccountAddressBook& own = at.value();
        // A filtered contact creates no top group. Chat groups pass through this test as well, but
        // their members are not tested when they are added to a group.
        if (env.IsFiltered && env.IsFiltered(TextOf(c->UserName), TextOf(c->NickName))) continue;
        auto& kinds = groups[c->AccountIndex];

        if (c->Type == WXCONTACT_FRIEND || c->Type == WXCONTACT_OFFICIAL) {
            const qint64 type = c->Type == WXCONTACT_FRIEND ? WXGROUP_FRIENDS : WXGROUP_PUBLIC;
            // The group type doubles as the slot index, 0 for friends and 1 for public accounts,
            // with 2 for chat groups below, so its values must stay under the array's size of 3.
            std::optional<NSWXAddressBookData>& top = kinds[static_cast<size_t>(type)];
            if (!top) top = TopGroup(type);
            top->AddressBook.append(ContactInfo(*c, own));
            if (c->Deleted) top->bDelete = true;
        } else if (c->Type == WXCONTACT_CHATROOM) {
            std::optional<NSWXAddressBookData>& top = kinds[WXGROUP_CHATROOMS];
            if (!top) top = TopGroup(WXGROUP_CHATROOMS);
            NSWXAddressBookData room;
            room.ICO = QStringLiteral("Group_ico.png");
            room.AddressBookName = TextOf(c->NickName);
            // The number is used up before the members are known: if the first unnamed group has
            // none and is dropped below, the next one shows 2.
            if (room.AddressBookName.isEmpty()) room.AddressBookName = group + QString::number(unnamed++);
            for (const SWxContact* member = c->Members.GetHead(); member; member = member->Next) {
                NSAddressBookInfo info = ContactInfo(*member, own);
                if (member->Deleted) {
                    room.bDelete = true;
                    top->bDelete = true;
                }
                // The own account among the members shows with its own name and avatar.
                const bool self =
                    !own.WxID.isEmpty() && (TextOf(member->UserName) == own.WxID || info.WxId == own.WxID);
                if (self) {
                    info.Name = own.Account;
                    info.URLImage = own.HeadImageUrl;
                }
                room.AddressBook.append(std::move(info));
            }
            if (!room.AddressBook.isEmpty()) top->NextObj.push_back(std::move(room));
        }
        // Strangers and made-up partners are no contacts of their own (a stranger may still be a
        // member of a chat group).
    }

    // The slots are walked in index order, so the groups come out in a fixed order whatever the
    // order of the contacts. An account without contacts keeps an empty Groups list.
    for (auto& [id, kinds] : groups) {
        NSWXAccountAddressBook& entry = book[id];
        for (auto& g : kinds)
            if (g) entry.Groups.append(std::move(*g));
    }
    if (orphans > 0) Log(env, QStringLiteral("微信联系人的账号不存在, 已略过 %1 个联系人").arg(orphans));
    if (!any) return std::nullopt;
    return book;
}

// Copies device paths and file IDs out of the manifest once, so later lookups do not touch it.
// Without a manifest or a file list the index stays empty and Find gives "" for every path.
CWxResourceIndex::CWxResourceIndex(IFileParser* manifest, std::string backUpPath, int version)
    : BackUpPath(std::move(backUpPath)), Version(version)
{
    const std::list<CMBDBItem*>* items = manifest ? manifest->GetFileList(9) : nullptr;
    if (!items) return;
    FileIds.reserve(items->size());
    for (const CMBDBItem* item : *items)
        if (item && !item->DevicePath.empty()) FileIds.emplace(item->DevicePath, item->FileID);
}

QString CWxResourceIndex::Find(const QString& devicePath) const
{
    // Keys are compared byte for byte as UTF-8, so the device path must match the manifest's
    // spelling exactly, letter case included.
    const auto it = FileIds.find(devicePath.toStdString());
    if (it == FileIds.end()) return QStringLiteral("");
    // Being listed is not enough: the stored name worked out from file ID and version must also
    // resolve in the backup folder, else the result is "" as for an unlisted path.
    const std::string path = ResolveStoredFile(BackUpPath, StoredNameOf(it->second, Version));
    if (path.empty()) return QStringLiteral("");
    return QFile::decodeName(QByteArray::fromStdString(path));
}
