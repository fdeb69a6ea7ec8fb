/*
 * Registers the media pages on the first call; later calls do nothing.
 */
#include "CategoryPages.h"

#include "NSSalvaneMediaPage.h"

void RegisterCategoryPages() {
  static const bool registered = [] {
    RegisterMediaPages();
    return true;
  }();
  (void)registered;
}
