/*
 * Answers look-ups by category number, group head and scan code from the rows in
 * category_table::kInfos. The member list of each group is worked out at compile time, and kGroups
 * refers to those lists by span, so a row added to the table reaches its group without a change
 * here.
 */
#include "CategoryTable.h"

namespace salvane {

namespace {

// The categories of a group, in table order.
template <long Head>
constexpr auto Members()
{
    // The array's size must be a constant, so one pass counts the members and a second fills
    // exactly that many places.
    constexpr size_t n = [] {
        size_t count = 0;
        for (const CategoryInfo& c : category_table::kInfos) count += c.Group == Head;
        return count;
    }();
    std::array<long, n> out{};
    size_t i = 0;
    for (const CategoryInfo& c : category_table::kInfos)
        if (c.Group == Head) out[i++] = c.Category;
    return out;
}

// Named arrays are needed because GroupInfo holds only a span, which would dangle on a temporary.
constexpr auto kCommonCategories = Members<kHeadCommon>();
constexpr auto kPhotoVideoCategories = Members<kHeadPhotoVideo>();
constexpr auto kAppCategories = Members<kHeadApp>();

const GroupInfo kGroups[] = {
    {kHeadCommon, "CommonText", kCommonCategories},
    {kHeadPhotoVideo, "PhotoVideoText", kPhotoVideoCategories},
    {kHeadApp, "AppText", kAppCategories},
};

}  // namespace

const CategoryInfo* CategoryInfoOf(long category)
{
    if (category < 0 || category >= kCategoryCount) return nullptr;
    // The number serves as the index because InNumberOrder is asserted at compile time.
    return &category_table::kInfos[size_t(category)];
}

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

bool IsOffered(qint64 edition, long category)
{
    const CategoryInfo* info = category >= 0 && category < kSelectionCount ? CategoryInfoOf(category) : nullptr;
    if (!info) return false;
    switch (info->Offered) {
    case Offer::Always: return true;
    case Offer::NotInEnglish: return edition != 0;
    case Offer::Never: return false;
    }
    return false;
}

long CategoryOfScanType(EScanType type)
{
    if (type == SCANTYPE_NONE) return -1;
    // The whole value is compared, not single bits.
    for (const CategoryInfo& c : category_table::kInfos)
        if (c.ScanBits == uint32_t(type)) return c.Category;
    return -1;
}

}  // namespace salvane
