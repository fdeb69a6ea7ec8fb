#pragma once
// CCallHistory: the device's call history, live and recovered, named from the contacts.
//
// Two database generations exist:
//   "/var/mobile/Library/CallHistoryDB/CallHistory.storedata", table "ZCALLRECORD" (iOS 9 on):
//       times in seconds since 2001-01-01 (whole seconds stored as integers, others as reals);
//   "/var/wireless/Library/CallHistory/call_history.db", table "call" (before): Unix seconds.
// The iOS version chooses the generation; when the backup lacks that file and holds the other,
// the other one is read.
//
// Every call becomes an SCallLog of the store's Records<SCallLog>, named through
// FindContactName (CAddressBook.h) (the contacts parser runs first), else by the name the database
// stores with the call. A call without caller ID has no number and is a call all the same: it
// keeps an empty number (a carved one only when its row is whole). Carved rows equal to a call
// already read (same time, direction and number) are dropped; the finished list holds the deleted
// calls first, newest first, then the live calls, newest first.

#include <cstdint>
#include <string>
#include <vector>

#include "CCategoryParser.h"
#include "backup/CRecordList.h"

struct SCallLog {
    bool Deleted = false;
    bool Outgoing = false;  // placed from the device
    std::string Phone;      // a number's digits, or the e-mail address of a FaceTime call (NormalizedHandleId);
                            // "" for a call without caller ID
    std::string Name;       // the contact's name for the number, else the name stored with the call; "" when none
    int64_t Date = 0;
    int64_t Duration = 0;  // seconds
    SCallLog* Prev = nullptr;
    SCallLog* Next = nullptr;
};

// The working record of one call.
struct SCallItem {
    bool Deleted = false;   // carved from the raw pages
    bool Outgoing = false;  // placed from the device
    std::string Phone;      // NormalizedHandleId: digits, or a FaceTime e-mail address; "" without caller ID
    std::string Name;       // the name the database stores with the call, "" when none
    int64_t Date = 0;       // Unix seconds
    int64_t Duration = 0;   // whole seconds
    SCallItem* Prev = nullptr;
    SCallItem* Next = nullptr;
};

class CCallHistory : public CCategoryParser {
public:
    CCallHistory(const SParserContext& context, CScanResults& results);
    ~CCallHistory() override;

    // Live calls, then the carving pass, then delivery into the store's Records<SCallLog> (also when the
    // carving failed). Returns whether both the live read and the carving pass succeeded.
    SParseReport Parse() override;

    // ---- the steps of Parse (public for tests) ----
    bool ReadCalls();     // "ZCALLRECORD"
    bool ReadOldCalls();  // "call"
    bool ParseDeleted();  // the pass of the generation being read
    bool ParseDeletedCalls();
    bool ParseDeletedOldCalls();
    bool AddDeletedCalls();
    bool AddDeletedOldCalls();
    // Puts a new SCallLog for the call into the engine's list at its place, unless an equal call
    // (direction, time, length, number) is there already.
    void Deliver(const SCallItem& call);
    // The same for every call of Calls, in their order, in O(n log n).
    void DeliverCalls();

    // The carving rules of "ZCALLRECORD" (before AddCoreDataNumberRules completes them from the
    // store's schema) and of the older "call" table, and the options of either layout's pass.
    static std::vector<SColumnRule> CallRecordRules();
    static std::vector<SColumnRule> OldCallRules();
    static SCarveOptions CarveOptions();

    bool NewLayout = true;  // reading "CallHistory.storedata" (else "call_history.db")
    CRecordList<SCallItem> Calls;

    // ---- carving hooks ----
    bool AddDeletedRecords() override;
    // A carved row that makes no call is dropped with its reason (WhyNoCall).
    bool KeepCarvedRow(const SCarvedRow& row, const SCarvedCell& cell) override;

private:
    // One carving pass over the table, refusing rows whose address column a NUL cut short.
    bool ParseDeletedWholeAddresses(const char* table, const char* address);
    SCallLog* MakeLog(const SCallItem& call);
    void DeliverOrderedLogs(std::vector<SCallLog*>& fresh);

    // The number and name columns of a live row end the row: the number's digits (or e-mail
    // address), "" when it holds none (no caller ID).
    void AddLiveCall(sqlite3_stmt* stmt, int column, bool outgoing, int64_t date, int64_t duration);
    // The columns of a carved call in the pass's table (name -1 where it has none; flags: the older
    // table's direction is its flags), looked up at the pass's first row.
    struct SCallColumns {
        std::string Table;
        int Address = -1, Date = -1, Duration = -1, Direction = -1, Name = -1;
        bool Flags = false;
        bool Known() const { return Address >= 0 && Date >= 0 && Duration >= 0 && Direction >= 0; }
    };
    SCallColumns CallColumns;
    const SCallColumns& ColumnsOfPass();
    // Why a carved row makes no call (None: it makes one).
    static ERefusal WhyNoCall(const SCarvedRow& row, const SCallColumns& c);
    bool AddCarvedCalls();
};
