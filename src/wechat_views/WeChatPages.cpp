/*
 * Registers a maker function for each of the two categories; a page object comes into being only
 * when its maker runs, and both makers ignore their long argument.
 */
#include "WeChatPages.h"

#include <memory>

#include "NSSalvaneWXAddressBookView.h"
#include "NSSalvaneWXChatRecordView.h"
#include "results/SalvaneCategory.h"
#include "results/SalvanePageFactory.h"

namespace {

std::unique_ptr<NSSalvaneCategoryPage> MakeContactsPage(long) { return std::make_unique<NSSalvaneWXAddressBookView>(); }
std::unique_ptr<NSSalvaneCategoryPage> MakeChatPage(long) { return std::make_unique<NSSalvaneWXChatRecordView>(); }

}  // namespace

void RegisterWeChatPages()
{
    RegisterSalvanePage(salvane::kWXAddressBook, &MakeContactsPage);
    RegisterSalvanePage(salvane::kWXChat, &MakeChatPage);
}
