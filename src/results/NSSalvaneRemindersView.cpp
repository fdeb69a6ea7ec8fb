/*
 * Turns note records into table rows, CSV lines and the details pane, on top of a base page that
 * supplies the records and the shown rows. BodyText feeds the pane, the file and the search alike,
 * so that all three agree on what a locked note says.
 */
#include "NSSalvaneRemindersView.h"

#include "CsvFile.h"
#include "SalvaneCategory.h"
#include "SalvanePageFactory.h"
#include "SalvaneCsvJob.h"
#include "SalvaneDetailsPane.h"
#include "SalvaneRecordModel.h"
#include "SalvaneTablePageView.h"
#include "app/NSLanguageText.h"
#include "app/TimeText.h"

NSSalvaneRemindersView::NSSalvaneRemindersView(QObject* parent) : SalvaneRecordPage(salvane::kMemo, parent) {}

QStringList NSSalvaneRemindersView::RowTexts(const NSRemindersData& n)
{
    return {n.Title, LocalTimeText(n.lDataTime, TimePattern::DashMinutes)};
}

QStringList NSSalvaneRemindersView::CsvRow(const NSRemindersData& n)
{
    return {n.Title, CsvTime(n.lDataTime), BodyText(n), CsvDeleteMark(n.bDelete)};
}

QString NSSalvaneRemindersView::BodyText(const NSRemindersData& n)
{
    // Both conditions count: a locked note that does have content shows it, and an unlocked empty
    // note stays empty.
    return n.bLocked && n.Content.isEmpty() ? NSLanguageText::TitleText("LockedNote") : n.Content;
}

SalvaneSaveJob NSSalvaneRemindersView::SaveRecords(QList<NSRemindersData> selected) const
{
    // CsvRow is static, so the job gets a plain function and needs no pointer to this page.
    return CsvRowsJob("Memo", "MemoDataStruct", std::move(selected), &CsvRow);
}

QWidget* NSSalvaneRemindersView::CreateView(QWidget* parent)
{
    // This function is given a shown row and the pane's function below a record number. The two
    // differ once a filter or search hides notes, so they must not be swapped.
    auto* model = new SalvaneFunctionModel(
        *this, {NSLanguageText::UiText("MemoTitleCell"), NSLanguageText::UiText("MemoTimeCell")},
        [this](qsizetype row, int column) { return RowTexts(ShownRecordAt(row)).value(column); }, this);
    auto* view = new SalvaneTablePageView(*this, model, parent);
    view->StretchColumn(0);
    // The sample has the shape of the time text that RowTexts makes.
    view->FitColumn(1, {QStringLiteral("0000-00-00 00:00")});

    AddTitleTextPane(
        *view, *this, NSLanguageText::UiText("MemoTitle"), NSLanguageText::UiText("MemoContent"),
        [this](qsizetype record) { return std::pair(Records().at(record).Title, BodyText(Records().at(record))); });
    return view;
}

std::unique_ptr<NSSalvaneCategoryPage> MakeNSSalvaneRemindersView(long)
{
    return std::make_unique<NSSalvaneRemindersView>();
}

namespace {

const SalvanePageEntry kPage{{salvane::kMemo}, &MakeNSSalvaneRemindersView};

}  // namespace
