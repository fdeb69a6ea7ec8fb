#pragma once
// The save job of a page that writes its selected records as the lines of one CSV file directly
// in the chosen folder: the file is named by a "SavePCData" text and opens with the header line of
// another, and each record gives the fields of its line.
//
//   SalvaneSaveJob SaveRecords(QList<Record> selected) const override {
//       return CsvRowsJob(fileKey, headerKey, std::move(selected), &CsvRow);  // CsvRow: Record -> fields
//   }

#include <QList>
#include <QStringList>

#include "CsvFile.h"
#include "NSSalvaneCategoryPage.h"
#include "SaveTarget.h"
#include "app/NSLanguageText.h"

template <class Record, class RowFunction>
SalvaneSaveJob CsvRowsJob(const char* fileKey, const char* headerKey, QList<Record> records, RowFunction row)
{
    return [records = std::move(records), fileKey, headerKey, row](const QString& folder) {
        SaveTarget target(folder);
        CsvFile csv(target, target.Root(), NSLanguageText::SavePCData(fileKey), NSLanguageText::SavePCData(headerKey));
        for (const Record& r : records) {
            if (!csv.WriteRow(row(r))) break;
        }
        csv.Close();
        return target.TakeResult();
    };
}
