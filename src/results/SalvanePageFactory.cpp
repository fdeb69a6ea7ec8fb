#include "SalvanePageFactory.h"

#include <array>

#include "PlaceholderPage.h"
#include "SalvaneCategory.h"

namespace {

// The maker of each record category; made at the first use, so that pages may enter themselves
// while the program starts, in whatever order their files are set up.
std::array<SalvanePageMaker, salvane::kLastRecordCategory + 1>& Makers()
{
    static std::array<SalvanePageMaker, salvane::kLastRecordCategory + 1> makers = [] {
        std::array<SalvanePageMaker, salvane::kLastRecordCategory + 1> all;
        all.fill(&MakePlaceholderPage);
        return all;
    }();
    return makers;
}

}  // namespace

void RegisterSalvanePage(long category, SalvanePageMaker maker)
{
    if (salvane::IsRecordCategory(category) && maker) Makers()[size_t(category)] = maker;
}

SalvanePageEntry::SalvanePageEntry(std::initializer_list<long> categories, SalvanePageMaker maker)
{
    for (long category : categories) RegisterSalvanePage(category, maker);
}

std::unique_ptr<NSSalvaneCategoryPage> MakeSalvanePage(long category)
{
    if (!salvane::IsRecordCategory(category)) return nullptr;
    return Makers()[size_t(category)](category);
}

bool IsPlaceholderCategory(long category)
{
    return salvane::IsRecordCategory(category) && Makers()[size_t(category)] == &MakePlaceholderPage;
}
