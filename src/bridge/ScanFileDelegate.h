#pragma once
// The receiver of a scan on the desktop side (the results page): each category's records, the
// progress and the end of the scan task.
//
// Every operation is called on the scan thread while the scan waits for it. A delivery hands over
// records that nobody changes afterwards: the receiver keeps a copy (Qt's containers share the
// data, so copying is cheap), builds what it derives from it, and shows it later from its own
// main-thread timers. Every operation does nothing unless overridden.

#include <QString>

#include "CategoryTable.h"

class ScanFileDelegate {
public:
    // One category's records, of the kind its row of the table names (RecordsOf): a category
    // handed the wrong kind of records does not compile.
    template <long Category>
    void Deliver(const RecordsOf<Category>& records)
    {
        Delivered(Category, SalvaneDelivery(records));
    }

    // What Deliver hands on: the category and its records.
    virtual void Delivered(long category, const SalvaneDelivery& delivery) {}

    // ---- what the scan tells of the backup ---------------------------------------------------
    // The backup's manifest (manifestName) is damaged: only its first `entries` entries were read,
    // and only what they list is scanned. Sent before the scan's first delivery.
    virtual void ManifestDamaged(const QString& manifestName, qint64 entries) {}
    // count (> 0) files of the category that the backup lists are missing from this copy of it;
    // they are not among its records, which follow.
    virtual void FilesMissing(long category, qint64 count) {}

    // ---- progress and end -------------------------------------------------------------------
    // percent of maximum (always 100), and the text of the running category.
    virtual void Scanning(int percent, int maximum, const QString& text) {}
    // Sent once at the end of every scan task, stopped or not.
    virtual void ScanEnd() {}

protected:
    ~ScanFileDelegate() = default;
};
