/*
 * Shows reminders in a five-column table with a details pane, and saves the selected ones as CSV
 * rows. RowTexts feeds the table and CsvRow the file; both take the state from StateOf and pass on
 * whether the time is floating, so the two agree on state and date. The notes have no column and
 * appear only in the pane and the file.
 */
#include "NSSalvaneMemoView.h"

#include "CsvFile.h"
#include "SalvaneCategory.h"
#include "SalvanePageFactory.h"
#include "SalvaneCsvJob.h"
#include "SalvaneDetailsPane.h"
#include "SalvaneRecordModel.h"
#include "SalvaneTablePageView.h"
#include "app/NSLanguageText.h"
#include "app/TimeText.h"

namespace {

// Serves both the table and the file, so the saved word comes from UiText and not from SavePCData,
// as the call page's kind does.
QString StateOf(const NSMemoData& r)
{
    return NSLanguageText::UiText(r.bComplete ? "ReminderstState1" : "ReminderstState2");
}

}  // namespace

NSSalvaneMemoView::NSSalvaneMemoView(QObject* parent) : SalvaneRecordPage(salvane::kReminders, parent) {}

QStringList NSSalvaneMemoView::RowTexts(const NSMemoData& r)
{
    return {r.Title, r.Type, r.Location, StateOf(r), LocalTimeText(r.lDataTime, TimePattern::DashSeconds, r.bFloating)};
}

// The field order has to follow the header text "RemindersDataStruct"; a field added or moved here
// needs the same change there.
QStringList NSSalvaneMemoView::CsvRow(const NSMemoData& r)
{
    // The state in the words of the table.
    return {r.Title,
            r.Type,
            r.Location,
            StateOf(r),
            CsvTime(r.lDataTime, r.bFloating),
            r.Content,
            CsvDeleteMark(r.bDelete)};
}

SalvaneSaveJob NSSalvaneMemoView::SaveRecords(QList<NSMemoData> selected) const
{
    // The list is moved into the job, and the static CsvRow works on each record without the page.
    return CsvRowsJob("Reminders", "RemindersDataStruct", std::move(selected), &CsvRow);
}

QWidget* NSSalvaneMemoView::CreateView(QWidget* parent)
{
    const QStringList headers = {
        NSLanguageText::UiText("ReminderstTitleCell"), NSLanguageText::UiText("ReminderstListCell"),
        NSLanguageText::UiText("ReminderstLocationCell"), NSLanguageText::UiText("ReminderstStateCell"),
        NSLanguageText::UiText("ReminderstTimeCell")};
    auto* model = new SalvaneFunctionModel(
        *this, headers, [this](qsizetype row, int column) { return RowTexts(ShownRecordAt(row)).value(column); }, this);
    auto* view = new SalvaneTablePageView(*this, model, parent);
    view->StretchColumn(0);
    // The widths go by position: the 0 holds the place of the title column, which is stretched
    // above, and the two 90s are for list and location.
    view->SetColumnWidths({0, 90, 90});
    // Both state words are given as samples, because either may be the longer one in a given
    // language.
    view->FitColumn(3, {NSLanguageText::UiText("ReminderstState1"), NSLanguageText::UiText("ReminderstState2")});
    view->FitColumn(4, {QStringLiteral("0000-00-00 00:00:00")});

    // The pane looks records up in the full list, so its index is not a table row.
    AddTitleTextPane(
        *view, *this, NSLanguageText::UiText("ReminderstTitle"), NSLanguageText::UiText("ReminderstContent"),
        [this](qsizetype record) { return std::pair(Records().at(record).Title, Records().at(record).Content); });
    return view;
}

// The category number is ignored, since the page's constructor passes its own constant to the
// base.
std::unique_ptr<NSSalvaneCategoryPage> MakeNSSalvaneMemoView(long) { return std::make_unique<NSSalvaneMemoView>(); }

namespace {

const SalvanePageEntry kPage{{salvane::kReminders}, &MakeNSSalvaneMemoView};

}  // namespace
