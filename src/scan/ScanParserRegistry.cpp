#include "ScanParserRegistry.h"

#include <unordered_map>

#include "CAddressBook.h"
#include "CBookMark.h"
#include "CCallHistory.h"
#include "CSMS.h"
#include "CCalendar.h"
#include "CMemo.h"
#include "CReminder.h"
#include "CWxSMS.h"
#include "CWxAddressBook.h"

// One line per category parser (see ScanParserRegistry.h); includes of the parser headers above it.

const ScanParserFactory* FindScanParser(EScanType type)
{
    static const std::unordered_map<uint32_t, ScanParserFactory> parsers = {
        {SCANTYPE_SAFARI, MakeScanParser<CBookMark>},
        {SCANTYPE_SMS, MakeScanParser<CSMS>},
        {SCANTYPE_CONTACT, MakeScanParser<CAddressBook>},
        {SCANTYPE_CALL, MakeScanParser<CCallHistory>},
        {SCANTYPE_CALENDAR, MakeScanParser<CCalendar>},
        {SCANTYPE_REMINDER, MakeScanParser<CReminder>},
        {SCANTYPE_NOTE, MakeScanParser<CMemo>},
        {SCANTYPE_WXCHAT, MakeAccountScanParser<CWxSMS>},
        {SCANTYPE_WXCONTACT, MakeAccountScanParser<CWxAddressBook>},
    };
    auto it = parsers.find(type);
    return it == parsers.end() ? nullptr : &it->second;
}
