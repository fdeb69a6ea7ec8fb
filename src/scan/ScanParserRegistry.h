#pragma once
// The database categories of a scan, one table row each (ScanParserRegistry.cpp): its scan type,
// the chosen categories that make it run, the progress text shown meanwhile, whether it runs once
// per WeChat account, its parser and the list of the result store it fills. The scan engine runs
// the rows in table order; the desktop side takes a category's progress text from its row.
//
// Adding a category takes its parser (deriving publicly from CScanParser, constructed from
// (context, results) or, per account, (context, results, account index)), its bit in EScanType.h,
// its list in backup/ScanResults.h, one row in the table:
//     {SCANTYPE_SAFARI, SCANTYPE_SAFARI, "PROGRESSTXT_SAFARI", false, MakeScanParser<CBookMark>,
//      DeliverList<SCANTYPE_SAFARI, &CScanResults::BookMarkList>},
// with its progress text in the text tables, its record type in ScanDelivery.h, and its conversion on
// the desktop side (bridge/).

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

// One list of the result store, delivered as the list of category Code; it compiles only when the
// list holds that category's record type.
template <EScanType Code, auto List>
ScanDelivery DeliverList(const CScanResults& results)
{
    return SScanList<Code>{(results.*List).GetHead()};
}

struct SScanCategory {
    EScanType Type;               // the category: its bit in a scan's mask, its progress and delivery code
    uint32_t RunMask;             // it runs when the scan's mask holds any of these bits
    const char* ProgressTextKey;  // the Title text shown while it runs
    bool PerAccount;              // one run per WeChat account of the manifest
    ScanParserFactory Parser;     // the application's parser; null: none, the category is skipped
    ScanDelivery (*Delivered)(const CScanResults& results);  // the list it fills, as it is delivered
};

// Every database category, in the order a scan runs them.
const std::vector<SScanCategory>& ScanCategories();
// The row of that category; null for a value that is not one database category.
const SScanCategory* FindScanCategory(EScanType type);
// The factory the application uses for that category; null when none is registered.
const ScanParserFactory* FindScanParser(EScanType type);
