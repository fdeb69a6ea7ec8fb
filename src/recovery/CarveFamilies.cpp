#include "CarveFamilies.h"

#include "CAddressBook.h"
#include "CBookMark.h"
#include "CCalendar.h"
#include "CCallHistory.h"
#include "CMemo.h"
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
        // (The chats and the handles are carved by their own passes: the leaves alone.)
        {"chats", "chat", CSMSHandel::ChatRules, CSMSHandel::ChatOptions, nullptr, "", nullptr, nullptr,
         CSMSHandel::CarveForListener},
        {"chats", "chat_handle_join", CSMSHandel::HandleJoinRules, CSMSHandel::HandleJoinOptions, nullptr, "", nullptr,
         nullptr, CSMSHandel::CarveForListener},
        {"chats", "chat_message_join", CSMSHandel::MessageJoinRules, CSMSHandel::ChatOptions, nullptr, "", nullptr,
         nullptr, CSMSHandel::CarveForListener},
        {"contacts", "ABMultiValue", CAddressBook::MultiValueRules, CAddressBook::MultiValueOptions, "",
         "where (property=3 or property=4)"},
        // (The cell pass, then the free blocks of the pages the guid index and the search index name.)
        {"contacts", "ABPerson", CAddressBook::PersonRules, CAddressBook::PersonCellOptions, nullptr, "", nullptr,
         nullptr, CAddressBook::CarvePersons},
        // (Carved only once the numbers' pass ran, as the parser carves it.)
        {"contacts", "ABPersonFullTextSearch_content", nullptr, CAddressBook::SearchOptions, nullptr, nullptr,
         CAddressBook::AddSearchRules, nullptr, CAddressBook::CarveSearchIndex},
        // (Its own pass likewise.)
        {"handles", "handle", CSMSHandel::HandleRules, CSMSHandel::HandleOptions, nullptr, "", nullptr, nullptr,
         CSMSHandel::CarveForListener},
        // (The parse's own pass: what the parser keeps of each row is told too.)
        {"messages", "message", CSMS::MessageRules, CSMS::CarveOptions, "", "", CSMS::CompleteMessageRules,
         CSMS::CompleteMessageOptions, CSMS::CarveForListener},
        {"notes", "ZICCLOUDSYNCINGOBJECT", CMemo::NoteStoreNoteRules, CMemo::CarveOptions, nullptr, "where ZNOTEDATA>0",
         CCategoryParser::AddCoreDataNumberRules},
        {"notes", "ZICNOTEDATA", CMemo::NoteStoreBodyRules, CMemo::CarveOptions, nullptr, "",
         CCategoryParser::AddCoreDataNumberRules},
        {"notes", "ZNOTE", CMemo::OldNoteRules, CMemo::CarveOptions, nullptr, "",
         CCategoryParser::AddCoreDataNumberRules},
        {"notes", "ZNOTEBODY", CMemo::OldBodyRules, CMemo::CarveOptions, nullptr, "",
         CCategoryParser::AddCoreDataNumberRules},
        {"reminders", "CalendarItem", CReminder::ColumnRules, CReminder::CarveOptions, "", "where entity_type=3"},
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
