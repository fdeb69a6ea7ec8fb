#pragma once
// The category numbers of the results page and what belongs to each category.
//
// One number names a category everywhere on the results road: the slot of the category selection
// that starts the scan, the row of the category list, the page that shows the records and the
// number a page reports its count and selection with. The numbers, the groups and what each
// category shows and saves are rows of the desktop's category table (bridge/CategoryTable.h):
// 0..4 photos and media, 5..11 the phone's own apps, 12..16 app data (15 and 16 hold no
// records), 17 the scan status page.
//
// The category list shows the chosen categories in three groups, each under a head row of its
// own type: 101 personal data (5..11), 102 photos and media (0..4), 103 app data (12..16).

#include <QString>

#include <span>

#include "bridge/CategoryTable.h"

namespace salvane {

// The shown name of a category row or a head row (its "ui" text); "" for other numbers.
QString CategoryName(long type);

inline bool IsHead(long type) { return type == kHeadCommon || type == kHeadPhotoVideo || type == kHeadApp; }
inline bool IsRecordCategory(long type) { return type >= 0 && type <= kLastRecordCategory; }

// The order in which the results page asks the record pages whether they hold a selection.
std::span<const long> SelectionAskOrder();

}  // namespace salvane
