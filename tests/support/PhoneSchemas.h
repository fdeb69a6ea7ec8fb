#pragma once
// Layouts of phone databases that have no schema file in the project's schema folder, as SQL text
// for DbBuilder::FromSql or to run on a database made from one of those files.

// The call store of iOS 9 on, as Core Data lays it out.
inline constexpr const char* kCallHistoryStoreSql = R"sql(
CREATE TABLE ZCALLRECORD ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZANSWERED INTEGER, ZCALLTYPE INTEGER, ZDISCONNECTED_CAUSE INTEGER, ZFACE_TIME_DATA INTEGER, ZNUMBER_AVAILABILITY INTEGER, ZORIGINATED INTEGER, ZREAD INTEGER, ZDATE TIMESTAMP, ZDURATION FLOAT, ZADDRESS VARCHAR, ZDEVICE_ID VARCHAR, ZISO_COUNTRY_CODE VARCHAR, ZLOCATION VARCHAR, ZNAME VARCHAR, ZSERVICE_PROVIDER VARCHAR, ZUNIQUE_ID VARCHAR );
CREATE INDEX ZCALLRECORD_ZDATE_INDEX ON ZCALLRECORD (ZDATE);
CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, Z_MAX INTEGER);
CREATE TABLE Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID VARCHAR(255), Z_PLIST BLOB);
CREATE TABLE Z_MODELCACHE (Z_CONTENT BLOB);
)sql";

// The message table of iOS 16: the iOS 13 layout ("sms-ios13.sql") with the columns that iOS 14,
// 15 and 16 appended to it, in that order. Run on a database made from "sms-ios13.sql".
inline constexpr const char* kSmsIos16MessageColumns = R"sql(
ALTER TABLE message ADD COLUMN reply_to_guid TEXT;
ALTER TABLE message ADD COLUMN sort_id INTEGER;
ALTER TABLE message ADD COLUMN is_spam INTEGER DEFAULT 0;
ALTER TABLE message ADD COLUMN has_unseen_mention INTEGER DEFAULT 0;
ALTER TABLE message ADD COLUMN thread_originator_guid TEXT;
ALTER TABLE message ADD COLUMN thread_originator_part TEXT;
ALTER TABLE message ADD COLUMN syndication_ranges TEXT DEFAULT NULL;
ALTER TABLE message ADD COLUMN synced_syndication_ranges TEXT DEFAULT NULL;
ALTER TABLE message ADD COLUMN was_delivered_quietly INTEGER DEFAULT 0;
ALTER TABLE message ADD COLUMN did_notify_recipient INTEGER DEFAULT 0;
ALTER TABLE message ADD COLUMN date_retracted INTEGER;
ALTER TABLE message ADD COLUMN date_edited INTEGER;
ALTER TABLE message ADD COLUMN was_detonated INTEGER DEFAULT 0;
ALTER TABLE message ADD COLUMN part_count INTEGER;
)sql";

// The calendar of the oldest devices: events with their place as text, in a table of their own.
inline constexpr const char* kOldestEventSql =
    "CREATE TABLE Calendar (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, flags INTEGER);"
    "CREATE TABLE Event (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, summary TEXT, location TEXT, description TEXT, "
    "start_date REAL, start_tz TEXT, end_date REAL, all_day INTEGER, calendar_id INTEGER, orig_event_id INTEGER, "
    "orig_start_date REAL, organizer_id INTEGER, organizer_is_self INTEGER, organizer_external_id TEXT, "
    "self_attendee_id INTEGER, status INTEGER, availability INTEGER, url TEXT, "
    "unique_identifier TEXT, has_recurrences INTEGER, has_attendees INTEGER);";
