/*
 * Puts bookmark records into a two-column table and turns the selected ones into a CSV save job.
 * The record list, filter, search and selection come from the SalvaneRecordPage base; the code
 * here supplies only the columns, the saved fields and the factory.
 */
#include "NSSalvaneBookmarksView.h"

#include "CsvFile.h"
#include "SalvaneCategory.h"
#include "SalvanePageFactory.h"
#include "SalvaneCsvJob.h"
#include "SalvaneRecordModel.h"
#include "SalvaneTablePageView.h"
#include "app/NSLanguageText.h"

NSSalvaneBookmarksView::NSSalvaneBookmarksView(QObject* parent) : SalvaneRecordPage(salvane::kBookmarks, parent) {}

QStringList NSSalvaneBookmarksView::CsvRow(const NSBookmarksData& b)
{
    // The order has to follow the header text "BookmarksDataStruct", which is written as it is.
    return {b.BookMarks, b.Address, CsvDeleteMark(b.bDelete)};
}

SalvaneSaveJob NSSalvaneBookmarksView::SaveRecords(QList<NSBookmarksData> selected) const
{
    // CsvRow is static, so the job needs no pointer to the page, which the save thread must not
    // touch.
    return CsvRowsJob("Bookmarks", "BookmarksDataStruct", std::move(selected), &CsvRow);
}

QWidget* NSSalvaneBookmarksView::CreateView(QWidget* parent)
{
    auto* model = new SalvaneFunctionModel(
        *this, {NSLanguageText::UiText("BookmarksCell"), NSLanguageText::UiText("BookmarksAddresCell")},
        [this](qsizetype row, int column) {
            // The row counts within the shown list, so a filter or search changes which record it
            // means.
            const NSBookmarksData& b = ShownRecordAt(row);
            return column == 0 ? b.BookMarks : b.Address;
        },
        this);
    auto* view = new SalvaneTablePageView(*this, model, parent);
    view->SetColumnWidths({260});
    return view;
}

std::unique_ptr<NSSalvaneCategoryPage> MakeNSSalvaneBookmarksView(long)
{
    return std::make_unique<NSSalvaneBookmarksView>();
}

namespace {

const SalvanePageEntry kPage{{salvane::kBookmarks}, &MakeNSSalvaneBookmarksView};

}  // namespace
