#pragma once
// The call-history page (category 6): every call of the scan, live and deleted, in a table of
// name, number, time, kind and length with a box per row; filtered to deleted calls, searched by
// name and number, saved as one CSV file ("SavePCData" "CallLog") directly in the chosen folder.
//
// AllSelect from the results page selects every call, also those the filter or a search hides, as
// on every other page. The kind reads the same on screen and in the file.

#include <QStringList>

#include <memory>

#include "SalvaneRecordPage.h"

class NSSalvaneCallLogView : public SalvaneRecordPage<NSCallLogData> {
    Q_OBJECT

public:
    explicit NSSalvaneCallLogView(QObject* parent = nullptr);

    QWidget* CreateView(QWidget* parent) override;

    // The texts of a call's row: name and number ("Unknown" for one it has none of: a call without
    // caller ID), time, kind, length.
    static QStringList RowTexts(const NSCallLogData& call);
    // The fields of a call's line in the saved file.
    static QStringList CsvRow(const NSCallLogData& call);

protected:
    QList<NSCallLogData> RecordsOf(const SalvaneDelivery& delivery) const override;
    QStringList SearchTexts(const NSCallLogData& call) const override { return {call.Name, call.Phone}; }
    SalvaneSaveJob SaveRecords(QList<NSCallLogData> selected) const override;
};

std::unique_ptr<NSSalvaneCategoryPage> MakeNSSalvaneCallLogView(long category);
