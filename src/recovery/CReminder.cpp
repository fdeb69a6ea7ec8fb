#include "CReminder.h"

#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "CCalendar.h"
#include "backup/CHelpers.h"
#include "LiveValues.h"
#include "backup/RecordListOps.h"

namespace {

constexpr int kManifestReminders = 7;
constexpr const char* kTable = "CalendarItem";
constexpr uint32_t kNumbersNotNull = KINDS_NUMBER & ~KindBit(KIND_NULL);

}  // namespace

CReminder::CReminder(const SParserContext& context, CScanResults& results) : CCategoryParser(context, results)
{
    // The texts of an item never hold a NUL.
    OwnTextTest = TextNotCutShort;
    SetColumnRules(kTable, ColumnRules());
}

std::vector<SColumnRule> CReminder::ColumnRules()
{
    std::vector<SColumnRule> rules = {
        RuleRowIdAlias("ROWID"),
        RuleText("summary"),
        RuleTextOrNull("description"),
        RuleUuid("UUID"),
        // No date (NULL, 0) is kept as it is, a date before 2001 is converted
        // (back to 1900, as events: a REAL without a 64-bit value, read as
        // -2^63, is none); a later date lies in the window, which reaches far
        // ahead: reminders are due in the future.
        RuleCustom("start_date",
                   [](EValueKind kind, int64_t& value, std::string&) {
                       if (!IsNumberKind(kind)) return false;
                       if (value < 0) {
                           if (value < kEarliestEventDate - kAppleEpochOffset) return false;
                           value += kAppleEpochOffset;
                           return true;
                       }
                       return value == 0 || ConvertCarvedAppleDate(value, kFutureDateWindow);
                   }),
        RuleNonZero("calendar_id", kNumbersNotNull),
        // A priority runs from 0 (none) to 9 (1 high, 5 medium, 9 low); any
        // other number was read from bytes a later write took.
        RuleCustom("priority",
                   [](EValueKind kind, int64_t& value, std::string&) {
                       return kind == KIND_NULL || (IsNumberKind(kind) && value >= 0 && value <= 9);
                   }),
        RuleCustom("entity_type", [](EValueKind kind, int64_t& value,
                                     std::string&) { return kind != KIND_NULL && IsNumberKind(kind) && value != 2; }),
        // A reminder without a place has no location id (NULL).
        RuleNumber("location_id"),
    };
    CCalendar::AddItemNumberRules(rules);
    return rules;
}

SCarveOptions CReminder::CarveOptions()
{
    // A stale row whose tail (its creation date, the columns no reminder shows) a later cell took
    // keeps the columns before it; AddDeletedRecords leaves out a row lacking one it shows.
    SCarveOptions options;
    options.LaterWrite = ELaterWrite::ColumnsBefore;
    // Reminders are added one by one where others were deleted: the pointer array grows over them.
    options.UnderPointers = EUnderPointers::Read;
    return options;
}

SParseReport CReminder::Parse()
{
    Items.RemoveAll();
    Locations.RemoveAll();
    Alarms.RemoveAll();
    Lists.RemoveAll();
    if (!ResolveDatabase(kManifestReminders, "/var/mobile/Library/Calendar/", "Calendar.sqlitedb")) return Refused();
    // Side tables and carving run even when the live reminders cannot be read.
    const bool live = ReadReminders();
    ReadLists();
    ReadLocations();
    ReadAlarms();
    const bool carved = ParseDeleted(kTable, CarveOptions());
    Join();
    DeliverReminders();
    return Finish(live, carved);
}

bool CReminder::ReadReminders()
{
    return ReadLiveTable(2, kTable, "where entity_type=3",
                         "select ROWID,calendar_id,start_date,completion_date,priority,summary,description," +
                             FloatingDateColumns(kTable) + " from CalendarItem where entity_type=3 ORDER BY ROWID",
                         [this](sqlite3_stmt* st) {
                             const int64_t rowId = LiveInteger(st, 0);
                             const int64_t calendar = LiveInteger(st, 1);
                             if (rowId == 0 || calendar == 0) return;
                             auto item = std::make_unique<SReminderItem>();
                             if (!LiveText(st, 5, item->Title) || !LiveText(st, 6, item->Notes)) return;
                             item->RowId = static_cast<int32_t>(rowId);
                             item->CalendarId = static_cast<int32_t>(calendar);
                             item->Date = LiveAppleDate(st, 2);
                             item->Floating = LiveFloatingDate(st, 7);
                             item->Completed = LiveAppleDate(st, 3) > 0;
                             item->Priority = static_cast<int32_t>(LiveInteger(st, 4));
                             Items.AddTail(item.release());
                         });
}

bool CReminder::ReadLists()
{
    auto add = [this](int64_t rowId, std::string title) {
        if (rowId == 0) return;
        auto* list = new SReminderList();
        list->RowId = static_cast<int32_t>(rowId);
        list->Title = std::move(title);
        Lists.AddTail(list);
    };
    if (ReadLiveTable(6, "Calendar", "where flags=2304", "select ROWID,title from Calendar where flags=2304",
                      [&](sqlite3_stmt* st) {
                          std::string title;
                          LiveText(st, 1, title);
                          add(LiveInteger(st, 0), std::move(title));
                      }))
        return true;
    // SQL could not read the table: the lists among its live cells.
    ReadLiveCells("Calendar", [&](const SCarvedRow& r, const SCarvedCell& cell) {
        const CCellValues row(r, {GetColumnIndex("flags"), GetColumnIndex("title")});
        int64_t flags = 0;
        std::string title;
        if (!row.Integer(0, flags) || flags != 2304) return;
        row.Text(1, title);
        add(cell.RowId, std::move(title));
    });
    return false;
}

bool CReminder::ReadLocations()
{
    return ReadPlaces(9, [this](int32_t rowId, std::string title) {
        auto* place = new SReminderLocation();
        place->RowId = rowId;
        place->Title = std::move(title);
        Locations.AddTail(place);
    });
}

bool CReminder::ReadAlarms()
{
    auto onRow = [this](sqlite3_stmt* st) {
        const int64_t location = LiveInteger(st, 0);
        const int64_t owner = LiveInteger(st, 1);
        if (location == 0 || owner == 0) return;
        auto* alarm = new SReminderAlarm();
        alarm->LocationId = static_cast<int32_t>(location);
        alarm->OwnerId = static_cast<int32_t>(owner);
        Alarms.AddTail(alarm);
    };
    // The alarm's owner column is "calendaritem_owner_id" in some versions, "owner_id" in others.
    const bool named = GetTableColumns(DbPath, "Alarm") > 0 && GetColumnIndex("calendaritem_owner_id") >= 0;
    return ReadLiveTable(12, "Alarm", "where location_id>0",
                         named ? "select location_id,calendaritem_owner_id from Alarm where location_id>0"
                               : "select location_id,owner_id from Alarm where location_id>0",
                         onRow);
}

const CReminder::SReminderColumns& CReminder::ColumnsOfPass()
{
    SReminderColumns& c = ReminderColumns;
    if (c.Table == TableName) return c;
    c.Table = TableName;
    c.Item = CalendarItemColumns();
    c.Completion = GetColumnIndex("completion_date");
    c.Priority = GetColumnIndex("priority");
    c.Calendar = GetColumnIndex("calendar_id");
    return c;
}

bool CReminder::KeepCarvedRow(const SCarvedRow& row, const SCarvedCell&)
{
    if (TableName != kTable) return true;
    const SReminderColumns& c = ColumnsOfPass();
    if (!c.Known()) return true;
    const ERefusal why = c.Lacks(row);
    return why == ERefusal::None || DropRow(why);
}

bool CReminder::AddDeletedRecords()
{
    const SReminderColumns& c = ColumnsOfPass();
    if (!c.Known()) return false;

    CRecordMerger items(Items, [](const SReminderItem& r) {
        return std::make_tuple(r.CalendarId, r.Priority, r.Completed, r.Date, std::string_view(r.Title));
    });
    ForEachCarvedRow([&](SCarvedRow* row) {
        if (c.Lacks(*row) != ERefusal::None) return;
        auto* item = new SReminderItem();
        item->Deleted = !row->Live;
        item->Title = row->Text(c.Item.Summary);
        if (row->HasText(c.Item.Description)) item->Notes = row->Text(c.Item.Description);
        item->CalendarId = static_cast<int32_t>(row->Value(c.Calendar));
        item->Priority = static_cast<int32_t>(row->Value(c.Priority));
        item->Date = row->Value(c.Item.Start);
        item->Floating = CarvedFloatingDate(*row, c.Item.Zone, c.Item.AllDay);
        item->Completed = row->Value(c.Completion) > 0;
        items.Add(item);
    });
    return true;
}

void CReminder::Join()
{
    // Each place takes the owner of the first alarm that names it.
    std::unordered_map<int32_t, int32_t> ownerOfPlace;
    for (const SReminderAlarm* a = Alarms.GetHead(); a; a = a->Next) ownerOfPlace.emplace(a->LocationId, a->OwnerId);
    std::unordered_map<int32_t, const SReminderLocation*> placeOfOwner;
    for (SReminderLocation* p = Locations.GetHead(); p; p = p->Next) {
        if (p->OwnerId == 0) {
            auto it = ownerOfPlace.find(p->RowId);
            if (it != ownerOfPlace.end()) p->OwnerId = it->second;
        }
        if (p->OwnerId != 0) placeOfOwner.emplace(p->OwnerId, p);
    }
    std::unordered_map<int32_t, const SReminderList*> listById;
    for (const SReminderList* l = Lists.GetHead(); l; l = l->Next) listById.emplace(l->RowId, l);

    for (SReminderItem* r = Items.GetHead(); r; r = r->Next) {
        auto list = listById.find(r->CalendarId);
        if (list != listById.end()) r->ListName = list->second->Title;
        if (r->RowId > 0) {
            auto place = placeOfOwner.find(r->RowId);
            if (place != placeOfOwner.end()) r->Location = place->second->Title;
        }
    }
}

void CReminder::DeliverReminders()
{
    // A reminder equal in priority, state, date and texts to one already there is left out.
    CRecordMerger reminders(Results.Records<SReminder>(), [](const SReminder& r) {
        return std::make_tuple(r.Priority, r.Completed, r.Date, std::string_view(r.Title), std::string_view(r.Notes),
                               std::string_view(r.Location), std::string_view(r.ListName));
    });
    DeliverAll(Items, [&](const SReminderItem* item) {
        auto* r = new SReminder();
        r->Deleted = item->Deleted;
        r->Title = item->Title;
        r->Notes = item->Notes;
        r->ListName = item->ListName;
        r->Location = item->Location;
        r->Priority = item->Priority;
        r->Completed = item->Completed;
        r->Date = item->Date;
        r->Floating = item->Floating;
        // Deleted reminders go to the head, live ones to the tail.
        reminders.Add(r, r->Deleted ? MERGE_AT_HEAD : MERGE_AT_TAIL);
    });
}
