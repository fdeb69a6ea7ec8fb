#pragma once
// The NOTES page (category 10; its names say "Reminders", its records NSRemindersData are notes of
// the phone's Notes app): every note of the scan, live and deleted, in a table of title and time
// with a box per row and a details pane (whole title and body) for the clicked row; filtered to
// deleted notes, searched by title and body, saved as one CSV file ("SavePCData" "Memo").
// Notes are selected each by itself: two notes with one title, or two untitled notes, are two.
// A locked note (its body encrypted on the phone) shows and is saved with the edition's word for
// one in place of the body it does not give (BodyText).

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
    // The body a note shows, is found by and is saved with: its own, or, for a locked note without
    // one, the edition's word for a locked note.
    static QString BodyText(const NSRemindersData& note);

protected:
    QStringList SearchTexts(const NSRemindersData& n) const override { return {n.Title, BodyText(n)}; }
    SalvaneSaveJob SaveRecords(QList<NSRemindersData> selected) const override;
};

std::unique_ptr<NSSalvaneCategoryPage> MakeNSSalvaneRemindersView(long category);
