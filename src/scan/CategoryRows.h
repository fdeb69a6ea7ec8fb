#pragma once
// The categories of the application, one row each, from the reading side to the page
// (kCategoryRows). A row says what the scan engine and the desktop side know of its category:
// - its scan code, the list of the result store its records go to (whose record type is the
//   category's), the database category after whose turn that list may go, and its parser, with
//   its turn in a scan, the categories whose choice makes it run and its progress text;
// - its number on the desktop side, its group, the texts and pictures of its list row and of its
//   box in the selection panel, the name of its saved file, which page controls apply, in which
//   editions it is offered and the log line once its records are handed over.
// Everything that goes by category is derived from the rows: the engine's parsers and their order
// (ScanParserRegistry.h), its deliveries and the release after a turn (ScanDelivery.h), and on the
// desktop side the conversion of each list (by its record type), the records each page is handed,
// the category list, its groups, the selection panel and the saved-file names
// (bridge/CategoryTable.h). The pages enter themselves by number in the libraries that hold them.
//
// Adding a category is one row here, its parser with its record type (the result store keeps its
// list by that type: backup/ScanResults.h), its bit in EScanType.h, the conversion of its records
// (by their type), its page entering itself by number, and its texts in the text tables.

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "EScanType.h"
#include "backup/ParserRecords.h"
#include "backup/ScanResults.h"
#include "recovery/CAddressBook.h"
#include "recovery/CBookMark.h"
#include "recovery/CCalendar.h"
#include "recovery/CCallHistory.h"
#include "recovery/CMemo.h"
#include "recovery/CReminder.h"
#include "recovery/CSMS.h"
#include "wechat/CWxAddressBook.h"
#include "wechat/CWxSMS.h"

namespace salvane {

// The category numbers: the slot of the category selection that starts the scan, the row of the
// category list, the page that shows the records and the number a page reports its count and
// selection with.
enum Category : long {
    kPhoto = 0,
    kVideo = 1,
    kSMSAttachment = 2,
    kMemoAttachment = 3,
    kMusic = 4,
    kSMS = 5,
    kCallLog = 6,
    kContact = 7,
    kBookmarks = 8,
    kReminders = 9,
    kMemo = 10,  // the phone's Notes app
    kCalendar = 11,
    kWXAddressBook = 12,
    kWXChat = 13,
    kWXAttachment = 14,
    kWhatsAppChat = 15,
    kWhatsAppAttachment = 16,
    kStatus = 17,
};

// Head rows of the category list and groups of the selection panel.
enum GroupHead : long {
    kHeadCommon = 101,      // "CommonText": personal data
    kHeadPhotoVideo = 102,  // "PhotoVideoText": photos and media
    kHeadApp = 103,         // "AppText": app data
};

// In which editions the selection panel offers a category.
enum class Offer { Always, NotInEnglish, Never };

// What every row says on the desktop side, whatever records its category holds.
struct CategoryInfo {
    long Category;
    uint32_t ScanBits;    // the EScanType bits it asks the scan for (its row's code); 0: none
    long Group;           // its GroupHead; 0: in no group (the status page)
    const char* NameKey;  // "ui" text of its list row and its box; null for the status page
    const char* Icon;     // picture of its list row; null for the status page
    const char* BoxIcon;  // picture of its box in the selection panel; null: no box
    const char* FileKey;  // "SavePCData" text naming its saved file or folder; null: saves nothing
    bool ShowDeleted;     // the show-deleted box applies to its page
    bool Search;          // the search field applies to its page
    Offer Offered;        // its box in the selection panel
    const char* DoneLog;  // the log line once its records are handed over; null: none
};

}  // namespace salvane

// How the engine runs a category read from an app database by its parser.
struct SScanTurn {
    int Order = 0;                          // its turn in a scan, from 1; 0: no database category
    uint32_t RunMask = 0;                   // it runs when the scan's mask holds any of these bits
    const char* ProgressTextKey = nullptr;  // the Title text shown while it runs
};

// A category that holds records: its code, the list of the result store it is delivered from, its
// parser (void: the list is filled by the media listers) and the code of the database category
// after whose turn the list may go (SetReleaseDelivered): its own, or a later one that still looks
// into it. Attachments: its files are shown as pictures and other media.
template <EScanType C, typename List, typename Parser, EScanType ReleasedAfter = C>
struct SCategoryRow : salvane::CategoryInfo {
    static constexpr EScanType Code = C;
    using ListOf = List;  // SListOf<record type, slot>
    static constexpr EScanType ReleasedWith = ReleasedAfter;
    using ParserClass = Parser;
    SScanTurn Turn;
    bool Attachments = false;
};

// A category that holds no records (WhatsApp, the status page).
struct SCategoryRowWithoutRecords : salvane::CategoryInfo {
    static constexpr EScanType Code = SCANTYPE_NONE;
    using ParserClass = void;
};

namespace category_rows {

template <EScanType C, typename List, typename Parser = void, EScanType ReleasedAfter = C>
constexpr SCategoryRow<C, List, Parser, ReleasedAfter> Row(salvane::CategoryInfo info, SScanTurn turn = {},
                                                           bool attachments = false)
{
    info.ScanBits = C;
    return {info, turn, attachments};
}

constexpr SCategoryRowWithoutRecords RowWithoutRecords(salvane::CategoryInfo info) { return {info}; }

using enum salvane::Category;
using enum salvane::GroupHead;
using salvane::Offer;

// clang-format off
// The rows by category number:
//   Row<code, list (SListOf<record type, slot>: a media list's slot is its code), parser, released after>(
//     {number, (scan bits: the code), group, list/box text, list picture, box picture, saved file,
//      show-deleted box, search field, offered, log line},
//     {turn, run mask, progress text}, attachments)
// The contacts run before calls and messages, which take their names from them, and also when only
// those are chosen; the WeChat contacts run before the chats for the same reason. Those contacts
// go with the turn of the messages or chats that still look into them.
inline constexpr std::tuple kCategoryRows{
    Row<SCANTYPE_PHOTO, SListOf<SMediaFile, SCANTYPE_PHOTO>>({kPhoto, 0, kHeadPhotoVideo, "PhotoTypeBt",
        "photo_logo.png", "photo_logo.png", "Photo", false, true, Offer::Always, nullptr}),
    Row<SCANTYPE_VIDEO, SListOf<SMediaFile, SCANTYPE_VIDEO>>({kVideo, 0, kHeadPhotoVideo, "VideoTypeBt",
        "video_logo.png", "video_logo.png", "Video", false, true, Offer::Always, nullptr}),
    Row<SCANTYPE_SMSATTACHMENT, SListOf<SMediaFile, SCANTYPE_SMSATTACHMENT>>({kSMSAttachment, 0, kHeadPhotoVideo,
        "SMSAttachmentTypeBt", "SMSAttachment_logo.png", "SMSAttachment_logo.png", "SMSAppttachment", false, true,
        Offer::Always, nullptr}, {}, true),
    Row<SCANTYPE_NOTEATTACHMENT, SListOf<SMediaFile, SCANTYPE_NOTEATTACHMENT>>({kMemoAttachment, 0, kHeadPhotoVideo,
        "MemoAttachmentTypeBt", "MemoAttachment_logo.png", "MemoAttachment_logo.png", "MemoAppttachment", false, true,
        Offer::Always, nullptr}, {}, true),
    Row<SCANTYPE_AUDIO, SListOf<SMediaFile, SCANTYPE_AUDIO>>({kMusic, 0, kHeadPhotoVideo, "VoiceAttachmentTypeBt",
        "VoiceAttachment_logo.png", "VoiceAttachment_logo.png", "Music", false, true, Offer::Always, nullptr}),
    Row<SCANTYPE_SMS, SListOf<SSMSHead>, CSMS>({kSMS, 0, kHeadCommon, "SMSTypeBt", "sms_logo.png", "sms_logo.png",
        "SMS", true, true, Offer::Always, "<短信>数据分析完成........."},
        {7, SCANTYPE_SMS, "PROGRESSTXT_SMS"}),
    Row<SCANTYPE_CALL, SListOf<SCallLog>, CCallHistory>({kCallLog, 0, kHeadCommon, "CallTypeBt", "CallLog_logo.png",
        "CallLog_logo.png", "CallLog", true, true, Offer::Always, "<通话记录>数据分析完成........."},
        {6, SCANTYPE_CALL, "PROGRESSTXT_CALL"}),
    Row<SCANTYPE_CONTACT, SListOf<SContact>, CAddressBook, SCANTYPE_SMS>({kContact, 0, kHeadCommon, "ContactTypeBt",
        "addressbook_logo.png", "addressbook_logo.png", "Contact", true, true, Offer::Always,
        "<联系人>数据分析完成........."},
        {5, SCANTYPE_CONTACT | SCANTYPE_CALL | SCANTYPE_SMS, "PROGRESSTXT_CONTACT"}),
    Row<SCANTYPE_SAFARI, SListOf<SBookMark>, CBookMark>({kBookmarks, 0, kHeadCommon, "BookmarksTypeBt",
        "bookmarks_logo.png", "bookmarks_logo.png", "Bookmarks", true, true, Offer::Always,
        "<书签>数据分析完成........."},
        {1, SCANTYPE_SAFARI, "PROGRESSTXT_SAFARI"}),
    Row<SCANTYPE_REMINDER, SListOf<SReminder>, CReminder>({kReminders, 0, kHeadCommon, "RemindTypeBt",
        "Reminders_logo.png", "Reminders_logo.png", "Reminders", true, true, Offer::Always,
        "<提醒事项>数据分析完成........."},
        {3, SCANTYPE_REMINDER, "PROGRESSTXT_REMINDER"}),
    Row<SCANTYPE_NOTE, SListOf<SMemo>, CMemo>({kMemo, 0, kHeadCommon, "MemoTypeBt", "Memo_logo.png", "Memo_logo.png",
        "Memo", true, true, Offer::Always, "<备忘录>数据分析完成........."},
        {4, SCANTYPE_NOTE, "PROGRESSTXT_NOTE"}),
    Row<SCANTYPE_CALENDAR, SListOf<SCalendar>, CCalendar>({kCalendar, 0, kHeadCommon, "CalendarBt", "Calendar_logo.png",
        "Calendar_logo.png", "Calendar", true, true, Offer::Always, "<日历>数据分析完成........."},
        {2, SCANTYPE_CALENDAR, "PROGRESSTXT_CALENDAR"}),
    Row<SCANTYPE_WXCONTACT, SListOf<SWxContact>, CWxAddressBook, SCANTYPE_WXCHAT>({kWXAddressBook, 0, kHeadApp,
        "WXMessageTypeBt", "WXAddressBook_logo.png", "WXAddressBook_logo.png", "WXAddressBook", true, true,
        Offer::NotInEnglish, nullptr},
        {8, SCANTYPE_WXCONTACT | SCANTYPE_WXCHAT, "PROGRESSTXT_WXCONTACT"}),
    Row<SCANTYPE_WXCHAT, SListOf<SWxChatFriend>, CWxSMS>({kWXChat, 0, kHeadApp, "WXChatTypeBt", "wx_logo.png",
        "wx_logo.png", "WXChatRecord", true, true, Offer::NotInEnglish, nullptr},
        {9, SCANTYPE_WXCHAT, "PROGRESSTXT_WXCHAT"}),
    // The WeChat attachments have no pictures of their own: the list row shares the contacts'
    // one, the panel's box the WhatsApp attachments' one.
    Row<SCANTYPE_WXATTACHMENT, SListOf<SMediaFile, SCANTYPE_WXATTACHMENT>>({kWXAttachment, 0, kHeadApp,
        "WXAttachmentTypeBt", "WXAddressBook_logo.png", "whatsAppAttachment_logo.png", "WXAppttachment", false, true,
        Offer::NotInEnglish, nullptr}, {}, true),
    RowWithoutRecords({kWhatsAppChat, 0, kHeadApp, "WhatsAppChatTypeBt", "WhatsAppChatRecord_logo.png",
        "WhatsAppChatRecord_logo.png", nullptr, false, false, Offer::Never, nullptr}),
    RowWithoutRecords({kWhatsAppAttachment, 0, kHeadApp, "WhatsAppttachmentTypeBt", "whatsAppAttachment_logo.png",
        "whatsAppAttachment_logo.png", nullptr, false, false, Offer::Never, nullptr}),
    // The scan status page: no list row, no box.
    RowWithoutRecords({kStatus, 0, 0, nullptr, nullptr, nullptr, nullptr, false, false, Offer::Never, nullptr}),
};
// clang-format on

}  // namespace category_rows

using category_rows::kCategoryRows;
using CategoryRowTypes = std::remove_const_t<decltype(kCategoryRows)>;
inline constexpr size_t kCategoryRowCount = std::tuple_size_v<CategoryRowTypes>;

// Calls f(row) for every row, in number order; Index is the row's place.
template <typename F>
constexpr void ForEachCategoryRow(F&& f)
{
    [&]<size_t... I>(std::index_sequence<I...>) { (f.template operator()<I>(std::get<I>(kCategoryRows)), ...); }
    (std::make_index_sequence<kCategoryRowCount>{});
}
