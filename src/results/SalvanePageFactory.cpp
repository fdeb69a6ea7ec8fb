#include "SalvanePageFactory.h"

#include <array>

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

// One line per record category, by number.
std::array<SalvanePageMaker, salvane::kLastRecordCategory + 1> gMakers = {
    /*  0 photos           */ &MakePlaceholderPage,
    /*  1 videos           */ &MakePlaceholderPage,
    /*  2 SMS attachments  */ &MakePlaceholderPage,
    /*  3 note attachments */ &MakePlaceholderPage,
    /*  4 voice            */ &MakePlaceholderPage,
    /*  5 SMS              */ &MakeNSSalvaneSMSView,
    /*  6 call history     */ &MakeNSSalvaneCallLogView,
    /*  7 contacts         */ &MakeNSSalvaneContactView,
    /*  8 bookmarks        */ &MakeNSSalvaneBookmarksView,
    /*  9 reminders        */ &MakeNSSalvaneMemoView,
    /* 10 notes            */ &MakeNSSalvaneRemindersView,
    /* 11 calendar         */ &MakeNSSalvaneCalendarView,
    /* 12 WeChat contacts  */ &MakePlaceholderPage,
    /* 13 WeChat chats     */ &MakePlaceholderPage,
    /* 14 WeChat attachments */ &MakePlaceholderPage,
};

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
