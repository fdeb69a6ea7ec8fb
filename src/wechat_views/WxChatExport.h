#pragma once
// Saving WeChat conversations into the folder the person chose, on the save thread, from copies of
// the records (never from the page):
//
//   folder/<WXChatRecord>/                      the chat folder, one for all accounts
//          <account>/                           one folder per own account (its name made safe)
//              <conversation>.csv               one file per conversation ("null" without a name)
//              <WXChatRecordRes>/<WXChatRecordPhoto>/<time>.jpg    pictures
//                                /<WXChatRecordAudio>/<time>.aud   voice, copied as stored
//                                /<WXChatRecordVideo>/<time>.mp4   videos
//
// (the names in angle brackets are the edition's "SavePCData" texts). Everything goes through the
// shared writer (SaveTarget.h, CsvFile.h): new CSV files on every save, names from account names
// and nicknames made safe and kept inside the chosen folder. A media file is named by its message's
// time ("20160501_130405.jpg"), with " (2)", " (3)", ... when taken, so every copy has a name of its
// own and its row names exactly that file ("<Res>/<Photo>/20160501_130405 (2).jpg", relative to
// the account folder); a picture, voice or video the backup does not hold gives an empty content.
//
// Each CSV opens with the header "WXChatRecordDataStruct", then one line per message in
// conversation order: sender, time (24-hour), direction, kind, content, "Delete" / "NotDelete",
// the sender's avatar address. Every text is written as recovered, line breaks included; a field
// is quoted where it holds a comma, a quote or a line break. A conversation without messages gets
// no file.
//
// Failures are in the result: an account folder that cannot be made skips that account only (its
// conversations are not written; the other accounts are); a media folder or copy that fails leaves
// that row's content empty.

#include <QList>
#include <QString>
#include <QStringList>

#include "results/SaveTarget.h"
#include "bridge/WxRecordObjects.h"

struct WxExportConversation {
    int Account = -1;     // the own account's number in the delivery (accounts of one name differ)
    QString AccountName;  // its shown name: the folder's name
    QString AccountUser;  // its user name: the folder's name when the shown name is empty
    NSWXChatFriendData Conversation;
};

SalvaneSaveResult SaveWxChats(const QString& folder, const QList<WxExportConversation>& conversations);

// The "SavePCData" key of a message's kind label.
const char* WxChatKindKey(const NSWXChatSMSData& message);
// The content of a message that is no picture, voice or video.
QString WxChatContent(const NSWXChatSMSData& message);
// The seven fields of a message's line; `content` is the content (for media, the path of the copied
// file relative to the account folder, or "").
QStringList WxChatCsvFields(const NSWXChatSMSData& message, const QString& content);
