#pragma once
// Helpers of the WeChat page tests: small contact books and chat deliveries built in code, and a
// recorder of the preview windows a click opens.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "MediaPlayDispatch.h"
#include "bridge/WxRecordObjects.h"

namespace wxviews {

inline NSAddressBookInfo Person(const QString& name, bool deleted = false,
                                const QString& account = QStringLiteral("Alice"))
{
    NSAddressBookInfo c;
    c.Name = name;
    c.bDelete = deleted;
    c.WxId = QStringLiteral("id_") + name.toLower();
    c.Account = account;
    c.URLImage = QStringLiteral("http://127.0.0.1:9/avatar/") + name.toLower();
    return c;
}

inline NSWXAddressBookData Group(const QString& name, QList<NSAddressBookInfo> contacts, qint64 type = WXGROUP_FRIENDS,
                                 const QString& icon = QStringLiteral("friends_ico.png"))
{
    NSWXAddressBookData g;
    g.AddressBookName = name;
    g.AddressBook = std::move(contacts);
    g.WXType = type;
    g.ICO = icon;
    for (const NSAddressBookInfo& c : g.AddressBook) g.bDelete = g.bDelete || c.bDelete;
    return g;
}

inline NSWXAddressBookData Rooms(std::vector<NSWXAddressBookData> rooms)
{
    NSWXAddressBookData g =
        Group(QStringLiteral("Group chats"), {}, WXGROUP_CHATROOMS, QStringLiteral("Group_ico.png"));
    for (NSWXAddressBookData& r : rooms) {
        r.WXType = 0;
        g.bDelete = g.bDelete || r.bDelete;
    }
    g.NextObj = std::move(rooms);
    return g;
}

// Two own accounts of one name ("Alice"):
//   account 1: friends Bob, Carol (deleted, a signature with a comma and a line break);
//              official account News;
//              group chats: Family (Dad, Mum deleted), Work (Boss, Bob: a member record of its own)
//   account 2: friends Dave (phone "+86 138 0013 8000")
// Entries: 2 + 1 + 2 rooms + 1 = 6; contact records: 2 + 1 + 2 + 2 + 1 = 8.
inline NSWXAddressBook TwoAccounts()
{
    NSWXAccountAddressBook a;
    a.Id = 1;
    a.Account = QStringLiteral("Alice");
    a.WxID = QStringLiteral("wxid_alice");
    a.HeadImageUrl = QStringLiteral("http://127.0.0.1:9/me");
    NSAddressBookInfo carol = Person(QStringLiteral("Carol"), true);
    carol.Signature = QStringLiteral("hello, world\nbye");
    carol.Address = QStringLiteral("Shanghai");
    a.Groups = {
        Group(QStringLiteral("Friends"), {Person(QStringLiteral("Bob")), carol}),
        Group(QStringLiteral("Official accounts"), {Person(QStringLiteral("News"))}, WXGROUP_PUBLIC,
              QStringLiteral("public_ico.png")),
        Rooms({Group(QStringLiteral("Family"), {Person(QStringLiteral("Dad")), Person(QStringLiteral("Mum"), true)}, 0,
                     QStringLiteral("Group_ico.png")),
               Group(QStringLiteral("Work"), {Person(QStringLiteral("Boss")), Person(QStringLiteral("Bob"))}, 0,
                     QStringLiteral("Group_ico.png"))})};
    NSWXAccountAddressBook b;
    b.Id = 2;
    b.Account = QStringLiteral("Alice");
    b.WxID = QStringLiteral("wxid_alice2");
    NSAddressBookInfo dave = Person(QStringLiteral("Dave"), false, QStringLiteral("Alice"));
    dave.Phone = QStringLiteral("+86 138 0013 8000");
    b.Groups = {Group(QStringLiteral("Friends"), {dave})};
    NSWXAddressBook book;
    book.insert(a.Id, a);
    book.insert(b.Id, b);
    return book;
}

inline NSWXChatSMSData Message(qint64 kind, const QString& content, qint64 time, bool sent = false,
                               bool deleted = false)
{
    NSWXChatSMSData m;
    m.eType = kind;
    m.Content = content;
    m.lDataTime = time;
    m.receiveState = sent ? WXRECEIVE_SENT : WXRECEIVE_RECEIVED;
    m.bDelete = deleted;
    m.csWxId = sent ? QStringLiteral("Me") : QStringLiteral("wxid_partner");
    return m;
}

inline NSWXChatFriendData Conversation(const QString& account, const QString& user, const QString& name,
                                       QList<NSWXChatSMSData> messages, bool deleted = false)
{
    NSWXChatFriendData c;
    c.Account = account;
    c.csWxId = user;
    c.FrinedAccount = name;
    c.WXSMSData = std::move(messages);
    c.bDelete = deleted;
    for (const NSWXChatSMSData& m : c.WXSMSData) c.bDelete = c.bDelete || m.bDelete;
    c.Date = QStringLiteral("2016-05-01");
    return c;
}

// What a click asked of the preview windows.
struct RecordingPreviews : IMediaPreviews {
    QStringList Calls;  // "photo <path>", "silk <path>", "amr <bytes as hex prefix>", "audio <path>", "video <path>"
    QByteArray AmrBytes;
    void ShowPhotoFile(const QString& path, const QString&) override { Calls.append(QStringLiteral("photo ") + path); }
    void ShowAudFile(const QString& path, const QString&) override { Calls.append(QStringLiteral("silk ") + path); }
    void ShowAmrData(const QByteArray& data, const QString&) override
    {
        AmrBytes = data;
        Calls.append(QStringLiteral("amr %1").arg(data.size()));
    }
    void ShowAudioFile(const QString& path, const QString&) override { Calls.append(QStringLiteral("audio ") + path); }
    void ShowVideoFile(const QString& path, const QString&) override { Calls.append(QStringLiteral("video ") + path); }
};

}  // namespace wxviews
