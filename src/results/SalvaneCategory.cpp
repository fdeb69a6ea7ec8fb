#include "SalvaneCategory.h"

#include <vector>

#include "app/NSLanguageText.h"

namespace salvane {

QString CategoryName(long type)
{
    if (IsHead(type)) return NSLanguageText::UiText(GroupOf(type)->NameKey);
    const CategoryInfo* info = CategoryInfoOf(type);
    if (!info || !info->NameKey) return QString();
    return NSLanguageText::UiText(info->NameKey);
}

std::span<const long> SelectionAskOrder()
{
    // The record categories in the order of the list's groups.
    static const std::vector<long> order = [] {
        std::vector<long> out;
        for (const GroupInfo& group : Groups()) {
            for (long c : group.Categories)
                if (IsRecordCategory(c)) out.push_back(c);
        }
        return out;
    }();
    return order;
}

}  // namespace salvane
