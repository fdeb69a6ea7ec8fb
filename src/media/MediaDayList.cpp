/*
 * Sorts one delivery of files into days and keeps the search results and the selection over them.
 * A record is an index into Files that holds until the next Load or Clear, and the days store
 * lists of these indexes, not the files themselves. Load builds the days and the reverse tables
 * from record to day and place; Search lays a second, filtered set of days over them, and the
 * Shown methods read whichever set bSearch picks. Selection is held once per record, with counts
 * for the whole grid and for each full day, so a search does not disturb it.
 */
#include "MediaDayList.h"

#include <QHash>

#include <algorithm>
#include <numeric>

// Days are gathered in order of first appearance, then sorted, and only then are RecordDay and
// RecordPos filled, because a day's final number is not known before the sort.
void MediaDayList::Load(const QList<NSDeletedFile>& files)
{
    Clear();
    Files.reserve(size_t(files.size()));
    RecordDay.reserve(size_t(files.size()));
    // Files of one day share one date: each distinct date is turned into its day key once. A
    // local time's date is read without a time-zone conversion.
    QHash<qint64, int> dayOfDate;
    // Stays -1 until the first file without a valid date, so a delivery of dated files gets no
    // empty unknown day.
    int unknownDay = -1;
    std::vector<Day> days;
    for (const NSDeletedFile& f : files) {
        Files.push_back(NSFileData::From(f));
        const NSFileData& data = Files.back();
        int day = -1;
        const QDate date = !data.mtime.isValid()                    ? QDate()
                           : data.mtime.timeSpec() == Qt::LocalTime ? data.mtime.date()
                                                                    : data.mtime.toLocalTime().date();
        if (!date.isValid()) {
            if (unknownDay < 0) {
                unknownDay = int(days.size());
                days.push_back({QString(), {}, 0});
            }
            day = unknownDay;
        } else {
            const auto it = dayOfDate.constFind(date.toJulianDay());
            if (it != dayOfDate.constEnd()) {
                day = it.value();
            } else {
                day = int(days.size());
                days.push_back({DayKeyOf(date), {}, 0});
                dayOfDate.insert(date.toJulianDay(), day);
            }
        }
        days[size_t(day)].Files.push_back(qsizetype(Files.size()) - 1);
    }
    // Display order of the days; the unknown day ("") goes last by the order itself.
    std::vector<size_t> order(days.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // When just one key is empty, the dated one comes first whichever side it is on: ka "" against
    // a filled kb gives false, the reverse gives true. DayKeyBefore settles the order between
    // dated keys.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const QString& ka = days[a].Key;
        const QString& kb = days[b].Key;
        if (ka.isEmpty() != kb.isEmpty()) return kb.isEmpty();
        return DayKeyBefore(ka, kb);
    });
    Days.reserve(days.size());
    for (size_t i : order) Days.push_back(std::move(days[i]));
    RecordDay.assign(Files.size(), 0);
    RecordPos.assign(Files.size(), 0);
    // The inverse of the days' lists: if Days[1].Files is {4, 7}, record 7 gets RecordDay 1 and
    // RecordPos 1. ShownPlaceOf and Mark rely on it to find a record's day without a search.
    for (size_t d = 0; d < Days.size(); ++d) {
        const auto& list = Days[d].Files;
        for (size_t i = 0; i < list.size(); ++i) {
            RecordDay[size_t(list[i])] = int(d);
            RecordPos[size_t(list[i])] = int(i);
        }
    }
    Selected.assign(Files.size(), 0);
}

void MediaDayList::Clear()
{
    Files.clear();
    Days.clear();
    RecordDay.clear();
    RecordPos.clear();
    Selected.clear();
    nSelected = 0;
    bSearch = false;
    SearchDays.clear();
    SearchPos.clear();
    SearchDayOfFull.clear();
    nSearchFiles = 0;
}

// Rebuilds the result from the full days on every call, so a new key does not narrow the previous
// result. With an empty key the search tables stay empty, and nothing may index them while bSearch
// is false.
void MediaDayList::Search(const QString& lowerKey)
{
    SearchDays.clear();
    SearchPos.clear();
    SearchDayOfFull.clear();
    nSearchFiles = 0;
    bSearch = !lowerKey.isEmpty();
    if (!bSearch) return;
    SearchPos.assign(Files.size(), -1);
    SearchDayOfFull.assign(Days.size(), -1);
    for (size_t d = 0; d < Days.size(); ++d) {
        SearchDay found{qsizetype(d), {}};
        for (qsizetype r : Days[d].Files) {
            if (Files[size_t(r)].FileName.contains(lowerKey, Qt::CaseInsensitive)) {
                // The list's size before the append is the place the record is about to take.
                SearchPos[size_t(r)] = int(found.Files.size());
                found.Files.push_back(r);
            }
        }
        if (!found.Files.empty()) {
            nSearchFiles += qsizetype(found.Files.size());
            SearchDayOfFull[d] = int(SearchDays.size());
            SearchDays.push_back(std::move(found));
        }
    }
}

QString MediaDayList::ShownDayKey(qsizetype day) const
{
    if (day < 0 || day >= ShownDayCount()) return QString();
    return bSearch ? Days[size_t(SearchDays[size_t(day)].FullDay)].Key : Days[size_t(day)].Key;
}

qsizetype MediaDayList::ShownDaySize(qsizetype day) const
{
    if (day < 0 || day >= ShownDayCount()) return 0;
    return bSearch ? qsizetype(SearchDays[size_t(day)].Files.size()) : qsizetype(Days[size_t(day)].Files.size());
}

// A bad day needs no test of its own: ShownDaySize gives 0 for it, so every index is out of range
// and the answer is -1.
qsizetype MediaDayList::ShownFile(qsizetype day, qsizetype index) const
{
    if (index < 0 || index >= ShownDaySize(day)) return -1;
    return bSearch ? SearchDays[size_t(day)].Files[size_t(index)] : Days[size_t(day)].Files[size_t(index)];
}

// On false, day and index are left untouched, so the caller must look at the result before using
// them.
bool MediaDayList::ShownPlaceOf(qsizetype record, qsizetype* day, qsizetype* index) const
{
    if (record < 0 || record >= Count()) return false;
    const int fullDay = RecordDay[size_t(record)];
    if (!bSearch) {
        *day = fullDay;
        *index = RecordPos[size_t(record)];
        return true;
    }
    const int pos = SearchPos[size_t(record)];
    // Past this test the record matches, so its full day has a search day and SearchDayOfFull
    // cannot be -1.
    if (pos < 0) return false;
    *day = SearchDayOfFull[size_t(fullDay)];
    *index = pos;
    return true;
}

// Keeps the record's flag, the grid's count and its day's count in step. The record is not
// range-checked here; callers pass only valid ones.
void MediaDayList::Mark(qsizetype record, bool on)
{
    char& slot = Selected[size_t(record)];
    // Marking a record that is already in the wanted state must not count it twice.
    if (bool(slot) == on) return;
    slot = on ? 1 : 0;
    const qsizetype delta = on ? 1 : -1;
    nSelected += delta;
    Days[size_t(RecordDay[size_t(record)])].nSelected += delta;
}

bool MediaDayList::SetSelected(qsizetype record, bool on)
{
    if (record < 0 || record >= Count() || bool(Selected[size_t(record)]) == on) return false;
    Mark(record, on);
    return true;
}

void MediaDayList::SelectAll(bool on)
{
    std::fill(Selected.begin(), Selected.end(), on ? 1 : 0);
    nSelected = on ? Count() : 0;
    for (Day& d : Days) d.nSelected = on ? qsizetype(d.Files.size()) : 0;
}

void MediaDayList::SelectShown(bool on)
{
    if (!bSearch) {
        SelectAll(on);
        return;
    }
    for (const SearchDay& d : SearchDays) {
        for (qsizetype r : d.Files) Mark(r, on);
    }
}

// A day out of range has size 0, so nothing is marked.
void MediaDayList::SelectShownDay(qsizetype day, bool on)
{
    const qsizetype n = ShownDaySize(day);
    for (qsizetype i = 0; i < n; ++i) Mark(ShownFile(day, i), on);
}

// Without a search the day's count answers at once. During a search that count also covers hidden
// files, so the shown records are looked at singly: in a day of 5 files with 2 matches, both
// selected, the count is 2 of 5 and the answer is still true.
bool MediaDayList::ShownDayAllSelected(qsizetype day) const
{
    if (day < 0 || day >= ShownDayCount()) return false;
    if (!bSearch) return Days[size_t(day)].nSelected == qsizetype(Days[size_t(day)].Files.size());
    for (qsizetype r : SearchDays[size_t(day)].Files) {
        if (!Selected[size_t(r)]) return false;
    }
    return true;
}

bool MediaDayList::ShownAllSelected() const
{
    if (ShownCount() == 0) return false;
    if (!bSearch) return nSelected == Count();
    for (const SearchDay& d : SearchDays) {
        for (qsizetype r : d.Files) {
            if (!Selected[size_t(r)]) return false;
        }
    }
    return true;
}

void MediaDayList::AppendSelectedFiles(QList<NSFileData>& out) const
{
    out.reserve(out.size() + nSelected);
    for (const Day& d : Days) {
        if (d.nSelected == 0) continue;
        for (qsizetype r : d.Files) {
            if (Selected[size_t(r)]) out.append(Files[size_t(r)]);
        }
    }
}

QList<NSFileData> MediaDayList::AllFiles() const
{
    QList<NSFileData> out;
    out.reserve(Count());
    for (const Day& d : Days) {
        for (qsizetype r : d.Files) out.append(Files[size_t(r)]);
    }
    return out;
}
