#pragma once
// The database categories of a scan, one table row each (ScanParserRegistry.cpp): its scan type,
// the chosen categories that make it run, the progress text shown meanwhile, whether it runs once
// per WeChat account and its parser (the list it fills is its row of ScanDelivery.h). The scan
// engine runs the rows in table order; the desktop side takes a category's progress text from its row.
//
// Adding a category takes its parser (deriving publicly from CScanParser, constructed from
// (context, results) or, per account, (context, results, account index)), its bit in EScanType.h,
// its list in backup/ScanResults.h with its row in ScanDelivery.h, one row in this table and its
// progress text in the text tables; the desktop side adds its row of bridge/CategoryTable.h.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "EScanType.h"
#include "ScanDelivery.h"
#include "backup/ScanResults.h"
#include "recovery/CScanParser.h"

struct SParserContext;

// Makes the parser of one run of a category: its context, the result store its records go to, and
// the SWxAccount::Id of the account for the WeChat categories (0 elsewhere).
using ScanParserFactory =
    std::function<std::unique_ptr<CScanParser>(const SParserContext& context, CScanResults& results, int accountIndex)>;

template <typename P>
std::unique_ptr<CScanParser> MakeScanParser(const SParserContext& context, CScanResults& results, int /*accountIndex*/)
{
    return std::make_unique<P>(context, results);
}

template <typename P>
std::unique_ptr<CScanParser> MakeAccountScanParser(const SParserContext& context, CScanResults& results,
                                                   int accountIndex)
{
    return std::make_unique<P>(context, results, accountIndex);
}

struct SScanCategory {
    EScanType Type;               // the category: its bit in a scan's mask, its progress and delivery code
    uint32_t RunMask;             // it runs when the scan's mask holds any of these bits
    const char* ProgressTextKey;  // the Title text shown while it runs
    bool PerAccount;              // one run per WeChat account of the manifest
    ScanParserFactory Parser;     // the application's parser; null: none, the category is skipped

    // The list it fills, as it is delivered (its row of ScanListRows).
    ScanDelivery Delivered(const CScanResults& results) const { return DeliveryOf(Type, results); }
};

// Every database category, in the order a scan runs them.
const std::vector<SScanCategory>& ScanCategories();
// The row of that category; null for a value that is not one database category.
const SScanCategory* FindScanCategory(EScanType type);
// The factory the application uses for that category; null when none is registered.
const ScanParserFactory* FindScanParser(EScanType type);
