#pragma once
// CCalendar: the events of the phone's Calendar app, live and recovered, into
// the store's Records<SCalendar>.
//
// "/var/mobile/Library/Calendar/Calendar.sqlitedb" has two schemas: from iOS 5 on, events are the
// rows of "CalendarItem" whose entity_type is 2 (reminders share the table), naming their place by
// location_id (table "Location"); before iOS 5, events are the rows of "Event", which holds the
// place as text. When the version's table is missing from the database, the other schema is read.
// The list holds the deleted events first, then the live ones, each by start, latest first.
//
// An item's dates are instants, or floating: the wall-clock time the phone wrote, in no time zone.
// An all-day event is the midnight of its day (and the last second of it), its zone "_float":
// Thanksgiving is on the 27th in New York as in Tokyo. Floating dates are kept as written, counted
// as if they were UTC, and marked (SCalendar::Floating, SReminder::Floating).

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CCategoryParser.h"

struct SCalendar {
    bool Deleted = false;
    std::string Title;     // summary
    std::string Content;   // description
    std::string Location;  // title of its place
    int64_t StartTime = 0;
    int64_t EndTime = 0;
    bool Floating = false;  // the times are floating (an all-day event's day; CCalendar.h), not instants
    SCalendar* Prev = nullptr;
    SCalendar* Next = nullptr;
};

// An event as read from a row.
struct SCalendarItem {
    bool Deleted = false;
    std::string Title;      // summary
    std::string Content;    // description
    int64_t StartTime = 0;  // Unix seconds, 0 when absent
    int64_t EndTime = 0;
    bool Floating = false;  // the dates are floating (IsFloatingDate)
    int32_t LocationId = 0;
    std::string Location;  // "location" of "Event", or the joined title of its place
    SCalendarItem* Prev = nullptr;
    SCalendarItem* Next = nullptr;
};

// Whether an item's dates are floating: its zone ("start_tz") is "_float", or it names no zone and
// is all-day ("all_day" 1). Any other item's dates are instants.
bool IsFloatingDate(std::string_view zone, int64_t allDay);
// The same for a live row read with CCategoryParser::FloatingDateColumns at `column` (the zone) and
// `column + 1`.
bool LiveFloatingDate(sqlite3_stmt* stmt, int column);
// The same for a carved row, given the positions of the zone and all-day columns (-1: none).
bool CarvedFloatingDate(const SCarvedRow& row, int zone, int allDay);

// A place: a row of "Location" with a title.
struct SCalendarLocation {
    int32_t RowId = 0;
    std::string Title;  // never empty
    SCalendarLocation* Prev = nullptr;
    SCalendarLocation* Next = nullptr;
};

class CCalendar : public CCategoryParser {
public:
    CCalendar(const SParserContext& context, CScanResults& results);
    SParseReport Parse() override;

    CRecordList<SCalendarItem> Items;
    CRecordList<SCalendarLocation> Locations;
    // The schema read by the last Parse: "CalendarItem" or "Event".
    bool IsItemSchema() const { return ItemSchema; }
    // A number rule for each integer or real column of "CalendarItem" (the table of events and
    // reminders) that has no rule in rules yet: ids, flags, states and dates, never a text or blob.
    static void AddItemNumberRules(std::vector<SColumnRule>& rules);
    // The carving rules of "CalendarItem" (events) and of the older "Event", and the options of
    // either pass.
    static std::vector<SColumnRule> ItemRules();
    static std::vector<SColumnRule> EventRules();
    static SCarveOptions CarveOptions();

protected:
    bool AddDeletedRecords() override;
    // A carved row that makes no event is dropped with its reason (LacksShown).
    bool KeepCarvedRow(const SCarvedRow& row, const SCarvedCell& cell) override;

private:
    // The columns of a carved event in the pass's table (-1: none), looked up at its first row. The
    // item schema tells events from reminders by entity_type (the old one has events alone: its
    // summary stands in).
    struct SEventColumns {
        std::string Table;
        SCalendarItemColumns Item;
        int Place = -1, End = -1;
        bool Known() const
        {
            return Place >= 0 && Item.Summary >= 0 && Item.Description >= 0 && Item.Start >= 0 && End >= 0;
        }
        ERefusal Lacks(const SCarvedRow& row) const
        {
            return LacksShown(row, Item.Summary, {Place, Item.Summary, Item.Description, Item.Start, End, Item.Type});
        }
    };
    SEventColumns EventColumns;
    const SEventColumns& ColumnsOfPass();
    bool ReadEvents();
    bool ReadOldEvents();
    bool ReadLocations();
    void DeliverEvents();

    bool ItemSchema = true;
};
