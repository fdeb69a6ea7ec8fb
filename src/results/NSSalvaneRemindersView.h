#pragma once
// The NOTES page (category 10; its names say "Reminders", its records NSRemindersData are notes of
// the phone's Notes app): every note of the scan, live and deleted, in a table of title and time
// with a box per row and a details pane (whole title and body) for the clicked row; filtered to
// deleted notes, searched by title and body, saved as one CSV file ("SavePCData" "Memo").
// Notes are selected each by itself: two notes with one title, or two untitled notes, are two.

#include <QStringList>

#include <memory>

#include "SalvaneRecordPage.h"

class NSSalvaneRemindersView : public SalvaneRecordPage<NSRemindersData> {
    Q_OBJECT

public:
    explicit NSSalvaneRemindersView(QObject* parent = nullptr);

    QWidget* CreateView(QWidget* parent) override;

    // The texts of a note's row: title, time (to the minute).
    static QStringList RowTexts(const NSRemindersData& note);
    // The fields of its line in the saved file.
    static QStringList CsvRow(const NSRemindersData& note);

protected:
    QStringList SearchTexts(const NSRemindersData& n) const override { return {n.Title, n.Content}; }
    SalvaneSaveJob SaveRecords(QList<NSRemindersData> selected) const override;
};

std::unique_ptr<NSSalvaneCategoryPage> MakeNSSalvaneRemindersView(long category);
