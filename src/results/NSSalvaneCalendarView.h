#pragma once
// The calendar page (category 11): every event of the scan, live and deleted, in a table of
// title, location, start and end with a box per row and a details pane (title and description)
// for the clicked row; filtered to deleted events, searched by title and description (never the
// location), saved as one CSV file ("SavePCData" "Calendar"). An event without a location shows
// "Unknown" and saves an empty location; a time that is absent is empty. An all-day event (floating
// times) shows and saves its own day, 00:00 to 23:59, in every time zone.
//
// The page's own select-all box, turned on, selects each shown event once and moves it to the end
// of the selection, and keeps events that the filter or a search hides selected; turned off it
// empties the whole selection.

#include <QStringList>

#include <memory>

#include "SalvaneRecordPage.h"

class NSSalvaneCalendarView : public SalvaneRecordPage<NSCalendarData> {
    Q_OBJECT

public:
    explicit NSSalvaneCalendarView(QObject* parent = nullptr);

    QWidget* CreateView(QWidget* parent) override;

    // The texts of an event's row: title, location, start, end (to the minute).
    static QStringList RowTexts(const NSCalendarData& event);
    // The fields of its line in the saved file.
    static QStringList CsvRow(const NSCalendarData& event);

protected:
    QStringList SearchTexts(const NSCalendarData& e) const override { return {e.Title, e.Content}; }
    SalvaneSaveJob SaveRecords(QList<NSCalendarData> selected) const override;
    bool BoxKeepsHiddenSelection() const override { return true; }
};

std::unique_ptr<NSSalvaneCategoryPage> MakeNSSalvaneCalendarView(long category);
