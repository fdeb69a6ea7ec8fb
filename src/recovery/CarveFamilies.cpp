#include "CarveFamilies.h"

#include "CBookMark.h"
#include "CCalendar.h"
#include "CCallHistory.h"
#include "CReminder.h"
#include "CSMS.h"

const std::vector<SCarveFamily>& CarveFamilies()
{
    static const std::vector<SCarveFamily> families = {
        {"bookmarks", "bookmarks", CBookMark::ColumnRules, CBookMark::CarveOptions, nullptr, "where num_children=0"},
        {"calendar", "CalendarItem", CCalendar::ItemRules, CCalendar::CarveOptions, "", "where entity_type=2"},
        {"calendar", "Event", CCalendar::EventRules, CCalendar::CarveOptions, "", ""},
        {"calls", "call", CCallHistory::OldCallRules, CCallHistory::CarveOptions, "address", ""},
        {"calls", "ZCALLRECORD", CCallHistory::CallRecordRules, CCallHistory::CarveOptions, "ZADDRESS", "",
         CCategoryParser::AddCoreDataNumberRules},
        {"reminders", "CalendarItem", CReminder::ColumnRules, CReminder::CarveOptions, "", "where entity_type=3"},
        {"messages", "message", CSMS::MessageRules, CSMS::CarveOptions, "", "", CSMS::CompleteMessageRules,
         CSMS::CompleteMessageOptions},
    };
    return families;
}

std::vector<const SCarveFamily*> CarveFamiliesOf(const std::string& table)
{
    std::vector<const SCarveFamily*> out;
    for (const SCarveFamily& f : CarveFamilies())
        if (table == f.Table) out.push_back(&f);
    return out;
}
