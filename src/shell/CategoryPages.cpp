#include "CategoryPages.h"

#include "NSSalvaneMediaPage.h"
#include "WeChatPages.h"

void RegisterCategoryPages() {
  static const bool registered = [] {
    RegisterMediaPages();
    RegisterWeChatPages();
    return true;
  }();
  (void)registered;
}
