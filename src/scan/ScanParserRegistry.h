#pragma once
// How category parsers plug into the scan engine. Each database category has at most one parser
// factory; a category without one is skipped (its list is still delivered, empty).
//
// To add a parser, include its header in ScanParserRegistry.cpp and add one line to the table
// there:
//     {SCANTYPE_SAFARI, MakeScanParser<CBookMark>},          // constructor (CScanManager* owner)
//     {SCANTYPE_WXCONTACT, MakeAccountScanParser<CWxAddressBook>},  // (owner, account index)
// The parser class must derive publicly from CScanParser.

#include <functional>
#include <memory>

#include "CScanParser.h"
#include "EScanType.h"

class CScanManager;

// Makes the parser of one run of a category. accountIndex is the SWxAccount::Id of the account
// for the WeChat categories, 0 elsewhere.
using ScanParserFactory = std::function<std::unique_ptr<CScanParser>(CScanManager* owner, int accountIndex)>;

template <typename P>
std::unique_ptr<CScanParser> MakeScanParser(CScanManager* owner, int /*accountIndex*/)
{
    return std::make_unique<P>(owner);
}

template <typename P>
std::unique_ptr<CScanParser> MakeAccountScanParser(CScanManager* owner, int accountIndex)
{
    return std::make_unique<P>(owner, accountIndex);
}

// The factory the application uses for that category; null when none is registered.
const ScanParserFactory* FindScanParser(EScanType type);
