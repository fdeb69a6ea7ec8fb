#pragma once
// The category page contract (NSSalvaneCategoryPage.h) implemented once for pages that hold one
// flat list of records: loading, counting, the shown list, the deleted-only filter, the search, the
// selection with its box and reports, and the copy of the selection for saving.
//
// SalvaneListPage does the work on record indexes (0 .. RecordCount-1 of the last delivery);
// SalvaneRecordPage<Record> keeps the records and asks the page class only for what differs:
//
//   class NSSalvaneSomeView : public SalvaneRecordPage<NSSomeData> {
//   public:
//       NSSalvaneSomeView() : SalvaneRecordPage(salvane::kSome) {}
//       QWidget* CreateView(QWidget* parent) override;
//   protected:
//       QStringList SearchTexts(const NSSomeData& r) const override { return {r.Title, r.Address}; }
//       SalvaneSaveJob SaveRecords(QList<NSSomeData> selected) const override {
//           return [selected](const QString& folder) { ... CsvFile ... };  // never captures `this`
//       }
//   };
//
// Records are told apart by their index in the delivery (records are values), never by their
// texts: two records with one title are two records. The selection is a set of records kept in the
// order they entered it (ticked one by one, or all at once in list order), and it is saved in that
// order; a record is in it at most once, so "every record selected" compares sets, not counts.
// Models follow the page through its signals (SalvaneRecordModel.h): ShownListAboutToReset /
// ShownListReset around every change of the shown list (a delivery, ClearData, the filter, a
// search), SelectionChanged for ticks.
//
// Pages with a details pane show the record of the row last clicked (SelectShowInfo); any change
// of the shown list hides it again.

#include <QList>
#include <QStringList>

#include <type_traits>
#include <variant>
#include <vector>

#include "NSSalvaneCategoryPage.h"

class SalvaneListPage : public NSSalvaneCategoryPage {
    Q_OBJECT

public:
    using NSSalvaneCategoryPage::NSSalvaneCategoryPage;

    // ---- the contract -----------------------------------------------------------------------
    void StartUpdateUI() override;
    void AddSalvaneFile(const SalvaneDelivery& delivery) override;
    void ClearData() override;
    QString StatusText() const override;
    unsigned long RecordCount() const override { return static_cast<unsigned long>(nRecords); }
    unsigned long ShownCount() const override;
    bool GetShowDeleteFile() const override { return bShowDelete; }
    void SetShowDeleteFile(bool show) override;
    void SearchKey(const QString& text) override;
    QString GetSearchKey() const override { return Key; }
    void AllSelect() override;
    void ClearSelect() override;
    bool isSelectData() const override { return nSelected > 0; }
    bool AllSelectButtonState() const override { return bBox; }
    void AllSelectButtonEvent(bool on) override;
    SalvaneSaveJob SaveSelection() const override;

    // ---- for models and cells ---------------------------------------------------------------
    // The record index of a shown row; -1 outside the shown list.
    qsizetype ShownRecord(qsizetype row) const;
    bool IsSelected(qsizetype record) const;
    bool IsShownSelected(qsizetype row) const { return IsSelected(ShownRecord(row)); }
    qsizetype SelectedCount() const { return nSelected; }
    // The selected records in the order they entered the selection (the order they are saved in).
    const std::vector<qsizetype>& SelectedRecords() const { return SelectionOrder; }
    // The person ticked or unticked the row's box: the selection changes and is reported.
    virtual void SetShownSelected(qsizetype row, bool on);
    // Whether a record was read from deleted data (drawn in red).
    bool IsRecordDeleted(qsizetype record) const;
    // Whether a search is in force.
    bool IsSearching() const { return bSearch; }

    // ---- the details pane -------------------------------------------------------------------
    // The person clicked a shown row (-1 or a row outside the shown list: none).
    void SelectShowInfo(qsizetype row);
    // The record shown in the details pane; -1 when the pane is hidden.
    qsizetype ShowInfoRecord() const { return nShowInfo; }

signals:
    void ShownListAboutToReset();
    void ShownListReset();
    // Shown rows whose selection changed (first..last, inclusive).
    void SelectionChanged(qsizetype firstRow, qsizetype lastRow);
    // The record of the details pane changed.
    void ShowInfoChanged();

protected:
    // ---- what a page class gives ------------------------------------------------------------
    // Stores the page's records from a delivery (replacing what it held); returns their number.
    virtual qsizetype TakeRecords(const SalvaneDelivery& delivery) = 0;
    // Drops every record.
    virtual void DropRecords() = 0;
    virtual bool RecordDeleted(qsizetype record) const = 0;
    // Whether the record matches a search key (already lower case, not empty).
    virtual bool RecordMatches(qsizetype record, const QString& lowerKey) const = 0;
    // The job that saves the selected records (indexes in record order); see SalvaneSaveJob.
    virtual SalvaneSaveJob SaveJob(const std::vector<qsizetype>& selected) const = 0;
    // Whether AllSelect from the results page takes the shown list instead of every record.
    virtual bool AllSelectTakesShownList() const { return false; }
    // Whether the page's own box, turned on, keeps selected records that the filter or a search
    // hides (each shown record then joins the selection once, at its end); turned off it always
    // empties the whole selection.
    virtual bool BoxKeepsHiddenSelection() const { return false; }

private:
    enum class Phase { Idle, Loading, Loaded };

    template <class Change>
    void ResetShown(Change change);
    void SetBox(bool on);
    void UpdateBox();  // the box from the selection and the shown list
    void ReportSelection();
    void SelectNone();
    void SelectRecords(bool shownOnly);
    void AppendShownToSelection();
    void RunSearch();
    void HideShowInfo();

    Phase ePhase = Phase::Idle;
    qsizetype nRecords = 0;
    std::vector<qsizetype> DeletedList;     // indexes of deleted records, in order
    std::vector<qsizetype> SearchList;      // indexes of matches, in base order
    std::vector<char> Selected;             // per record
    std::vector<qsizetype> SelectionOrder;  // the selected records, in the order they entered
    qsizetype nSelected = 0;
    qsizetype nShowInfo = -1;        // the record of the details pane
    unsigned long AllSelectNum = 0;  // records of the last load
    bool bShowDelete = false;
    bool bSearch = false;
    bool bBox = false;
    QString Key;
};

namespace salvane_detail {
template <class T, class Variant>
struct IsAlternative;
template <class T, class... Ts>
struct IsAlternative<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {
};
}  // namespace salvane_detail

template <class Record>
class SalvaneRecordPage : public SalvaneListPage {
public:
    using SalvaneListPage::SalvaneListPage;

    const QList<Record>& Records() const { return RecordList; }
    // The record of a shown row (the row must be shown).
    const Record& ShownRecordAt(qsizetype row) const { return RecordList.at(ShownRecord(row)); }

protected:
    // The page's records in a delivery; by default its QList<Record> alternative.
    virtual QList<Record> RecordsOf(const SalvaneDelivery& delivery) const
    {
        if constexpr (salvane_detail::IsAlternative<QList<Record>, SalvaneDelivery>::value) {
            if (const auto* list = std::get_if<QList<Record>>(&delivery)) return *list;
        }
        return {};
    }
    // Whether a record was read from deleted data; by default its bDelete.
    virtual bool IsDeleted(const Record& record) const { return record.bDelete; }
    // The texts the search looks in.
    virtual QStringList SearchTexts(const Record& record) const = 0;
    // The save job over copies of the selected records; it must not capture the page.
    virtual SalvaneSaveJob SaveRecords(QList<Record> selected) const = 0;

    qsizetype TakeRecords(const SalvaneDelivery& delivery) override
    {
        RecordList = RecordsOf(delivery);
        return RecordList.size();
    }
    void DropRecords() override { RecordList = {}; }
    bool RecordDeleted(qsizetype record) const override { return IsDeleted(RecordList.at(record)); }
    bool RecordMatches(qsizetype record, const QString& lowerKey) const override
    {
        for (const QString& text : SearchTexts(RecordList.at(record))) {
            if (!text.isEmpty() && text.contains(lowerKey, Qt::CaseInsensitive)) return true;
        }
        return false;
    }
    SalvaneSaveJob SaveJob(const std::vector<qsizetype>& selected) const override
    {
        QList<Record> copies;
        copies.reserve(static_cast<qsizetype>(selected.size()));
        for (qsizetype i : selected) copies.append(RecordList.at(i));
        return SaveRecords(std::move(copies));
    }

private:
    QList<Record> RecordList;
};
