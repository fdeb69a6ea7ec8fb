#pragma once
// CCalendar: the events of the phone's Calendar app, live and recovered, into
// CScanResults::CalendarList.
//
// "/var/mobile/Library/Calendar/Calendar.sqlitedb" has two schemas: from iOS 5 on, events are the
// rows of "CalendarItem" whose entity_type is 2 (reminders share the table), naming their place by
// location_id (table "Location"); before iOS 5, events are the rows of "Event", which holds the
// place as text. When the version's table is missing from the database, the other schema is read.
// The list holds the deleted events first, then the live ones, each by start, latest first.

#include <cstdint>
#include <string>
#include <vector>

#include "CCategoryParser.h"

// An event as read from a row.
struct SCalendarItem {
    bool Deleted = false;
    std::string Title;      // summary
    std::string Content;    // description
    int64_t StartTime = 0;  // Unix seconds, 0 when absent
    int64_t EndTime = 0;
    int32_t LocationId = 0;
    std::string Location;  // "location" of "Event", or the joined title of its place
    SCalendarItem* Prev = nullptr;
    SCalendarItem* Next = nullptr;
};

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

protected:
    bool AddDeletedRecords() override;

private:
    bool ReadEvents();
    bool ReadOldEvents();
    bool ReadLocations();
    void DeliverEvents();

    bool ItemSchema = true;
};
