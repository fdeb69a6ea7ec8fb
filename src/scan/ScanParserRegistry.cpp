#include "ScanParserRegistry.h"

#include <unordered_map>

#include "recovery/CAddressBook.h"
#include "recovery/CBookMark.h"
#include "recovery/CCallHistory.h"
#include "recovery/CSMS.h"
#include "recovery/CCalendar.h"
#include "recovery/CMemo.h"
#include "recovery/CReminder.h"
#include "wechat/CWxSMS.h"
#include "wechat/CWxAddressBook.h"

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
