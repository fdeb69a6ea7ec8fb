#include "CCalendar.h"

#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "LiveValues.h"
#include "backup/RecordListOps.h"

namespace {

constexpr int kManifestCalendar = 6;
constexpr uint32_t kNumbersNotNull = KINDS_NUMBER & ~KindBit(KIND_NULL);
constexpr uint32_t kTextOrNull = KindBit(KIND_TEXT) | KindBit(KIND_NULL);

}  // namespace

bool IsFloatingDate(std::string_view zone, int64_t allDay) { return zone == "_float" || (zone.empty() && allDay == 1); }

bool LiveFloatingDate(sqlite3_stmt* stmt, int column)
{
    std::string zone;
    if (!LiveText(stmt, column, zone)) zone.clear();  // a zone that is no text names none
    return IsFloatingDate(zone, LiveInteger(stmt, column + 1));
}

bool CarvedFloatingDate(const SCarvedRow& row, int zone, int allDay)
{
    return IsFloatingDate(row.HasText(zone) ? row.Text(zone) : "", row.Value(allDay));
}

CCalendar::CCalendar(const SParserContext& context, CScanResults& results) : CCategoryParser(context, results)
{
    // The texts of an item never hold a NUL.
    OwnTextTest = TextNotCutShort;
    SetColumnRules("CalendarItem", ItemRules());
    SetColumnRules("Event", EventRules());
}

std::vector<SColumnRule> CCalendar::ItemRules()
{
    // Events lie in the future as often as in the past: the date window reaches far ahead; and
    // back to 1900 (birthdays and anniversaries entered with their year).
    std::vector<SColumnRule> itemRules = {
        RuleRowIdAlias("ROWID"),
        RuleText("summary"),
        RuleTextOrNull("description"),
        // An event without a place has no location id (NULL).
        RuleNumber("location_id"),
        RuleUuid("UUID"),
        RuleAppleDate("start_date", kNumbersNotNull, kFutureDateWindow, kEarliestEventDate),
        RuleAppleDate("end_date", kNumbersNotNull, kFutureDateWindow, kEarliestEventDate),
        RuleNonZero("calendar_id", kNumbersNotNull),
        RuleCustom("entity_type", [](EValueKind kind, int64_t& value,
                                     std::string&) { return kind != KIND_NULL && IsNumberKind(kind) && value == 2; }),
    };
    AddItemNumberRules(itemRules);
    return itemRules;
}

std::vector<SColumnRule> CCalendar::EventRules()
{
    std::vector<SColumnRule> rules = {
        RuleText("summary"),
        RuleTextOrNull("description"),
        RuleKinds("location", kTextOrNull),
        RuleUuid("unique_identifier"),
        RuleAppleDate("start_date", kNumbersNotNull, kFutureDateWindow, kEarliestEventDate),
        RuleAppleDate("end_date", kNumbersNotNull, kFutureDateWindow, kEarliestEventDate),
        RuleNonZero("calendar_id", kNumbersNotNull),
    };
    // The old table's flags and ids are numbers as the newer one's are (all_day decides how the
    // dates are read).
    AddNumberRules(rules, {"all_day", "orig_event_id", "orig_start_date", "organizer_id", "organizer_is_self",
                           "self_attendee_id", "status", "availability", "has_recurrences", "has_attendees"});
    return rules;
}

SCarveOptions CCalendar::CarveOptions()
{
    // A stale row whose tail (its creation date, the columns no event shows) a later cell took
    // keeps the columns before it; AddDeletedRecords leaves out a row lacking one it shows.
    SCarveOptions options;
    options.LaterWrite = ELaterWrite::ColumnsBefore;
    // Events are added one by one where others were deleted: the pointer array grows over them.
    options.UnderPointers = EUnderPointers::Read;
    return options;
}

void CCalendar::AddItemNumberRules(std::vector<SColumnRule>& rules)
{
    AddNumberRules(rules, {"location_id",
                           "start_date",
                           "end_date",
                           "all_day",
                           "calendar_id",
                           "orig_item_id",
                           "orig_date",
                           "organizer_id",
                           "self_attendee_id",
                           "status",
                           "invitation_status",
                           "availability",
                           "privacy_level",
                           "last_modified",
                           "sequence_num",
                           "birthday_id",
                           "modified_properties",
                           "external_tracking_status",
                           "hidden",
                           "has_recurrences",
                           "has_attendees",
                           "entity_type",
                           "priority",
                           "due_date",
                           "due_all_day",
                           "completion_date",
                           "creation_date",
                           "display_order",
                           "created_by_id",
                           "modified_by_id",
                           "shared_item_created_date",
                           "shared_item_modified_date",
                           "invitation_changed_properties",
                           "default_alarm_removed",
                           "phantom_master",
                           "participation_status_modified_date"});
}

SParseReport CCalendar::Parse()
{
    Items.RemoveAll();
    Locations.RemoveAll();
    if (!ResolveDatabase(kManifestCalendar, "/var/mobile/Library/Calendar/", "Calendar.sqlitedb")) return Refused();
    ItemSchema = Ctx.Version >= 5;
    if (!DbPath.empty() && GetTableRootPage(DbPath, ItemSchema ? "CalendarItem" : "Event") <= 0 &&
        GetTableRootPage(DbPath, ItemSchema ? "Event" : "CalendarItem") > 0)
        ItemSchema = !ItemSchema;

    // Places and carving run even when the live events cannot be read.
    const bool live = ItemSchema ? ReadEvents() : ReadOldEvents();
    if (ItemSchema) ReadLocations();
    const bool carved = ParseDeleted(ItemSchema ? "CalendarItem" : "Event", CarveOptions());
    DeliverEvents();
    return Finish(live, carved);
}

bool CCalendar::ReadEvents()
{
    return ReadLiveTable(2, "CalendarItem", "where entity_type=2",
                         "select location_id,start_date,end_date,summary,description," +
                             FloatingDateColumns("CalendarItem") + " from CalendarItem where entity_type=2",
                         [this](sqlite3_stmt* st) {
                             auto item = std::make_unique<SCalendarItem>();
                             if (!LiveText(st, 3, item->Title) || !LiveText(st, 4, item->Content)) return;
                             item->LocationId = static_cast<int32_t>(LiveInteger(st, 0));
                             item->StartTime = LiveAppleDate(st, 1);
                             item->EndTime = LiveAppleDate(st, 2);
                             item->Floating = LiveFloatingDate(st, 5);
                             Items.AddTail(item.release());
                         });
}

bool CCalendar::ReadOldEvents()
{
    return ReadLiveTable(
        2, "Event", "",
        "select start_date,end_date,summary,location,description," + FloatingDateColumns("Event") + " from Event",
        [this](sqlite3_stmt* st) {
            auto item = std::make_unique<SCalendarItem>();
            if (!LiveText(st, 2, item->Title) || !LiveText(st, 3, item->Location) || !LiveText(st, 4, item->Content))
                return;
            item->StartTime = LiveAppleDate(st, 0);
            item->EndTime = LiveAppleDate(st, 1);
            item->Floating = LiveFloatingDate(st, 5);
            Items.AddTail(item.release());
        });
}

bool CCalendar::ReadLocations()
{
    return ReadPlaces(6, [this](int32_t rowId, std::string title) {
        auto* place = new SCalendarLocation();
        place->RowId = rowId;
        place->Title = std::move(title);
        Locations.AddTail(place);
    });
}

const CCalendar::SEventColumns& CCalendar::ColumnsOfPass()
{
    SEventColumns& c = EventColumns;
    if (c.Table == TableName) return c;
    c.Table = TableName;
    c.Item = CalendarItemColumns();
    c.Place = GetColumnIndex(TableName == "CalendarItem" ? "location_id" : "location");
    c.End = GetColumnIndex("end_date");
    return c;
}

bool CCalendar::KeepCarvedRow(const SCarvedRow& row, const SCarvedCell&)
{
    if (TableName != "CalendarItem" && TableName != "Event") return true;
    const SEventColumns& c = ColumnsOfPass();
    if (!c.Known()) return true;
    const ERefusal why = c.Lacks(row);
    return why == ERefusal::None || DropRow(why);
}

bool CCalendar::AddDeletedRecords()
{
    const bool items = TableName == "CalendarItem";
    const SEventColumns& c = ColumnsOfPass();
    if (!c.Known()) return false;

    // A carved row equal to an event already held is the same event. The item schema compares the
    // place by its id, the old one by its text (the other is empty on both sides).
    CRecordMerger events(Items, [](const SCalendarItem& e) {
        return std::make_tuple(e.LocationId, e.StartTime, e.EndTime, std::string_view(e.Title),
                               std::string_view(e.Content), std::string_view(e.Location));
    });
    ForEachCarvedRow([&](SCarvedRow* row) {
        // A row whose later bytes another cell took is left out when it lacks a value shown.
        if (c.Lacks(*row) != ERefusal::None) return;
        auto* item = new SCalendarItem();
        item->Deleted = !row->Live;
        item->Title = row->Text(c.Item.Summary);
        if (row->HasText(c.Item.Description)) item->Content = row->Text(c.Item.Description);
        if (items) item->LocationId = static_cast<int32_t>(row->Value(c.Place));
        else if (row->HasText(c.Place)) item->Location = row->Text(c.Place);
        item->StartTime = row->Value(c.Item.Start);
        item->EndTime = row->Value(c.End);
        item->Floating = CarvedFloatingDate(*row, c.Item.Zone, c.Item.AllDay);
        events.Add(item);
    });
    return true;
}

void CCalendar::DeliverEvents()
{
    std::unordered_map<int32_t, const SCalendarLocation*> placeById;
    for (const SCalendarLocation* p = Locations.GetHead(); p; p = p->Next) placeById.emplace(p->RowId, p);

    std::vector<SCalendar*> fresh;
    fresh.reserve(static_cast<size_t>(Items.Count));
    DeliverAll(Items, [&](SCalendarItem* item) {
        if (item->LocationId > 0) {
            auto it = placeById.find(item->LocationId);
            if (it != placeById.end()) item->Location = it->second->Title;
        }
        auto* r = new SCalendar();
        r->Deleted = item->Deleted;
        r->Title = item->Title;
        r->Content = item->Content;
        r->Location = item->Location;
        r->StartTime = item->StartTime;
        r->EndTime = item->EndTime;
        r->Floating = item->Floating;
        fresh.push_back(r);
    });
    // An event equal in times, title, notes and place to one already there is left out.
    CRecordMerger(Results.Records<SCalendar>(), [](const SCalendar& r) {
        return std::make_tuple(r.StartTime, r.EndTime, std::string_view(r.Title), std::string_view(r.Content),
                               std::string_view(r.Location));
    }).AddOrdered(fresh, DeletedFirstNewestFirst(&SCalendar::StartTime));
}
