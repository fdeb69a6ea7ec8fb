/*
 * A test calls Run with a prepared backup, and the engine reports back to the same Scan object
 * through the IScanProgress callbacks. Each delivery is logged by its code, and note, calendar and
 * reminder records are copied from their linked lists into plain structs that tests can compare
 * and gtest can print. Nothing clears these lists, so a second Run on one Scan appends to the
 * first one's results.
 */
#pragma once
// Runs the scan engine over a test backup for the phone's own apps (notes, calendar, reminders)
// and keeps copies of what it delivers.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BackupBuilder.h"
#include "CMbdbFileParser.h"
#include "CScanManager.h"

namespace appscan {

// Copies of delivered records, without their links.
struct Memo {
    // OnScanData fills this struct by position, so swapping Title and Content here would still
    // compile and silently mix them up.
    bool Deleted;
    std::string Title, Content;
    int64_t Time;
    bool Locked = false;
    bool operator==(const Memo&) const = default;
};
struct Event {
    bool Deleted;
    std::string Title, Content, Location;
    int64_t Start, End;
    bool Floating = false;
    bool operator==(const Event&) const = default;
};
struct Reminder {
    bool Deleted;
    std::string Title, Notes, ListName, Location;
    int32_t Priority;
    bool Completed;
    int64_t Date;
    bool Floating = false;
    bool operator==(const Reminder&) const = default;
};

// Being in the same namespace as the struct lets gtest find this operator when it prints a failed
// comparison.
inline std::ostream& operator<<(std::ostream& o, const Memo& m)
{
    // Only the first 40 bytes of the content are shown, then its full size: a 1000-byte note
    // prints 40 bytes and "(1000 bytes)". Equality still compares the whole text.
    return o << "{" << (m.Deleted ? "deleted" : "live") << " '" << m.Title << "' '" << m.Content.substr(0, 40) << "' ("
             << m.Content.size() << " bytes) " << m.Time << (m.Locked ? " locked" : "") << "}";
}
inline std::ostream& operator<<(std::ostream& o, const Event& e)
{
    return o << "{" << (e.Deleted ? "deleted" : "live") << " '" << e.Title << "' '" << e.Content << "' @'" << e.Location
             << "' " << e.Start << ".." << e.End << (e.Floating ? " floating" : "") << "}";
}
inline std::ostream& operator<<(std::ostream& o, const Reminder& r)
{
    return o << "{" << (r.Deleted ? "deleted" : "live") << " '" << r.Title << "' '" << r.Notes << "' list '"
             << r.ListName << "' @'" << r.Location << "' p" << r.Priority << (r.Completed ? " done " : " open ")
             << r.Date << (r.Floating ? " floating" : "") << "}";
}

class Scan : public IScanProgress {
public:
    std::vector<Memo> Memos;
    std::vector<Event> Events;
    std::vector<Reminder> Reminders;
    // One entry per delivery in order of arrival, whatever its code and even when its list is
    // empty.
    std::vector<EScanType> Delivered;
    // Called for every progress report; the engine is reachable through Engine.
    std::function<void(EScanType code, int step, int current, int total)> OnStep;
    std::unique_ptr<CScanManager> Engine;
    CMbdbFileParser Manifest;

    // Writes the backup's manifest, loads it and runs the engine for mask as a device of that
    // iOS version.
    void Run(BackupBuilder& backup, uint32_t mask, int version)
    {
        // A failed ASSERT returns from Run only; the calling test goes on, with Engine still null
        // if this was the first run.
        ASSERT_TRUE(backup.Write()) << backup.LastError();
        Manifest.TraceItems = false;
        ASSERT_TRUE(Manifest.LoadManifest(backup.ManifestPath().c_str(), backup.Folder().c_str(), backup.IosMajor()));
        Engine = std::make_unique<CScanManager>(mask, backup.Folder().c_str(), version, this, &Manifest);
        Engine->Run();
    }

    void OnScanData(const ScanDelivery& delivery) override
    {
        const EScanType code = CodeOf(delivery);
        Delivered.push_back(code);
        if (code == SCANTYPE_NOTE)
            for (auto* m = FirstOf<SCANTYPE_NOTE>(delivery); m; m = m->Next)
                Memos.push_back({m->Deleted, m->Title, m->Content.str(), m->Time, m->Locked});
        if (code == SCANTYPE_CALENDAR)
            for (auto* e = FirstOf<SCANTYPE_CALENDAR>(delivery); e; e = e->Next)
                Events.push_back(
                    {e->Deleted, e->Title, e->Content, e->Location, e->StartTime, e->EndTime, e->Floating});
        if (code == SCANTYPE_REMINDER)
            for (auto* r = FirstOf<SCANTYPE_REMINDER>(delivery); r; r = r->Next)
                Reminders.push_back({r->Deleted, r->Title, r->Notes, r->ListName, r->Location, r->Priority,
                                     r->Completed, r->Date, r->Floating});
    }
    void OnProgress(EScanType code, int step, int current, int total, int) override
    {
        // Calling an empty std::function would throw, so tests may leave OnStep unset.
        if (OnStep) OnStep(code, step, current, total);
    }
};

}  // namespace appscan
