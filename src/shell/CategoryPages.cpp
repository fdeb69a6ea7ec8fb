/*
 * A function-local static runs both registrations on the first call; later calls do nothing.
 */
#include "CategoryPages.h"

#include "media/NSSalvaneMediaPage.h"
#include "wechat_views/WeChatPages.h"

void RegisterCategoryPages()
{
    static const bool registered = [] {
        RegisterMediaPages();
        RegisterWeChatPages();
        return true;
    }();
    (void)registered;
}
