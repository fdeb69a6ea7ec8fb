#pragma once
// The files of one media grid, grouped by day: what a grid shows (every file, or the files whose
// names match the search), which files are selected, and the day-level selection.
//
// Records are told apart by their index in the delivery (0 .. Count()-1). Days are in display
// order: newest first, the unknown day last (NSFileData.h); inside a day the files keep their
// arrival order. While a search is in force the shown days hold only the matching files, and a day
// without a match is not shown; the selection is kept apart from what is shown, so selecting all
// through the results page takes hidden files too, while a day's box takes the day's shown files.
//
// Plain data, main thread; a save works on a copy of the selected files (AppendSelectedFiles).

#include <QList>
#include <QString>

#include <vector>

#include "NSFileData.h"

class MediaDayList {
public:
    // Replaces everything by a delivery: no selection, no search.
    void Load(const QList<NSDeletedFile>& files);
    void Clear();

    qsizetype Count() const { return qsizetype(Files.size()); }
    const NSFileData& File(qsizetype record) const { return Files[size_t(record)]; }
    qsizetype DayCount() const { return qsizetype(Days.size()); }

    // ---- what is shown --------------------------------------------------------------------
    // lowerKey: a lower-case text; the shown files become those whose FileName contains it (any
    // letter case). "" ends the search.
    void Search(const QString& lowerKey);
    bool Searching() const { return bSearch; }
    qsizetype ShownDayCount() const { return bSearch ? qsizetype(SearchDays.size()) : qsizetype(Days.size()); }
    // The day key of a shown day ("" for the unknown day).
    QString ShownDayKey(qsizetype day) const;
    qsizetype ShownDaySize(qsizetype day) const;
    // The record at a place of a shown day.
    qsizetype ShownFile(qsizetype day, qsizetype index) const;
    qsizetype ShownCount() const { return bSearch ? nSearchFiles : Count(); }
    // Where a record is shown: its shown day and its place there; false when it is not shown.
    bool ShownPlaceOf(qsizetype record, qsizetype* day, qsizetype* index) const;

    // ---- selection --------------------------------------------------------------------------
    bool IsSelected(qsizetype record) const { return record >= 0 && record < Count() && Selected[size_t(record)]; }
    qsizetype SelectedCount() const { return nSelected; }
    bool AllSelected() const { return nSelected == Count(); }
    // Selects or clears one record; false when it was already so.
    bool SetSelected(qsizetype record, bool on);
    // Every record, shown or not.
    void SelectAll(bool on);
    // Every shown record.
    void SelectShown(bool on);
    // The shown records of one shown day.
    void SelectShownDay(qsizetype day, bool on);
    // Whether every shown record of a shown day is selected.
    bool ShownDayAllSelected(qsizetype day) const;
    // Whether every shown record is selected (false when none is shown).
    bool ShownAllSelected() const;
    // Copies of the selected files in display order of the full grid, appended to out.
    void AppendSelectedFiles(QList<NSFileData>& out) const;
    // Copies of every file in display order.
    QList<NSFileData> AllFiles() const;

private:
    struct Day {
        QString Key;
        std::vector<qsizetype> Files;
        qsizetype nSelected = 0;
    };
    struct SearchDay {
        qsizetype FullDay = 0;
        std::vector<qsizetype> Files;
    };

    void Mark(qsizetype record, bool on);

    std::vector<NSFileData> Files;
    std::vector<Day> Days;
    std::vector<int> RecordDay;  // full day of each record
    std::vector<int> RecordPos;  // its place in that day
    std::vector<char> Selected;
    qsizetype nSelected = 0;

    bool bSearch = false;
    std::vector<SearchDay> SearchDays;
    std::vector<int> SearchPos;        // place in its search day, -1 when not matching
    std::vector<int> SearchDayOfFull;  // search day of a full day, -1 when none
    qsizetype nSearchFiles = 0;
};
