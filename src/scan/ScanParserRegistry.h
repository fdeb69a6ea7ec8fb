#pragma once
// The database categories of a scan as the engine runs them: one entry per row of CategoryRows.h
// with a parser, in the order of their turns: its scan type, the chosen categories that make it
// run, the progress text shown meanwhile, whether it runs once per WeChat account (its parser is
// made for an account) and its parser. The desktop side takes a category's progress text from its
// entry.
//
// A parser derives publicly from CScanParser and is constructed from (context, results) or, per
// account, (context, results, account index).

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

    // The list it fills, as it is delivered (its row of CategoryRows.h).
    ScanDelivery Delivered(const CScanResults& results) const { return DeliveryOf(Type, results); }
};

// Every database category, in the order a scan runs them.
const std::vector<SScanCategory>& ScanCategories();
// The row of that category; null for a value that is not one database category.
const SScanCategory* FindScanCategory(EScanType type);
// The factory the application uses for that category; null when none is registered.
const ScanParserFactory* FindScanParser(EScanType type);
