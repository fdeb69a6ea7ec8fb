#include "CarveFamilies.h"

#include "CBookMark.h"
#include "CCalendar.h"
#include "CCallHistory.h"
#include "CReminder.h"
#include "CSMS.h"
#include "CSMSHandel.h"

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
        // (The handles and the chats are carved by their own passes: the leaves alone.)
        {"handles", "handle", CSMSHandel::HandleRules, CSMSHandel::HandleOptions, nullptr, "", nullptr, nullptr,
         CSMSHandel::CarveForListener},
        {"chats", "chat", CSMSHandel::ChatRules, CSMSHandel::ChatOptions, nullptr, "", nullptr, nullptr,
         CSMSHandel::CarveForListener},
        {"chats", "chat_handle_join", CSMSHandel::HandleJoinRules, CSMSHandel::HandleJoinOptions, nullptr, "", nullptr,
         nullptr, CSMSHandel::CarveForListener},
        {"chats", "chat_message_join", CSMSHandel::MessageJoinRules, CSMSHandel::ChatOptions, nullptr, "", nullptr,
         nullptr, CSMSHandel::CarveForListener},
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
