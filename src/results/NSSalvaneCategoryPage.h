#pragma once
// The category page contract: what every page of a record category (0..14) offers the results
// page, and how it reports back. The seven text pages, the media pages and the WeChat pages all
// implement it; pages not built yet are placeholders that implement it (PlaceholderPage.h).
//
// A page is a logic object without widgets; CreateView makes its thin widget. Everything here runs
// on the main thread. The results page takes each delivery over from the scan thread and hands it
// to AddSalvaneFile on the main thread; a save copies the selection on the main thread
// (SaveSelection) and writes it on the save thread, so the save thread never touches a page.
//
// One load, as the results page drives it:
//   StartUpdateUI       the loading look (StatusText "ScanLoading"); selection and key emptied
//   AddSalvaneFile      the records arrive: filter and search are cleared, the page shows them (or
//                       "ScanNotData" when there are none) and reports UpdateSalvaneFileNum once
//   ...                 the person filters, searches and selects
//   ClearData           back home: every record dropped, models reset
//
// The shown list: the records matching the search while a search is in force, else the deleted
// records while the deleted-only filter is on, else every record. Tables, the page's own
// select-all box and the search all work on the shown list.
//
// Selection reports: a selection the person makes on the page itself (a row ticked or unticked,
// the page's own box) is reported by ViewisAllSelect(category, all records selected). AllSelect and
// ClearSelect come from the results page (a list box, a group head, the header box) and report
// nothing, so no loop arises.
//
// Search: the key is kept in lower case (GetSearchKey gives it back); a record matches when one
// of its search texts, in lower case, contains the key; any UTF-8 text (a Chinese word inside a
// longer text) is found. An empty key ends the search.
//
// Most pages hold one flat list of records and derive from SalvaneRecordPage<Record>
// (SalvaneRecordPage.h), which implements all of this; a page with another shape implements the
// operations here itself.

#include <QObject>
#include <QString>

#include <functional>

#include "SalvaneDelivery.h"
#include "SaveTarget.h"

class QWidget;

// Receiver of a page's reports: the results page. Main thread.
class NSSalvaneDataUpdateDelegate {
public:
    // Once per load, when the records have arrived: the number of records delivered.
    virtual void UpdateSalvaneFileNum(long category, unsigned long count) {}
    // After each selection change the person made on the page itself: whether every record of
    // the load is selected.
    virtual void ViewisAllSelect(long category, bool isSelect) {}

protected:
    ~NSSalvaneDataUpdateDelegate() = default;
};

// A page's selection, copied on the main thread; run on the save thread with the chosen folder.
// It holds copies of the records and never touches the page. It writes through SaveTarget and
// CsvFile and returns what was written and what failed. Empty (no target) when nothing is selected.
using SalvaneSaveJob = std::function<SalvaneSaveResult(const QString& folder)>;

class NSSalvaneCategoryPage : public QObject {
    Q_OBJECT

public:
    // category: the number the page reports with (the attachment pages serve 2, 3 and 14).
    explicit NSSalvaneCategoryPage(long category, QObject* parent = nullptr);
    ~NSSalvaneCategoryPage() override;

    long Category() const { return nCategory; }

    // The results page; null: nothing is reported.
    NSSalvaneDataUpdateDelegate* delegate() const { return pDelegate; }
    void setDelegate(NSSalvaneDataUpdateDelegate* d) { pDelegate = d; }

    // ---- loading ----------------------------------------------------------------------------
    // A scan starts: the loading look, no selection, no key.
    virtual void StartUpdateUI() = 0;
    // The category's records (a copy of the scan's value). Shows them and reports their count.
    virtual void AddSalvaneFile(const SalvaneDelivery& delivery) = 0;
    // Back home: every record dropped, every list emptied, models reset.
    virtual void ClearData() = 0;
    // count (> 0) files of the category that the backup lists are missing from this copy of it
    // (they are not among its records): the media pages say so; the others take no note of it.
    virtual void SetMissingFiles(qint64 count) {}
    // The text shown instead of the content: the "Title" text "ScanLoading" while loading,
    // "ScanNotData" when the load brought nothing, "" when the content is shown.
    virtual QString StatusText() const = 0;
    // The records of the last load, and those shown now.
    virtual unsigned long RecordCount() const = 0;
    virtual unsigned long ShownCount() const = 0;

    // ---- deleted-only filter and search -----------------------------------------------------
    // Whether the results page's show-deleted box applies (categories 5..13); the media pages
    // have no filter.
    virtual bool HasShowDeleteFile() const { return nCategory >= 5 && nCategory <= 13; }
    virtual bool GetShowDeleteFile() const = 0;
    // Shows only deleted records (or all again); a search in force runs again on the new base.
    virtual void SetShowDeleteFile(bool show) = 0;
    virtual void SearchKey(const QString& text) = 0;
    // The key in force, lower case; "" when none.
    virtual QString GetSearchKey() const = 0;

    // ---- selection --------------------------------------------------------------------------
    // From the results page: select every record / none. Nothing is reported back.
    virtual void AllSelect() = 0;
    virtual void ClearSelect() = 0;
    // Whether anything is selected.
    virtual bool isSelectData() const = 0;
    // The page's own select-all box: its state, and the person setting it (selects every shown
    // record or none, then reports ViewisAllSelect).
    virtual bool AllSelectButtonState() const = 0;
    virtual void AllSelectButtonEvent(bool on) = 0;

    // ---- saving -----------------------------------------------------------------------------
    // Main thread: the selection copied into a job for the save thread; empty when nothing is
    // selected.
    virtual SalvaneSaveJob SaveSelection() const = 0;
    // Saves the selection at once on the calling thread (for tests and tools).
    SalvaneSaveResult SalvaneAllSelect(const QString& folder) const;

    // ---- view -------------------------------------------------------------------------------
    // The page's widget, made once by the results page; it follows the page's signals.
    virtual QWidget* CreateView(QWidget* parent) = 0;

signals:
    // The status text, the box, the filter or the key changed.
    void LookChanged();

private:
    long nCategory;
    NSSalvaneDataUpdateDelegate* pDelegate = nullptr;
};
