#pragma once
// The one table of category pages: which page the results page makes for each record category
// 0..14. Every category starts with its placeholder (PlaceholderPage.h); a page enters itself from
// its own file while the program starts, one line:
//   const SalvanePageEntry kPage{{salvane::kCallLog}, &MakeNSSalvaneCallLogView};
// The libraries that hold pages are linked whole (iosr_link_whole in cmake/Modules.cmake), so that
// every such line is part of the program, whatever else refers to its file. Everything else about
// a category (its number, texts, pictures, records) is its row of the category table
// (bridge/CategoryTable.h), which cannot name the pages: it lies below them.
//
// Main thread (and the program's start, before it runs anything else).

#include <initializer_list>
#include <memory>

#include "NSSalvaneCategoryPage.h"

using SalvanePageMaker = std::unique_ptr<NSSalvaneCategoryPage> (*)(long category);

// Enters the maker of a record category (0..14); other numbers are ignored.
void RegisterSalvanePage(long category, SalvanePageMaker maker);

// Enters a page's maker for those categories when it is made: a page's own file holds one as a
// constant.
struct SalvanePageEntry {
    SalvanePageEntry(std::initializer_list<long> categories, SalvanePageMaker maker);
};

// The page of a record category (0..14), made by its maker; null for other numbers.
std::unique_ptr<NSSalvaneCategoryPage> MakeSalvanePage(long category);

// Whether the maker of a category is still the placeholder.
bool IsPlaceholderCategory(long category);
