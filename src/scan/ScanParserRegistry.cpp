#include "ScanParserRegistry.h"

#include "recovery/CAddressBook.h"
#include "recovery/CBookMark.h"
#include "recovery/CCalendar.h"
#include "recovery/CCallHistory.h"
#include "recovery/CMemo.h"
#include "recovery/CReminder.h"
#include "recovery/CSMS.h"
#include "wechat/CWxAddressBook.h"
#include "wechat/CWxSMS.h"

// One row per database category (see ScanParserRegistry.h), in the order of a scan. The contacts
// run before calls and messages, which take their names from them, and also when only those are
// chosen; the WeChat contacts run before the chats for the same reason.
const std::vector<SScanCategory>& ScanCategories()
{
    static const std::vector<SScanCategory> table = {
        {SCANTYPE_SAFARI, SCANTYPE_SAFARI, "PROGRESSTXT_SAFARI", false, MakeScanParser<CBookMark>},
        {SCANTYPE_CALENDAR, SCANTYPE_CALENDAR, "PROGRESSTXT_CALENDAR", false, MakeScanParser<CCalendar>},
        {SCANTYPE_REMINDER, SCANTYPE_REMINDER, "PROGRESSTXT_REMINDER", false, MakeScanParser<CReminder>},
        {SCANTYPE_NOTE, SCANTYPE_NOTE, "PROGRESSTXT_NOTE", false, MakeScanParser<CMemo>},
        {SCANTYPE_CONTACT, SCANTYPE_CONTACT | SCANTYPE_CALL | SCANTYPE_SMS, "PROGRESSTXT_CONTACT", false,
         MakeScanParser<CAddressBook>},
        {SCANTYPE_CALL, SCANTYPE_CALL, "PROGRESSTXT_CALL", false, MakeScanParser<CCallHistory>},
        {SCANTYPE_SMS, SCANTYPE_SMS, "PROGRESSTXT_SMS", false, MakeScanParser<CSMS>},
        {SCANTYPE_WXCONTACT, SCANTYPE_WXCONTACT | SCANTYPE_WXCHAT, "PROGRESSTXT_WXCONTACT", true,
         MakeAccountScanParser<CWxAddressBook>},
        {SCANTYPE_WXCHAT, SCANTYPE_WXCHAT, "PROGRESSTXT_WXCHAT", true, MakeAccountScanParser<CWxSMS>},
    };
    return table;
}

const SScanCategory* FindScanCategory(EScanType type)
{
    for (const SScanCategory& c : ScanCategories())
        if (c.Type == type) return &c;
    return nullptr;
}

const ScanParserFactory* FindScanParser(EScanType type)
{
    const SScanCategory* c = FindScanCategory(type);
    return c && c->Parser ? &c->Parser : nullptr;
}
