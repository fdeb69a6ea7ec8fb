#include "SalvaneCategory.h"

#include "app/NSLanguageText.h"

namespace salvane {

namespace {

// Pages are asked for a selection in the order of the list's groups.
constexpr long kAskOrder[] = {kSMS,           kCallLog,        kContact,      kBookmarks,     kReminders,
                              kMemo,          kCalendar,       kPhoto,        kVideo,         kMusic,
                              kSMSAttachment, kMemoAttachment, kWXAttachment, kWXAddressBook, kWXChat};

}  // namespace

QString CategoryName(long type)
{
    if (IsHead(type)) return NSLanguageText::UiText(GroupOf(type)->NameKey);
    const CategoryInfo* info = CategoryInfoOf(type);
    if (!info || !info->NameKey) return QString();
    return NSLanguageText::UiText(info->NameKey);
}

std::span<const long> SelectionAskOrder() { return kAskOrder; }

}  // namespace salvane
