#pragma once
// The REMINDERS page (category 9; its names say "Memo", its records NSMemoData are reminders):
// every reminder of the scan, live and deleted, in a table of title, list, location, state and
// date with a box per row and a details pane (title and notes) for the clicked row; filtered to
// deleted reminders, searched by title and notes (never list or location), saved as one CSV file
// ("SavePCData" "Reminders"). A reminder without a date shows and saves an empty date.

#include <QStringList>

#include <memory>

#include "SalvaneRecordPage.h"

class NSSalvaneMemoView : public SalvaneRecordPage<NSMemoData> {
    Q_OBJECT

public:
    explicit NSSalvaneMemoView(QObject* parent = nullptr);

    QWidget* CreateView(QWidget* parent) override;

    // The texts of a reminder's row: title, list, location, state, date.
    static QStringList RowTexts(const NSMemoData& reminder);
    // The fields of its line in the saved file.
    static QStringList CsvRow(const NSMemoData& reminder);

protected:
    QStringList SearchTexts(const NSMemoData& r) const override { return {r.Title, r.Content}; }
    SalvaneSaveJob SaveRecords(QList<NSMemoData> selected) const override;
};

std::unique_ptr<NSSalvaneCategoryPage> MakeNSSalvaneMemoView(long category);
