#pragma once
// The category numbers of the results page and what belongs to each category.
//
// One number names a category everywhere on the results road: the slot of the category selection
// that starts the scan, the row of the category list, the page that shows the records and the
// number a page reports its count and selection with.
//
//   0 photos            5 SMS             12 WeChat contacts
//   1 videos            6 call history    13 WeChat chats
//   2 SMS attachments   7 contacts        14 WeChat attachments
//   3 note attachments  8 Safari bookmarks 15 WhatsApp chats (no records)
//   4 voice             9 reminders       16 WhatsApp attachments (no records)
//                      10 notes           17 the scan status page
//                      11 calendar
//
// The category list shows the chosen categories in three groups, each under a head row of its
// own type: 101 personal data (5..11), 102 photos and media (0..4), 103 app data (12..16).

#include <QString>

#include <span>

namespace salvane {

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

inline constexpr long kCategoryCount = 18;   // pages 0..17
inline constexpr long kSelectionCount = 17;  // selection slots 0..16
inline constexpr long kLastRecordCategory = 14;  // pages 0..14 hold records

// Head rows of the category list.
enum GroupHead : long {
    kHeadCommon = 101,      // "CommonText": 5..11
    kHeadPhotoVideo = 102,  // "PhotoVideoText": 0..4
    kHeadApp = 103,         // "AppText": 12..16
};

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

struct CategoryInfo {
    long Category;
    const char* NameKey;  // "ui" text of its list row; null for the status page
    const char* Icon;     // picture of its list row; null for the status page
    const char* FileKey;  // "SavePCData" text naming its saved file or folder; null when it saves
                          // nothing
    bool ShowDeleted;     // the show-deleted box applies to its page
    bool Search;          // the search field applies to its page
};

// Every category 0..17 by number.
std::span<const CategoryInfo> Categories();

// The entry of a category; null outside 0..17.
const CategoryInfo* CategoryInfoOf(long category);

// The shown name of a category row or a head row (its "ui" text); "" for other numbers.
QString CategoryName(long type);

inline bool IsHead(long type) { return type == kHeadCommon || type == kHeadPhotoVideo || type == kHeadApp; }
inline bool IsRecordCategory(long type) { return type >= 0 && type <= kLastRecordCategory; }

// The order in which the results page asks the record pages whether they hold a selection.
std::span<const long> SelectionAskOrder();

}  // namespace salvane
