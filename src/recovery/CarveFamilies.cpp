#include "CarveFamilies.h"

#include "CAddressBook.h"
#include "CBookMark.h"
#include "CCalendar.h"
#include "CCallHistory.h"
#include "CMemo.h"
#include "CReminder.h"
#include "CSMS.h"
#include "CSMSHandel.h"

namespace {

// A family's passes as its parser makes them in a whole parse of the file at path, the one database
// it finds (SParserContext::OnlyDatabase) read as of iOS version kVersion (where the parser reads a
// layout by the version): its live reads, its passes over every table it carves, its conversions.
// What the passes over table decide and what the parser drops of their rows are told to listener.
// False where the parse carved no page of table.
template <class P, int kVersion = 0>
bool WholeParse(const std::string& path, const std::string& table, bool, ICarveReporter* listener)
{
    SParserContext context;
    context.OnlyDatabase = path;
    context.Version = kVersion;
    CScanResults results;
    P parser(context, results);
    struct SNone : ICarveReporter {
        void Report(const SCarveDecision&) override {}
    } none;
    COneTableListener only(listener ? *listener : none, table);
    parser.CarveReporter = &only;
    parser.SetCarveThreads(1);
    parser.Parse();
    return only.PassBegan();
}

}  // namespace

const std::vector<SCarveFamily>& CarveFamilies()
{
    static const std::vector<SCarveFamily> families = {
        {"bookmarks", "bookmarks", CBookMark::ColumnRules, CBookMark::CarveOptions, nullptr, "where num_children=0",
         nullptr, nullptr, WholeParse<CBookMark>},
        {"calendar", "CalendarItem", CCalendar::ItemRules, CCalendar::CarveOptions, "", "where entity_type=2", nullptr,
         nullptr, WholeParse<CCalendar, 9>},
        {"calendar", "Event", CCalendar::EventRules, CCalendar::CarveOptions, "", "", nullptr, nullptr,
         WholeParse<CCalendar, 4>},
        {"calls", "call", CCallHistory::OldCallRules, CCallHistory::CarveOptions, "address", "", nullptr, nullptr,
         WholeParse<CCallHistory, 8>},
        {"calls", "ZCALLRECORD", CCallHistory::CallRecordRules, CCallHistory::CarveOptions, "ZADDRESS", "",
         CCategoryParser::AddCoreDataNumberRules, nullptr, WholeParse<CCallHistory, 9>},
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
         CCategoryParser::AddCoreDataNumberRules, nullptr, WholeParse<CMemo, 9>},
        {"notes", "ZICNOTEDATA", CMemo::NoteStoreBodyRules, CMemo::CarveOptions, nullptr, "",
         CCategoryParser::AddCoreDataNumberRules, nullptr, WholeParse<CMemo, 9>},
        {"notes", "ZNOTE", CMemo::OldNoteRules, CMemo::CarveOptions, nullptr, "",
         CCategoryParser::AddCoreDataNumberRules, nullptr, WholeParse<CMemo, 8>},
        {"notes", "ZNOTEBODY", CMemo::OldBodyRules, CMemo::CarveOptions, nullptr, "",
         CCategoryParser::AddCoreDataNumberRules, nullptr, WholeParse<CMemo, 8>},
        {"reminders", "CalendarItem", CReminder::ColumnRules, CReminder::CarveOptions, "", "where entity_type=3",
         nullptr, nullptr, WholeParse<CReminder, 9>},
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
