// The page table as the application makes it at start-up: every category the device side lists
// has its own page, the WeChat contacts and chats among them.

#include <gtest/gtest.h>

#include "CategoryPages.h"
#include "NSSalvaneWXAddressBookView.h"
#include "NSSalvaneWXChatRecordView.h"
#include "SalvaneCategory.h"
#include "SalvanePageFactory.h"
#include "WidgetTestApp.h"

namespace {

TEST(CategoryPages, StartUpEntersTheWeChatPages)
{
    RegisterCategoryPages();
    RegisterCategoryPages();  // a second call changes nothing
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
        EXPECT_FALSE(IsPlaceholderCategory(c.Category));
        const std::unique_ptr<NSSalvaneCategoryPage> page = MakeSalvanePage(c.Category);
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(c.IsItsPage(page.get()));
        EXPECT_EQ(page->Category(), c.Category);
    }
}

}  // namespace
