// The page table as the program has it when it starts: every category that holds records has its
// own page, which each page's file enters by itself (the libraries of pages are linked whole).

#include <gtest/gtest.h>

#include "NSSalvaneWXAddressBookView.h"
#include "NSSalvaneWXChatRecordView.h"
#include "SalvaneCategory.h"
#include "SalvanePageFactory.h"
#include "WidgetTestApp.h"
#include "bridge/CategoryTable.h"

namespace {

TEST(CategoryPages, EveryCategoryWithRecordsHasItsOwnPageAtStart)
{
    for (long category = 0; category <= salvane::kLastRecordCategory; ++category) {
        SCOPED_TRACE(category);
        EXPECT_FALSE(IsPlaceholderCategory(category));
        const std::unique_ptr<NSSalvaneCategoryPage> page = MakeSalvanePage(category);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->Category(), category);
    }
    // A page of a library nothing else refers to is there too.
    struct Case {
        long Category;
        bool (*IsItsPage)(NSSalvaneCategoryPage*);
    };
    const Case cases[] = {
        {salvane::kWXAddressBook,
         [](NSSalvaneCategoryPage* p) { return dynamic_cast<NSSalvaneWXAddressBookView*>(p) != nullptr; }},
        {salvane::kWXChat,
         [](NSSalvaneCategoryPage* p) { return dynamic_cast<NSSalvaneWXChatRecordView*>(p) != nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Category);
        EXPECT_TRUE(c.IsItsPage(MakeSalvanePage(c.Category).get()));
    }
}

}  // namespace
