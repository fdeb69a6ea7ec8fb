#include "SalvaneCategory.h"

#include "app/NSLanguageText.h"

namespace salvane {

namespace {

constexpr long kCommonCategories[] = {kSMS, kCallLog, kContact, kBookmarks, kReminders, kMemo, kCalendar};
constexpr long kPhotoVideoCategories[] = {kPhoto, kVideo, kSMSAttachment, kMemoAttachment, kMusic};
constexpr long kAppCategories[] = {kWXAddressBook, kWXChat, kWXAttachment, kWhatsAppChat, kWhatsAppAttachment};

const GroupInfo kGroups[] = {
    {kHeadCommon, "CommonText", kCommonCategories},
    {kHeadPhotoVideo, "PhotoVideoText", kPhotoVideoCategories},
    {kHeadApp, "AppText", kAppCategories},
};

const CategoryInfo kCategories[] = {
    {kPhoto, "PhotoTypeBt", "photo_logo.png", "Photo", false, true},
    {kVideo, "VideoTypeBt", "video_logo.png", "Video", false, true},
    {kSMSAttachment, "SMSAttachmentTypeBt", "SMSAttachment_logo.png", "SMSAppttachment", false, true},
    {kMemoAttachment, "MemoAttachmentTypeBt", "MemoAttachment_logo.png", "MemoAppttachment", false, true},
    {kMusic, "VoiceAttachmentTypeBt", "VoiceAttachment_logo.png", "Music", false, true},
    {kSMS, "SMSTypeBt", "sms_logo.png", "SMS", true, true},
    {kCallLog, "CallTypeBt", "CallLog_logo.png", "CallLog", true, true},
    {kContact, "ContactTypeBt", "addressbook_logo.png", "Contact", true, true},
    {kBookmarks, "BookmarksTypeBt", "bookmarks_logo.png", "Bookmarks", true, true},
    {kReminders, "RemindTypeBt", "Reminders_logo.png", "Reminders", true, true},
    {kMemo, "MemoTypeBt", "Memo_logo.png", "Memo", true, true},
    {kCalendar, "CalendarBt", "Calendar_logo.png", "Calendar", true, true},
    {kWXAddressBook, "WXMessageTypeBt", "WXAddressBook_logo.png", "WXAddressBook", true, true},
    {kWXChat, "WXChatTypeBt", "wx_logo.png", "WXChatRecord", true, true},
    // The WeChat attachments row has no picture of its own: it shares the contacts' one.
    {kWXAttachment, "WXAttachmentTypeBt", "WXAddressBook_logo.png", "WXAppttachment", false, true},
    {kWhatsAppChat, "WhatsAppChatTypeBt", "WhatsAppChatRecord_logo.png", nullptr, false, false},
    {kWhatsAppAttachment, "WhatsAppttachmentTypeBt", "whatsAppAttachment_logo.png", nullptr, false, false},
    {kStatus, nullptr, nullptr, nullptr, false, false},
};

// Pages are asked for a selection in the order of the list's groups.
constexpr long kAskOrder[] = {kSMS,          kCallLog,        kContact,      kBookmarks,     kReminders,
                              kMemo,         kCalendar,       kPhoto,        kVideo,         kMusic,
                              kSMSAttachment, kMemoAttachment, kWXAttachment, kWXAddressBook, kWXChat};

}  // namespace

std::span<const GroupInfo> Groups() { return kGroups; }

const GroupInfo* GroupOf(long type)
{
    for (const GroupInfo& g : kGroups) {
        if (g.Head == type) return &g;
        for (long c : g.Categories) {
            if (c == type) return &g;
        }
    }
    return nullptr;
}

std::span<const CategoryInfo> Categories() { return kCategories; }

const CategoryInfo* CategoryInfoOf(long category)
{
    if (category < 0 || category >= kCategoryCount) return nullptr;
    return &kCategories[category];
}

QString CategoryName(long type)
{
    if (IsHead(type)) return NSLanguageText::UiText(GroupOf(type)->NameKey);
    const CategoryInfo* info = CategoryInfoOf(type);
    if (!info || !info->NameKey) return QString();
    return NSLanguageText::UiText(info->NameKey);
}

std::span<const long> SelectionAskOrder() { return kAskOrder; }

}  // namespace salvane
