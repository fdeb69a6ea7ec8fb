#pragma once
// The conversions of WeChat results: the engine's conversations and contacts of every account into
// the WeChat record objects, with the backup's own accounts as the scan bridge keeps them.
//
// Accounts are found by their Id through an explicit map, never by name or list position; a
// conversation is keyed by (account Id, partner's user name), so two partners with the same
// nickname stay two conversations, and two accounts with the same name stay two accounts.

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "SystemConversions.h"
#include "WxRecordObjects.h"
#include "wechat/CWxSMS.h"

class IFileParser;

// One own WeChat account of a scan, copied from the manifest's account list.
struct SWxOwnData {
    int Id = 0;  // the account index the WeChat parsers write into their records
    std::string Account;
    std::string WxID;
    std::string Root;  // device path of the account's data folder
    std::string MMDbFile;
    std::string HeadImageUrl;
};

// What the WeChat conversions use besides the records and the accounts. Every member may be empty.
struct SWxConversionEnv {
    PauseGate Gate;  // passed once per conversation or contact
    // Whether a contact is left out of the results (the application's WeChat filter).
    std::function<bool(const QString& userName, const QString& nickName)> IsFiltered;
    // The full path of the backup file behind a device path; "" when the backup holds none.
    std::function<QString(const QString& devicePath)> FindResource;
    // Diagnostic lines.
    std::function<void(const QString&)> Log;
};

// One NSWXChatRecordData per own account, in the accounts' order, each with its conversations.
QList<NSWXChatRecordData> ConvertWxChats(const SWxChatFriend* first, const std::vector<SWxOwnData>& accounts,
                                         const SWxConversionEnv& env);
// The same, letting each message go from its conversation's list once it is converted, so that a
// large chat is never held whole twice. The conversations are left with empty message lists.
QList<NSWXChatRecordData> TakeWxChats(SWxChatFriend* first, const std::vector<SWxOwnData>& accounts,
                                      const SWxConversionEnv& env);

// Every own account's contacts grouped; nullopt when the list is empty.
std::optional<NSWXAddressBook> ConvertWxContacts(const SWxContact* first, const std::vector<SWxOwnData>& accounts,
                                                 const SWxConversionEnv& env);

// The WeChat files of a loaded manifest (category 9) by device path, for the attachment lookups of
// the chat conversion: one hash lookup per attachment instead of a walk of the whole list.
class CWxResourceIndex {
public:
    CWxResourceIndex(IFileParser* manifest, std::string backUpPath, int version);
    // The full path of the file behind the device path in the backup folder; "" when the manifest
    // does not list it or the backup does not hold it.
    QString Find(const QString& devicePath) const;

private:
    std::unordered_map<std::string, std::string> FileIds;  // device path -> file ID (first listed)
    std::string BackUpPath;
    int Version = 0;
};
