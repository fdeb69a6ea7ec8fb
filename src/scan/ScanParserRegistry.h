#pragma once
// How category parsers plug into the scan engine. Each database category has at most one parser
// factory; a category without one is skipped (its list is still delivered, empty).
//
// To add a parser, include its header in ScanParserRegistry.cpp and add one line to the table
// there:
//     {SCANTYPE_SAFARI, MakeScanParser<CBookMark>},          // constructor (context, results)
//     {SCANTYPE_WXCONTACT, MakeAccountScanParser<CWxAddressBook>},  // (context, results, account index)
// The parser class must derive publicly from CScanParser.

#include <functional>
#include <memory>

#include "recovery/CScanParser.h"
#include "EScanType.h"

class CScanResults;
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

// The factory the application uses for that category; null when none is registered.
const ScanParserFactory* FindScanParser(EScanType type);
