/*
 * Holds a fixed list of text keys, each made of a section and a name with optional flags and a
 * number, and turns a section into its string name. The list is one constant table, and TextKeys
 * hands out a read-only view of it without copying, so all callers look at the same rows. A row
 * stores its section as a TextSection value, which TextSectionName converts when a string is
 * needed. The two have to grow together: rows in a new section need an enumerator and a case for
 * it. The table holds keys only, not the texts they stand for.
 */
#include "TextKeys.h"

// The returned pointer refers to a string literal, so it stays valid for the whole run and must
// not be freed. Capitals matter to any exact comparison: the first section is "ui" in small
// letters, while the other three begin with a capital. The C++ enumerator names are separate from
// these strings, so renaming Ui in the code would leave "ui" as it is, and changing a string here
// changes the section name every caller receives.
const char* TextSectionName(TextSection section) {
  // There is no default case on purpose of the check it allows: compilers that warn about
  // unhandled enumerators can then point here when TextSection gains one. A default would silence
  // that warning, and the new section would quietly get the empty name.
  switch (section) {
    case TextSection::Ui: return "ui";
    case TextSection::Title: return "Title";
    case TextSection::SavePCData: return "SavePCData";
    case TextSection::DownloadPackageView: return "DownloadPackageView";
  }
  // Reached only for a value that matches none of the cases, such as an integer cast to
  // TextSection. The result is an empty string and not null, so a caller can build a string from
  // it without a null check.
  return "";
}

namespace {

using S = TextSection;

// A key is the section and name together: CallLogType1 appears under Ui without flags and under
// SavePCData with kCsvField, so a search by name alone can find the wrong row. Flags are combined
// with |, as for Unknown, so test them with & and not with ==. The number accompanies kFormat (1
// to 3 here) and kCsvHeader (3 to 7). SuccessfullyRecovered has 2, matching the two values, done
// and total, in the example in TextFormat.h. Rows are grouped by section but not in strict byte
// order, "cancel" standing before "CheckUpdateFailTitle", so a binary search using strcmp would
// miss keys.
const TextKey kKeys[] = {
    // "ui"
    {S::Ui, "AboutMenu"}, {S::Ui, "AllSelectBt"}, {S::Ui, "AppName"}, {S::Ui, "AppText"},
    {S::Ui, "AttachmentPhoto"}, {S::Ui, "AttachmentVideo"}, {S::Ui, "BackHomeBt"},
    {S::Ui, "BookmarksAddresCell"}, {S::Ui, "BookmarksCell"}, {S::Ui, "BookmarksTypeBt"},
    {S::Ui, "CalendarAddresCell"}, {S::Ui, "CalendarBt"}, {S::Ui, "CalendarContent"},
    {S::Ui, "CalendarEndCell"}, {S::Ui, "CalendarStartCell"}, {S::Ui, "CalendarTitle"},
    {S::Ui, "CalendarTitleCell"}, {S::Ui, "CallLogNameCell"}, {S::Ui, "CallLogPhoneCell"},
    {S::Ui, "CallLogTimeCell"}, {S::Ui, "CallLogTimeLengthCell"}, {S::Ui, "CallLogType1"},
    {S::Ui, "CallLogType2"}, {S::Ui, "CallLogTypeCell"}, {S::Ui, "CallTypeBt"},
    {S::Ui, "CheckUpdateCloesBt"}, {S::Ui, "CheckUpdateMenu"}, {S::Ui, "CheckUpdateUpdateAppBt"},
    {S::Ui, "CommonText"}, {S::Ui, "ContactEmail"}, {S::Ui, "ContactNameCell"},
    {S::Ui, "ContactPhone"}, {S::Ui, "ContactTypeBt"}, {S::Ui, "ControllerFeedbackCloesBt"},
    {S::Ui, "ControllerFeedbackSubmitBt"}, {S::Ui, "DeviceText"}, {S::Ui, "FeedbackMenu"},
    {S::Ui, "iTunesEncryptedCell"}, {S::Ui, "iTunesNameCell"}, {S::Ui, "iTunesNumCell"}, {S::Ui, "iTunesOpenBt"},
    {S::Ui, "iTunesSelectBt"}, {S::Ui, "iTunesStateCell"}, {S::Ui, "iTunesUpdateTimeCell"},
    {S::Ui, "MemoAttachmentTypeBt"}, {S::Ui, "MemoContent"}, {S::Ui, "MemoTimeCell"},
    {S::Ui, "MemoTitle"}, {S::Ui, "MemoTitleCell"}, {S::Ui, "MemoTypeBt"}, {S::Ui, "OutAppMenu"},
    {S::Ui, "PhotoTypeBt"}, {S::Ui, "PhotoVideoText"}, {S::Ui, "ReminderstContent"},
    {S::Ui, "ReminderstListCell"}, {S::Ui, "ReminderstLocationCell"},
    {S::Ui, "ReminderstState1", kCsvField}, {S::Ui, "ReminderstState2", kCsvField},
    {S::Ui, "ReminderstStateCell"}, {S::Ui, "ReminderstTimeCell"}, {S::Ui, "ReminderstTitle"},
    {S::Ui, "ReminderstTitleCell"}, {S::Ui, "RemindTypeBt"}, {S::Ui, "SalvaneAllBt"},
    {S::Ui, "SearchKeyField"}, {S::Ui, "SeekText"}, {S::Ui, "SelectLoadingText"},
    {S::Ui, "SelectSalvaneText"},
    {S::Ui, "SelectShowDeleteBt"}, {S::Ui, "SMSAllContactCell"}, {S::Ui, "SMSAllSelectBt"},
    {S::Ui, "SMSAttachmentTypeBt"}, {S::Ui, "SMSNameCell"}, {S::Ui, "SMSTypeBt"},
    {S::Ui, "StartSalvaneBt"}, {S::Ui, "VideoTypeBt"}, {S::Ui, "VoiceAttachmentTypeBt"},
    {S::Ui, "WhatsAppChatTypeBt"}, {S::Ui, "WhatsAppttachmentTypeBt"},
    {S::Ui, "WXAddressBookAddres"}, {S::Ui, "WXAddressBookName"}, {S::Ui, "WXAddressBookPhone"},
    {S::Ui, "WXAddressBookSearchTitle"}, {S::Ui, "WXAddressBookSignature"},
    {S::Ui, "WXAddressBookWXNum"}, {S::Ui, "WXAllNumCell"}, {S::Ui, "WXAttachmentTypeBt"},
    {S::Ui, "WXChatTypeBt"}, {S::Ui, "WXFriends"}, {S::Ui, "WXFriendsCell"}, {S::Ui, "WXGroup"},
    {S::Ui, "WXMessageTypeBt"}, {S::Ui, "WXPublic"}, {S::Ui, "WXTimeCell"}, {S::Ui, "ZelvorMacBt"},
    // "Title"
    {S::Title, "AboutOfficialBt", kAddress}, {S::Title, "AboutVersion"},
    {S::Title, "AboutViewTitle"}, {S::Title, "AnalyzeDataTitle"},
    {S::Title, "AttachmentMessage", kCsvField}, {S::Title, "AudioPlayFailed"},
    {S::Title, "BackUpDataTitle"},
    {S::Title, "BackUpExplainTitle"}, {S::Title, "BackUpFailureTitle"}, {S::Title, "cancel"},
    {S::Title, "CheckUpdateFailTitle"},
    {S::Title, "CheckUpdateNewVersionTitle"}, {S::Title, "CheckUpdateVersionTitle"},
    {S::Title, "CompleteScanText"}, {S::Title, "ConnectionText"},
    {S::Title, "ContactPlaceholderString"}, {S::Title, "ControllerFeedbackContact"},
    {S::Title, "ControllerFeedbackContentTitle"}, {S::Title, "ControllerFeedbackTitle"},
    {S::Title, "DeviceLink"}, {S::Title, "DeviceName"}, {S::Title, "DeviceNumber"},
    {S::Title, "DeviceVersion"}, {S::Title, "GuideTitle"}, {S::Title, "iCloudTitle"},
    {S::Title, "inputSuggest"},
    {S::Title, "IsEncryptedTitle"}, {S::Title, "iTunes1Title"}, {S::Title, "iTunes2Title"},
    {S::Title, "iTunesTitle"},
    {S::Title, "LocalBackUpFailureTitle", kFormat, 1}, {S::Title, "LocalBackUpScanText"},
    {S::Title, "LocalBadManifestTitle", kFormat, 2}, {S::Title, "LocalEncryptedTitle", kFormat, 1},
    {S::Title, "LocalNoManifestTitle", kFormat, 2}, {S::Title, "LocalNotBackUpTitle", kFormat, 1},
    {S::Title, "LockedNote", kCsvField}, {S::Title, "NotBackUpFile"}, {S::Title, "NotPreviewFile"},
    {S::Title, "NotResources"}, {S::Title, "NumUnit"}, {S::Title, "ok"}, {S::Title, "open"},
    {S::Title, "OperationText"}, {S::Title, "OperationText2"}, {S::Title, "OperationText3"},
    {S::Title, "PROGRESSTXT_CALENDAR"}, {S::Title, "PROGRESSTXT_CALL"},
    {S::Title, "PROGRESSTXT_CONTACT"}, {S::Title, "PROGRESSTXT_NOTE"},
    {S::Title, "PROGRESSTXT_NOUSE"}, {S::Title, "PROGRESSTXT_REMINDER"},
    {S::Title, "PROGRESSTXT_SAFARI"}, {S::Title, "PROGRESSTXT_SMS"},
    {S::Title, "PROGRESSTXT_WXCHAT"}, {S::Title, "PROGRESSTXT_WXCONTACT"},
    {S::Title, "PagePlaceholder"}, {S::Title, "RemainingTime"},
    {S::Title, "SalvaneFailedCount", kFormat, 2}, {S::Title, "Salvaneing", kFormat, 1},
    {S::Title, "SalvaneNum", kFormat, 1}, {S::Title, "SalvaneSaveFailed", kFormat, 2},
    {S::Title, "SalvaneSavePath", kFormat, 1}, {S::Title, "SalvaneSaveStopped", kFormat, 3},
    {S::Title, "SalvaneStoppedAfter", kFormat, 2}, {S::Title, "SaveFolderBt"},
    {S::Title, "SaveInBackUpFolder"},
    {S::Title, "ScanComplete"}, {S::Title, "ScanLoading"}, {S::Title, "ScanNotData"},
    {S::Title, "ScanStarting"}, {S::Title, "ScanStillStopping"}, {S::Title, "ScanStop"},
    {S::Title, "ScanStoping"}, {S::Title, "SelectRecoverFile"}, {S::Title, "SelectSalvaneType"},
    {S::Title, "SerialNumber"}, {S::Title, "StartSalvane"},
    {S::Title, "Stop"}, {S::Title, "SuccessfullyRecovered", kFormat, 2}, {S::Title, "suggestFail"},
    {S::Title, "suggestNoServer"}, {S::Title, "suggestOK"}, {S::Title, "Tutorial"},
    {S::Title, "Unknown", kFileName | kCsvField}, {S::Title, "UnknownDay"}, {S::Title, "VideoPlayFailed"},
    {S::Title, "WXSMSCancel"}, {S::Title, "WXSMSEXP"}, {S::Title, "WXSMSLine"},
    {S::Title, "WXSMSMP"}, {S::Title, "WXSMSNum"}, {S::Title, "WXSMSTimeLength"},
    // "SavePCData"
    {S::SavePCData, "Appttachment", kFileName}, {S::SavePCData, "Bookmarks", kFileName},
    {S::SavePCData, "BookmarksDataStruct", kCsvHeader, 3}, {S::SavePCData, "Calendar", kFileName},
    {S::SavePCData, "CalendarDataStruct", kCsvHeader, 6}, {S::SavePCData, "CallLog", kFileName},
    {S::SavePCData, "CallLogDataStruct", kCsvHeader, 6}, {S::SavePCData, "CallLogType1", kCsvField},
    {S::SavePCData, "CallLogType2", kCsvField}, {S::SavePCData, "Contact", kFileName},
    {S::SavePCData, "ContactDataStruct", kCsvHeader, 5}, {S::SavePCData, "Delete", kCsvField},
    {S::SavePCData, "Memo", kFileName}, {S::SavePCData, "MemoAppttachment", kFileName},
    {S::SavePCData, "MemoDataStruct", kCsvHeader, 4}, {S::SavePCData, "Music", kFileName},
    {S::SavePCData, "NotDelete", kCsvField}, {S::SavePCData, "Photo", kFileName},
    {S::SavePCData, "Reminders", kFileName}, {S::SavePCData, "RemindersDataStruct", kCsvHeader, 7},
    {S::SavePCData, "SMS", kFileName}, {S::SavePCData, "SMSAppttachment", kFileName},
    {S::SavePCData, "SMSDataStruct", kCsvHeader, 6}, {S::SavePCData, "SMSState1", kCsvField},
    {S::SavePCData, "SMSState2", kCsvField}, {S::SavePCData, "Video", kFileName},
    {S::SavePCData, "WXAddressBook", kFileName},
    {S::SavePCData, "WXAddressBookDataStruct", kCsvHeader, 7},
    {S::SavePCData, "WXAppttachment", kFileName}, {S::SavePCData, "WXChatRecord", kFileName},
    {S::SavePCData, "WXChatRecordAudio", kFileName | kCsvField},
    {S::SavePCData, "WXChatRecordBQ", kCsvField},
    {S::SavePCData, "WXChatRecordCancelChat", kCsvField},
    {S::SavePCData, "WXChatRecordDataStruct", kCsvHeader, 7},
    {S::SavePCData, "WXChatRecordHongBao", kCsvField}, {S::SavePCData, "WXChatRecordMP", kCsvField},
    {S::SavePCData, "WXChatRecordMPName", kCsvField},
    {S::SavePCData, "WXChatRecordMPWX", kCsvField},
    {S::SavePCData, "WXChatRecordPhoto", kFileName | kCsvField},
    {S::SavePCData, "WXChatRecordPos", kCsvField},
    {S::SavePCData, "WXChatRecordReceiveState1", kCsvField},
    {S::SavePCData, "WXChatRecordReceiveState2", kCsvField},
    {S::SavePCData, "WXChatRecordRes", kFileName}, {S::SavePCData, "WXChatRecordShiPin", kCsvField},
    {S::SavePCData, "WXChatRecordSys", kCsvField}, {S::SavePCData, "WXChatRecordText", kCsvField},
    {S::SavePCData, "WXChatRecordTimeLength", kCsvField},
    {S::SavePCData, "WXChatRecordUrl", kCsvField},
    {S::SavePCData, "WXChatRecordVideo", kFileName | kCsvField},
    {S::SavePCData, "WXChatRecordYuYin", kCsvField},
    // "DownloadPackageView"
    {S::DownloadPackageView, "BackBt"}, {S::DownloadPackageView, "Checking"},
    {S::DownloadPackageView, "DownloadBt"}, {S::DownloadPackageView, "DownloadFailure"},
    {S::DownloadPackageView, "Downloading"}, {S::DownloadPackageView, "DownloadPackageTitle"},
    {S::DownloadPackageView, "Installation"}, {S::DownloadPackageView, "RecoveryInstructions"},
    {S::DownloadPackageView, "RunBt"},
};

}  // namespace

// The view points into static storage, so it can be kept and passed by value without an owner, and
// its elements are const. It covers all sections in table order; a caller that wants one section
// filters on the row's section. Calling it again gives the same rows, so pointers to rows may be
// compared or stored.
std::span<const TextKey> TextKeys() {
  // The span takes its length from the array's type, so adding or removing a row needs no separate
  // count to be updated.
  return kKeys;
}
