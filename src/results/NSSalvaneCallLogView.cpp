/*
 * Shows calls in a five-column table, saves the selected ones as CSV rows and checks each delivery
 * for negative lengths. RecordsOf takes the calls out of a delivery before the base class shows
 * them; RowTexts and CsvRow then turn single calls into texts. Table and file share the helpers
 * for name, number and length, so these read the same in both.
 */
#include "NSSalvaneCallLogView.h"

#include <QDebug>

#include "CsvFile.h"
#include "SalvaneCategory.h"
#include "SalvanePageFactory.h"
#include "SalvaneCsvJob.h"
#include "SalvaneRecordModel.h"
#include "SalvaneRecordTexts.h"
#include "SalvaneTablePageView.h"
#include "app/NSLanguageText.h"
#include "app/TimeText.h"

NSSalvaneCallLogView::NSSalvaneCallLogView(QObject* parent) : SalvaneRecordPage(salvane::kCallLog, parent) {}

QStringList NSSalvaneCallLogView::RowTexts(const NSCallLogData& call)
{
    return {TextOrUnknown(call.Name), TextOrUnknown(call.Phone),
            LocalTimeText(call.lDataTime, TimePattern::DashSeconds), NSLanguageText::UiText(CallKindKey(call.nType)),
            CallDurationText(call.lDuration)};
}

// The name and number are saved as "Unknown" when absent, just as the row shows them. The kind
// uses the same key as the table but takes its words from SavePCData, so both texts must exist for
// each key. A time of 0 or below becomes an empty field.
QStringList NSSalvaneCallLogView::CsvRow(const NSCallLogData& call)
{
    return {TextOrUnknown(call.Name),         TextOrUnknown(call.Phone),
            CsvTime(call.lDataTime),          NSLanguageText::SavePCData(CallKindKey(call.nType)),
            CallDurationText(call.lDuration), CsvDeleteMark(call.bDelete)};
}

QList<NSCallLogData> NSSalvaneCallLogView::RecordsOf(const SalvaneDelivery& delivery) const
{
    // The base class has to be named here: the plain name would call this override again without
    // end.
    QList<NSCallLogData> calls = SalvaneRecordPage::RecordsOf(delivery);
    qsizetype negative = 0;
    // Only counted, not changed: the calls are returned with the lengths they came with.
    for (const NSCallLogData& c : calls) negative += c.lDuration < 0 ? 1 : 0;
    // One warning covers the whole delivery, so many such calls do not flood the log.
    if (negative > 0) {
        qWarning().noquote() << "call history:" << negative << "calls with a negative length, shown as 00:00:00";
    }
    return calls;
}

SalvaneSaveJob NSSalvaneCallLogView::SaveRecords(QList<NSCallLogData> selected) const
{
    return CsvRowsJob("CallLog", "CallLogDataStruct", std::move(selected), &CsvRow);
}

QWidget* NSSalvaneCallLogView::CreateView(QWidget* parent)
{
    const QStringList headers = {NSLanguageText::UiText("CallLogNameCell"), NSLanguageText::UiText("CallLogPhoneCell"),
                                 NSLanguageText::UiText("CallLogTimeCell"), NSLanguageText::UiText("CallLogTypeCell"),
                                 NSLanguageText::UiText("CallLogTimeLengthCell")};
    auto* model = new SalvaneFunctionModel(
        *this, headers, [this](qsizetype row, int column) { return RowTexts(ShownRecordAt(row)).value(column); }, this);
    auto* view = new SalvaneTablePageView(*this, model, parent);
    view->StretchColumn(0);
    view->FitColumn(1, {QStringLiteral("+86 000 0000 0000")});
    view->FitColumn(2, {QStringLiteral("0000-00-00 00:00:00")});
    // Measured from the interface texts themselves, so the column suits the words of the language
    // in use.
    view->FitColumn(3, {NSLanguageText::UiText(CallKindKey(0)), NSLanguageText::UiText(CallKindKey(1))});
    // Three hour digits leave room for lengths of 100 hours and more.
    view->FitColumn(4, {QStringLiteral("000:00:00")});
    return view;
}

std::unique_ptr<NSSalvaneCategoryPage> MakeNSSalvaneCallLogView(long)
{
    return std::make_unique<NSSalvaneCallLogView>();
}

namespace {

const SalvanePageEntry kPage{{salvane::kCallLog}, &MakeNSSalvaneCallLogView};

}  // namespace
