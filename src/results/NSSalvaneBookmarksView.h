#pragma once
// The Safari bookmarks page (category 8): every bookmark of the scan, live and deleted, in a
// table of title and address with a box per row; filtered to deleted bookmarks, searched by title
// and address, saved as one CSV file ("SavePCData" "Bookmarks"). Bookmarks are selected each by
// itself: a live bookmark and its deleted copy with the same title are two.

#include <QStringList>

#include <memory>

#include "SalvaneRecordPage.h"

class NSSalvaneBookmarksView : public SalvaneRecordPage<NSBookmarksData> {
    Q_OBJECT

public:
    explicit NSSalvaneBookmarksView(QObject* parent = nullptr);

    QWidget* CreateView(QWidget* parent) override;

    // The fields of a bookmark's line in the saved file: title, address, state.
    static QStringList CsvRow(const NSBookmarksData& bookmark);

protected:
    QStringList SearchTexts(const NSBookmarksData& b) const override { return {b.BookMarks, b.Address}; }
    SalvaneSaveJob SaveRecords(QList<NSBookmarksData> selected) const override;
};

std::unique_ptr<NSSalvaneCategoryPage> MakeNSSalvaneBookmarksView(long category);
