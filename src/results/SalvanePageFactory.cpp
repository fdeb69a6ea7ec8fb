#include "SalvanePageFactory.h"

#include <array>
#include <utility>

#include "NSSalvaneBookmarksView.h"
#include "NSSalvaneCalendarView.h"
#include "NSSalvaneCallLogView.h"
#include "NSSalvaneContactView.h"
#include "NSSalvaneMemoView.h"
#include "NSSalvaneRemindersView.h"
#include "NSSalvaneSMSView.h"
#include "PlaceholderPage.h"
#include "SalvaneCategory.h"

namespace {

// The pages of this library, one line each; every other record category starts with its
// placeholder until its library registers its page (RegisterSalvanePage).
const std::pair<salvane::Category, SalvanePageMaker> kOwnPages[] = {
    {salvane::kSMS, &MakeNSSalvaneSMSView},           {salvane::kCallLog, &MakeNSSalvaneCallLogView},
    {salvane::kContact, &MakeNSSalvaneContactView},   {salvane::kBookmarks, &MakeNSSalvaneBookmarksView},
    {salvane::kReminders, &MakeNSSalvaneMemoView},  // NSSalvaneMemoView shows reminders
    {salvane::kMemo, &MakeNSSalvaneRemindersView},  // NSSalvaneRemindersView shows notes
    {salvane::kCalendar, &MakeNSSalvaneCalendarView},
};

std::array<SalvanePageMaker, salvane::kLastRecordCategory + 1> gMakers = [] {
    std::array<SalvanePageMaker, salvane::kLastRecordCategory + 1> makers;
    makers.fill(&MakePlaceholderPage);
    for (const auto& [category, maker] : kOwnPages) makers[size_t(category)] = maker;
    return makers;
}();

}  // namespace

void RegisterSalvanePage(long category, SalvanePageMaker maker)
{
    if (salvane::IsRecordCategory(category) && maker) gMakers[size_t(category)] = maker;
}

std::unique_ptr<NSSalvaneCategoryPage> MakeSalvanePage(long category)
{
    if (!salvane::IsRecordCategory(category)) return nullptr;
    return gMakers[size_t(category)](category);
}

bool IsPlaceholderCategory(long category)
{
    return salvane::IsRecordCategory(category) && gMakers[size_t(category)] == &MakePlaceholderPage;
}
