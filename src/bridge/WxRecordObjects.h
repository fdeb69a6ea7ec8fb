#pragma once
// The record objects of WeChat: the values in which WeChat contacts and chats travel from the scan
// thread to the WeChat pages. Plain values, handed over as RecordObjects.h describes.
//
// Chats: one NSWXChatRecordData per own account (in the order of the backup's account list), each
// with its conversations, NSWXChatFriendData, keyed by the partner's user name, each with its
// messages, NSWXChatSMSData. Two partners never share a conversation, whatever their nicknames.
//
// Contacts: per own account (by its Id), the top groups NSWXAddressBookData in the order friends,
// public accounts, chat groups; a top group holds its contacts, NSAddressBookInfo, and the chat
// groups' top group one sub-group per chat group with that group's members.
//
// The images (avatars) are loaded later by the pages from the addresses given; they are null when
// built.

#include <QImage>
#include <QList>
#include <QMap>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>

#include <optional>
#include <vector>

// NSWXChatSMSData::receiveState.
enum EWxReceiveState : qint32 {
    WXRECEIVE_RECEIVED = 1,  // drawn on the left
    WXRECEIVE_SENT = 2,      // drawn on the right
};

// NSWXAddressBookData::WXType of a top group.
enum EWxGroupType : qint64 {
    WXGROUP_FRIENDS = 0,
    WXGROUP_PUBLIC = 1,
    WXGROUP_CHATROOMS = 2,
};

// What a message of some types carries beside the fields every message has: calls, contact cards,
// links and attachments. Kept apart so that a text message, most of a chat, has no room for them.
struct NSWXChatSMSDetails : QSharedData {
    qint64 CallTime = 0;     // length of a call in seconds (type 50)
    bool bIsVoice = false;   // a call: voice (true) or video (false)
    QString BcardNickName;   // a shared contact card (type 42): its nickname
    QString BcardPhone;      // ... its id
    QString BacrdHeadImage;  // ... the name of the image drawn for it: "contact_logo.png"
    QString ULRTitle;        // a shared link (type 49): its title, "" when none
    QString ULRImage;        // ... the address of its thumbnail
    QString URL;             // ... its address, "" when none
    QString ResourcesFile;   // full path of the attachment file (types 3, 34, 43, 62), "" when the
                             // backup does not hold it
};

// One message. A chat holds a great many of them: the fields are few, the flags together at the
// end, and the pages draw the sender's avatar from ImageUrl.
struct NSWXChatSMSData {
    QString Content;          // the text, or the substitute of its type; null for calls and red packets
    QString csWxId;           // the sender's label: the own account's name for a sent message
    QString ImageUrl;         // the sender's avatar address
    qint64 lDataTime = 0;     // Unix seconds
    qint64 eType = 0;         // the message type (EWxMessageType)
    qint32 receiveState = 0;  // EWxReceiveState
    bool bDelete = false;
    bool bFromMe = false;

    // The fields of its type; all empty (and null) for a message that has none.
    const NSWXChatSMSDetails& Details() const { return More ? *More : NoDetails(); }
    // The same, to fill in: this message's own (copies share them until one of them changes).
    NSWXChatSMSDetails& EditDetails()
    {
        if (!More) More = new NSWXChatSMSDetails;
        return *More;
    }

private:
    static const NSWXChatSMSDetails& NoDetails()
    {
        static const NSWXChatSMSDetails none;
        return none;
    }
    QSharedDataPointer<NSWXChatSMSDetails> More;
};

// One conversation with one partner (a friend, a public account or a chat group).
struct NSWXChatFriendData {
    QString Account;          // name of the own account
    QString AccountImageUrl;  // avatar address of the own account
    QString FrinedAccount;    // the partner's display name: its nickname, else "WXGroup" text + number
    QString FrinedAccountImageUrl;
    QString csWxId;                          // the partner's user name
    QString csWxName;                        // the partner's alias
    QString csAddress;                       // region
    QString csBody;                          // signature
    QString csPhone;                         // phone numbers
    bool bDelete = false;                    // the partner's record or at least one message comes from deleted data
    bool bFriend = false;                    // the partner is a friend
    QString Date;                            // the last added message's day, "yyyy-MM-dd" local; null before any
    QList<NSWXChatSMSData> WXSMSData;        // the messages in order
    QList<NSWXChatSMSData> SearchWXSMSData;  // filled by the chat page's search

    void addWXSMSContent(const NSWXChatSMSData& message) { WXSMSData.append(message); }
    void addWXSMSContent(NSWXChatSMSData&& message) { WXSMSData.append(std::move(message)); }
};

// One own account with its conversations.
struct NSWXChatRecordData {
    int Id = 0;       // the account's Id in the backup's account list
    QString Account;  // name of the account
    QImage image;     // its avatar, loaded later from HeadImageUrl
    QString sWxID;    // its user name
    QString sRoot;    // device path of its data folder
    QString HeadImageUrl;
    QMap<QString, NSWXChatFriendData> WXChatFriendArray;  // partner's user name -> conversation

    // Stores the conversation under the key, replacing what was there.
    void addWXChatFriendObj(const NSWXChatFriendData& conversation, const QString& key)
    {
        WXChatFriendArray.insert(key, conversation);
    }
    void removeWXChatFriendObj(const QString& key) { WXChatFriendArray.remove(key); }
    // The conversation under the key; null when there is none.
    const NSWXChatFriendData* getWXCharFriendobj(const QString& key) const
    {
        const auto it = WXChatFriendArray.constFind(key);
        return it == WXChatFriendArray.constEnd() ? nullptr : &it.value();
    }
    NSWXChatFriendData* getWXCharFriendobj(const QString& key)
    {
        const auto it = WXChatFriendArray.find(key);
        return it == WXChatFriendArray.end() ? nullptr : &it.value();
    }
};

// One contact, or one member of a chat group.
struct NSAddressBookInfo {
    bool bDelete = false;
    bool bFriend = false;  // the contact is a friend
    QString WxId;          // its alias, else its user name unless that holds "wxid_", else ""
    QString Name;          // its remark, else its nickname, else the "Unknown" text
    QString Address;       // region
    QString Signature;
    QImage Head;  // avatar, loaded later from URLImage
    QString Phone;
    QString URLImage;  // avatar address
    QString Account;   // name of the own account it belongs to
};

// One group of contacts.
struct NSWXAddressBookData {
    QString AddressBookName;                   // "WXFriends", "WXPublic" or "WXGroup" text; a chat group's name
    QList<NSAddressBookInfo> AddressBook;      // the group's contacts, or a chat group's members
    std::vector<NSWXAddressBookData> NextObj;  // the chat groups under the chat groups' top group
    QString ICO;                      // the name of the group's icon image: "friends_ico.png", "public_ico.png"
                                      // or "Group_ico.png"
    qint64 WXType = WXGROUP_FRIENDS;  // kind of a top group; a sub-group keeps 0
    bool bDelete = false;             // at least one contact or member inside comes from deleted data
};

// The contacts of one own account.
struct NSWXAccountAddressBook {
    int Id = 0;  // the account's Id in the backup's account list
    QString Account;
    QString WxID;
    QString HeadImageUrl;
    QList<NSWXAddressBookData> Groups;  // friends, public accounts, chat groups: those that exist
};

// The WeChat contact results: account Id -> that account's contacts.
using NSWXAddressBook = QMap<int, NSWXAccountAddressBook>;
