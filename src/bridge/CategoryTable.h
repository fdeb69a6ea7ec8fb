#pragma once
// The desktop's table of categories (CategoryTable.h): one row per category of the results page,
// in number order. A row says everything the desktop side knows of its category: its number, the
// scan bit it asks the scan for, its group, the texts and pictures of its list row and of its box
// in the selection panel, the name of its saved file, in which editions it is offered, the record
// objects its page is handed and how the scan's list becomes them. What goes by category on the
// desktop side is derived from it: the category selection and the scan mask (device), the
// category list, its groups and the saved-file names (results), the records each page is handed
// (SalvaneDelivery) and the conversion that makes them (DeviceScanManager).
//
// The pages are not in the table: they live in the libraries above this one (results, media,
// wechat_views) and register their makers by number (results/SalvanePageFactory.h).
//
// Adding a category's page is one row here plus its page class (and, for a new kind of records,
// its record object and conversion).

#include <QList>
#include <QString>
#include <QtGlobal>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "RecordObjects.h"
#include "SystemConversions.h"
#include "WxConversions.h"
#include "WxRecordObjects.h"
#include "scan/ScanDelivery.h"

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

// What every row says, whatever records its category holds.
struct CategoryInfo {
    long Category;
    uint32_t ScanBits;    // the EScanType bits it asks the scan for; 0: none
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

// The attachments of SMS, notes or WeChat: the pictures, then the other media.
struct SalvaneAttachments {
    QList<NSDeletedFile> Pictures;
    QList<NSDeletedFile> Media;
};

// What the conversions of the scan's lists use of the bridge.
struct SConversionEnv {
    PauseGate Gate;                                           // passed before each record
    QString BackUpPath;                                       // the scan's backup folder, ending in "/"
    std::shared_ptr<const std::vector<SWxOwnData>> Accounts;  // the scan's own WeChat accounts
    SWxConversionEnv Wx;
};

// A row of a category whose page is handed Records, made by Convert from the scan's list of Code
// (and, for SMS and WeChat chats, by Take when the messages may be let go as they are converted).
template <EScanType Code, typename Records>
struct SCategoryRow : salvane::CategoryInfo {
    using Value = Records;
    static constexpr EScanType ScanCode = Code;
    Records (*Convert)(const ScanRecord<Code>* first, const SConversionEnv& env) = nullptr;
    Records (*Take)(ScanRecord<Code>* first, const SConversionEnv& env) = nullptr;
};

// A row of a category that holds no records (WhatsApp, the status page).
struct SCategoryRowWithoutRecords : salvane::CategoryInfo {
    using Value = void;
    static constexpr EScanType ScanCode = SCANTYPE_NONE;
};

namespace category_table {

template <EScanType Code, typename Records>
constexpr SCategoryRow<Code, Records> Row(salvane::CategoryInfo info,
                                          Records (*convert)(const ScanRecord<Code>*, const SConversionEnv&),
                                          Records (*take)(ScanRecord<Code>*, const SConversionEnv&) = nullptr)
{
    info.ScanBits = Code;
    return {info, convert, take};
}

constexpr SCategoryRowWithoutRecords RowWithoutRecords(salvane::CategoryInfo info) { return {info}; }

}  // namespace category_table

// ---- the conversions of the rows --------------------------------------------------------------
namespace category_table {

inline QList<NSDeletedFile> MediaFiles(const SMediaFile* first, const SConversionEnv& env)
{
    return ConvertMedia(first, env.BackUpPath);
}
inline SalvaneAttachments Attachments(const SMediaFile* first, const SConversionEnv& env)
{
    SalvaneAttachments out;
    ConvertAttachments(first, env.BackUpPath, out.Pictures, out.Media);
    return out;
}
inline NSSMSDictionary Sms(const SSMSHead* first, const SConversionEnv& env) { return ConvertSMS(first, env.Gate); }
inline NSSMSDictionary TakenSms(SSMSHead* first, const SConversionEnv& env) { return TakeSMS(first, env.Gate); }
inline QList<NSCallLogData> Calls(const SCallLog* first, const SConversionEnv& env)
{
    return ConvertCallLog(first, env.Gate);
}
inline QList<NSContactData> Contacts(const SContact* first, const SConversionEnv& env)
{
    return ConvertContacts(first, env.Gate);
}
inline QList<NSBookmarksData> Bookmarks(const SBookMark* first, const SConversionEnv& env)
{
    return ConvertBookmarks(first, env.Gate);
}
inline QList<NSMemoData> Reminders(const SReminder* first, const SConversionEnv& env)
{
    return ConvertReminders(first, env.Gate);
}
inline QList<NSRemindersData> Notes(const SMemo* first, const SConversionEnv& env)
{
    return ConvertNotes(first, env.Gate);
}
inline QList<NSCalendarData> Events(const SCalendar* first, const SConversionEnv& env)
{
    return ConvertCalendar(first, env.Gate);
}
inline std::optional<NSWXAddressBook> WxContacts(const SWxContact* first, const SConversionEnv& env)
{
    return ConvertWxContacts(first, *env.Accounts, env.Wx);
}
inline QList<NSWXChatRecordData> WxChats(const SWxChatFriend* first, const SConversionEnv& env)
{
    return ConvertWxChats(first, *env.Accounts, env.Wx);
}
inline QList<NSWXChatRecordData> TakenWxChats(SWxChatFriend* first, const SConversionEnv& env)
{
    return TakeWxChats(first, *env.Accounts, env.Wx);
}

using enum salvane::Category;
using enum salvane::GroupHead;
using salvane::Offer;

// clang-format off
// The table, one row per category by number:
//   {number, (scan bits: from the row's code), group, list/box text, list picture, box picture,
//    saved file, show-deleted box, search field, offered, log line}, conversion[, taking conversion]
inline constexpr std::tuple kRows{
    Row<SCANTYPE_PHOTO>({kPhoto, 0, kHeadPhotoVideo, "PhotoTypeBt", "photo_logo.png", "photo_logo.png",
                         "Photo", false, true, Offer::Always, nullptr}, &MediaFiles),
    Row<SCANTYPE_VIDEO>({kVideo, 0, kHeadPhotoVideo, "VideoTypeBt", "video_logo.png", "video_logo.png",
                         "Video", false, true, Offer::Always, nullptr}, &MediaFiles),
    Row<SCANTYPE_SMSATTACHMENT>({kSMSAttachment, 0, kHeadPhotoVideo, "SMSAttachmentTypeBt",
                                 "SMSAttachment_logo.png", "SMSAttachment_logo.png", "SMSAppttachment", false,
                                 true, Offer::Always, nullptr}, &Attachments),
    Row<SCANTYPE_NOTEATTACHMENT>({kMemoAttachment, 0, kHeadPhotoVideo, "MemoAttachmentTypeBt",
                                  "MemoAttachment_logo.png", "MemoAttachment_logo.png", "MemoAppttachment", false,
                                  true, Offer::Always, nullptr}, &Attachments),
    Row<SCANTYPE_AUDIO>({kMusic, 0, kHeadPhotoVideo, "VoiceAttachmentTypeBt", "VoiceAttachment_logo.png",
                         "VoiceAttachment_logo.png", "Music", false, true, Offer::Always, nullptr}, &MediaFiles),
    Row<SCANTYPE_SMS>({kSMS, 0, kHeadCommon, "SMSTypeBt", "sms_logo.png", "sms_logo.png", "SMS", true, true,
                       Offer::Always, "<短信>数据分析完成........."}, &Sms, &TakenSms),
    Row<SCANTYPE_CALL>({kCallLog, 0, kHeadCommon, "CallTypeBt", "CallLog_logo.png", "CallLog_logo.png", "CallLog",
                        true, true, Offer::Always, "<通话记录>数据分析完成........."}, &Calls),
    Row<SCANTYPE_CONTACT>({kContact, 0, kHeadCommon, "ContactTypeBt", "addressbook_logo.png",
                           "addressbook_logo.png", "Contact", true, true, Offer::Always,
                           "<联系人>数据分析完成........."}, &Contacts),
    Row<SCANTYPE_SAFARI>({kBookmarks, 0, kHeadCommon, "BookmarksTypeBt", "bookmarks_logo.png", "bookmarks_logo.png",
                          "Bookmarks", true, true, Offer::Always, "<书签>数据分析完成........."}, &Bookmarks),
    Row<SCANTYPE_REMINDER>({kReminders, 0, kHeadCommon, "RemindTypeBt", "Reminders_logo.png", "Reminders_logo.png",
                            "Reminders", true, true, Offer::Always, "<提醒事项>数据分析完成........."}, &Reminders),
    Row<SCANTYPE_NOTE>({kMemo, 0, kHeadCommon, "MemoTypeBt", "Memo_logo.png", "Memo_logo.png", "Memo", true, true,
                        Offer::Always, "<备忘录>数据分析完成........."}, &Notes),
    Row<SCANTYPE_CALENDAR>({kCalendar, 0, kHeadCommon, "CalendarBt", "Calendar_logo.png", "Calendar_logo.png",
                            "Calendar", true, true, Offer::Always, "<日历>数据分析完成........."}, &Events),
    Row<SCANTYPE_WXCONTACT>({kWXAddressBook, 0, kHeadApp, "WXMessageTypeBt", "WXAddressBook_logo.png",
                             "WXAddressBook_logo.png", "WXAddressBook", true, true, Offer::NotInEnglish, nullptr},
                            &WxContacts),
    Row<SCANTYPE_WXCHAT>({kWXChat, 0, kHeadApp, "WXChatTypeBt", "wx_logo.png", "wx_logo.png", "WXChatRecord", true,
                          true, Offer::NotInEnglish, nullptr}, &WxChats, &TakenWxChats),
    // The WeChat attachments have no pictures of their own: the list row shares the contacts'
    // one, the panel's box the WhatsApp attachments' one.
    Row<SCANTYPE_WXATTACHMENT>({kWXAttachment, 0, kHeadApp, "WXAttachmentTypeBt", "WXAddressBook_logo.png",
                                "whatsAppAttachment_logo.png", "WXAppttachment", false, true, Offer::NotInEnglish,
                                nullptr}, &Attachments),
    RowWithoutRecords({kWhatsAppChat, 0, kHeadApp, "WhatsAppChatTypeBt", "WhatsAppChatRecord_logo.png",
                       "WhatsAppChatRecord_logo.png", nullptr, false, false, Offer::Never, nullptr}),
    RowWithoutRecords({kWhatsAppAttachment, 0, kHeadApp, "WhatsAppttachmentTypeBt", "whatsAppAttachment_logo.png",
                       "whatsAppAttachment_logo.png", nullptr, false, false, Offer::Never, nullptr}),
    // The scan status page: no list row, no box.
    RowWithoutRecords({kStatus, 0, 0, nullptr, nullptr, nullptr, nullptr, false, false, Offer::Never, nullptr}),
};
// clang-format on

}  // namespace category_table

// ---- what is derived from the table -----------------------------------------------------------
namespace category_table {

using Rows = std::remove_const_t<decltype(kRows)>;
inline constexpr size_t kRowCount = std::tuple_size_v<Rows>;

// Every row's CategoryInfo, by number.
inline constexpr auto kInfos = std::apply(
    [](const auto&... row) {
        return std::array<salvane::CategoryInfo, sizeof...(row)>{static_cast<const salvane::CategoryInfo&>(row)...};
    },
    kRows);

constexpr bool InNumberOrder()
{
    for (size_t i = 0; i < kInfos.size(); ++i)
        if (kInfos[i].Category != long(i)) return false;
    return true;
}
static_assert(InNumberOrder(), "the rows go by category number, from 0 on");

// The row whose scan list has that code; kRowCount when none.
template <EScanType Code>
constexpr size_t RowOfScanCode()
{
    size_t found = kRowCount;
    [&]<size_t... I>(std::index_sequence<I...>)
    {
        ((std::tuple_element_t<I, Rows>::ScanCode == Code&& Code != SCANTYPE_NONE ? found = I : found), ...);
    }
    (std::make_index_sequence<kRowCount>{});
    return found;
}

// The variant of every kind of records a row names, each once, in row order, after monostate.
template <typename Variant, typename Records>
struct SAddKind;
template <typename... Kinds, typename Records>
struct SAddKind<std::variant<Kinds...>, Records> {
    using Type = std::conditional_t<std::is_void_v<Records> || (std::is_same_v<Records, Kinds> || ...),
                                    std::variant<Kinds...>, std::variant<Kinds..., Records>>;
};
template <typename Variant, typename RowTuple>
struct SKinds;
template <typename Variant>
struct SKinds<Variant, std::tuple<>> {
    using Type = Variant;
};
template <typename Variant, typename First, typename... Rest>
struct SKinds<Variant, std::tuple<First, Rest...>> {
    using Type = typename SKinds<typename SAddKind<Variant, typename First::Value>::Type, std::tuple<Rest...>>::Type;
};

}  // namespace category_table

// One category's records as the scan hands them to its page: one value of the kind its row names,
// carried from the scan thread to the main thread. Qt's containers share their data, so a delivery
// is cheap to copy and the scan thread never touches it again. A page takes its alternative with
// std::get_if; any other alternative counts as an empty delivery.
using SalvaneDelivery = category_table::SKinds<std::variant<std::monostate>, category_table::Rows>::Type;

// The records the page of that category is handed.
template <long Category>
requires(Category >= 0 && Category < long(category_table::kRowCount)) using RecordsOf =
    typename std::tuple_element_t<size_t(Category), category_table::Rows>::Value;

namespace salvane {

inline constexpr long kCategoryCount = long(category_table::kRowCount);  // pages 0..17
inline constexpr long kSelectionCount = 17;                              // selection slots 0..16
inline constexpr long kLastRecordCategory = 14;                          // pages 0..14 hold records

// Every category 0..17 by number.
inline std::span<const CategoryInfo> Categories() { return category_table::kInfos; }

// The entry of a category; null outside 0..17.
const CategoryInfo* CategoryInfoOf(long category);

struct GroupInfo {
    long Head;
    const char* NameKey;  // "ui" text of the head row
    // The categories of the group in list order.
    std::span<const long> Categories;
};

// The three groups in list order.
std::span<const GroupInfo> Groups();

// The group of a category or head type; null for any other number.
const GroupInfo* GroupOf(long type);

// Whether the edition offers a category in the selection panel.
bool IsOffered(qint64 edition, long category);

// The category whose records come from that scan bit; -1 for SCANTYPE_NONE and values that are
// not one category.
long CategoryOfScanType(EScanType type);

}  // namespace salvane
