#pragma once
// The one table of category pages: which page the results page makes for each record category
// 0..14. Every category starts with its placeholder (PlaceholderPage.h); a page built later takes
// its line.
//
// - A page of this library (the text pages) replaces its placeholder by one line in
//   SalvanePageFactory.cpp: `{salvane::kCallLog, &MakeNSSalvaneCallLogView},`.
// Everything else about a category (its number, texts, pictures, records) is its row of the
// category table (bridge/CategoryTable.h), which cannot name the pages: it lies below them.
// - The media and WeChat pages live in libraries that build on this one, so this table cannot name
//   them: each of those libraries has one registration function that enters its pages, one
//   RegisterSalvanePage line per page (`RegisterSalvanePage(salvane::kPhoto, &MakePhotoView);`), and
//   the shell calls it once at start-up, before the results page is made.
//
// Main thread.

#include <memory>

#include "NSSalvaneCategoryPage.h"

using SalvanePageMaker = std::unique_ptr<NSSalvaneCategoryPage> (*)(long category);

// Enters the maker of a record category (0..14); other numbers are ignored.
void RegisterSalvanePage(long category, SalvanePageMaker maker);

// The page of a record category (0..14), made by its maker; null for other numbers.
std::unique_ptr<NSSalvaneCategoryPage> MakeSalvanePage(long category);

// Whether the maker of a category is still the placeholder.
bool IsPlaceholderCategory(long category);
