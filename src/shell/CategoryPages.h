#pragma once
// The category pages of the results page beyond the results library's own: entered into its page
// table once, before the main window makes the results page.

void RegisterCategoryPages();
