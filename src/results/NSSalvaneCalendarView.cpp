/*
 * Shows calendar events in a four-column table with a details pane, and saves the selected ones as
 * CSV rows. RowTexts feeds the table and CsvRow the file, so a change to one form leaves the other
 * alone. Both read the same record but differ in precision and in how they treat an absent
 * location.
 */
#include "NSSalvaneCalendarView.h"

#include "CsvFile.h"
#include "SalvaneCategory.h"
#include "SalvanePageFactory.h"
#include "SalvaneCsvJob.h"
#include "SalvaneDetailsPane.h"
#include "SalvaneRecordModel.h"
#include "SalvaneRecordTexts.h"
#include "SalvaneTablePageView.h"
#include "app/NSLanguageText.h"
#include "app/TimeText.h"

NSSalvaneCalendarView::NSSalvaneCalendarView(QObject* parent) : SalvaneRecordPage(salvane::kCalendar, parent) {}

QStringList NSSalvaneCalendarView::RowTexts(const NSCalendarData& e)
{
    // Events reach back to 1900 (birthdays, anniversaries entered with their year); an all-day
    // event shows its own day.
    return {e.Title, TextOrUnknown(e.addres), EventTimeText(e.lStartTime, TimePattern::DashMinutes, e.bFloating),
            EventTimeText(e.lEndTime, TimePattern::DashMinutes, e.bFloating)};
}

// Unlike the table, the file holds seconds, the description and the deletion mark. Times go
// through CsvEventTime because events may lie before 1970: a start of -86400 is kept as a date in
// 1969, while 0 gives an empty field.
QStringList NSSalvaneCalendarView::CsvRow(const NSCalendarData& e)
{
    // Every text as recovered: an event without a place has an empty location.
    return {e.Title,
            e.addres,
            CsvEventTime(e.lStartTime, e.bFloating),
            CsvEventTime(e.lEndTime, e.bFloating),
            e.Content,
            CsvDeleteMark(e.bDelete)};
}

SalvaneSaveJob NSSalvaneCalendarView::SaveRecords(QList<NSCalendarData> selected) const
{
    return CsvRowsJob("Calendar", "CalendarDataStruct", std::move(selected), &CsvRow);
}

QWidget* NSSalvaneCalendarView::CreateView(QWidget* parent)
{
    const QStringList headers = {
        NSLanguageText::UiText("CalendarTitleCell"), NSLanguageText::UiText("CalendarAddresCell"),
        NSLanguageText::UiText("CalendarStartCell"), NSLanguageText::UiText("CalendarEndCell")};
    // Each cell builds the whole row and picks one text from it; value() gives an empty string for
    // a column past the end instead of failing.
    auto* model = new SalvaneFunctionModel(
        *this, headers, [this](qsizetype row, int column) { return RowTexts(ShownRecordAt(row)).value(column); }, this);
    auto* view = new SalvaneTablePageView(*this, model, parent);
    view->StretchColumn(0);
    view->SetColumnWidths({0, 120});
    // The sample has the length of a time to the minute, as RowTexts writes it; a longer pattern
    // there needs a longer sample here.
    view->FitColumn(2, {QStringLiteral("0000-00-00 00:00")});
    view->FitColumn(3, {QStringLiteral("0000-00-00 00:00")});

    // The index here counts within Records(), the full list, and not within the shown rows as in
    // the model above.
    AddTitleTextPane(
        *view, *this, NSLanguageText::UiText("CalendarTitle"), NSLanguageText::UiText("CalendarContent"),
        [this](qsizetype record) { return std::pair(Records().at(record).Title, Records().at(record).Content); });
    return view;
}

std::unique_ptr<NSSalvaneCategoryPage> MakeNSSalvaneCalendarView(long)
{
    return std::make_unique<NSSalvaneCalendarView>();
}

namespace {

const SalvanePageEntry kPage{{salvane::kCalendar}, &MakeNSSalvaneCalendarView};

}  // namespace
