#include "SalvaneRecordPage.h"

#include <algorithm>

#include "app/NSLanguageText.h"

template <class Change>
void SalvaneListPage::ResetShown(Change change)
{
    emit ShownListAboutToReset();
    change();
    emit ShownListReset();
    HideShowInfo();
}

void SalvaneListPage::HideShowInfo()
{
    if (nShowInfo < 0) return;
    nShowInfo = -1;
    emit ShowInfoChanged();
}

void SalvaneListPage::SelectShowInfo(qsizetype row)
{
    const qsizetype record = ShownRecord(row);
    if (record == nShowInfo) return;
    nShowInfo = record;
    emit ShowInfoChanged();
}

void SalvaneListPage::StartUpdateUI()
{
    AllSelectNum = 0;
    SelectNone();
    Key.clear();
    ePhase = Phase::Loading;
    SetBox(false);
    emit LookChanged();
}

void SalvaneListPage::AddSalvaneFile(const SalvaneDelivery& delivery)
{
    ResetShown([&] {
        const qsizetype n = TakeRecords(delivery);
        nRecords = n;
        DeletedList.clear();
        for (qsizetype i = 0; i < n; ++i) {
            if (RecordDeleted(i)) DeletedList.push_back(i);
        }
        Selected.assign(static_cast<size_t>(n), 0);
        SelectionOrder.clear();
        nSelected = 0;
        bShowDelete = false;
        bSearch = false;
        SearchList.clear();
        Key.clear();
        ePhase = Phase::Loaded;
    });
    bBox = false;
    AllSelectNum = 0;
    emit LookChanged();
    if (NSSalvaneDataUpdateDelegate* d = delegate()) {
        AllSelectNum = static_cast<unsigned long>(nRecords);
        d->UpdateSalvaneFileNum(Category(), AllSelectNum);
    }
}

void SalvaneListPage::ClearData()
{
    ResetShown([&] {
        DropRecords();
        nRecords = 0;
        DeletedList.clear();
        SearchList.clear();
        Selected.clear();
        SelectionOrder.clear();
        nSelected = 0;
        bSearch = false;
        bShowDelete = false;
        Key.clear();
    });
    SetBox(false);
    emit LookChanged();
}

QString SalvaneListPage::StatusText() const
{
    switch (ePhase) {
    case Phase::Idle: return QString();
    case Phase::Loading: return NSLanguageText::TitleText("ScanLoading");
    case Phase::Loaded: return nRecords > 0 ? QString() : NSLanguageText::TitleText("ScanNotData");
    }
    return QString();
}

unsigned long SalvaneListPage::ShownCount() const
{
    if (bSearch) return static_cast<unsigned long>(SearchList.size());
    if (bShowDelete) return static_cast<unsigned long>(DeletedList.size());
    return static_cast<unsigned long>(nRecords);
}

qsizetype SalvaneListPage::ShownRecord(qsizetype row) const
{
    if (row < 0) return -1;
    if (bSearch) return row < qsizetype(SearchList.size()) ? SearchList[size_t(row)] : -1;
    if (bShowDelete) return row < qsizetype(DeletedList.size()) ? DeletedList[size_t(row)] : -1;
    return row < nRecords ? row : -1;
}

bool SalvaneListPage::IsSelected(qsizetype record) const
{
    return record >= 0 && record < qsizetype(Selected.size()) && Selected[size_t(record)];
}

bool SalvaneListPage::IsRecordDeleted(qsizetype record) const
{
    return record >= 0 && record < nRecords && RecordDeleted(record);
}

void SalvaneListPage::SetShowDeleteFile(bool show)
{
    ResetShown([&] { bShowDelete = show; });
    UpdateBox();
    if (bSearch) RunSearch();
    emit LookChanged();
}

void SalvaneListPage::SearchKey(const QString& text)
{
    Key = text.toLower();
    if (Key.isEmpty()) {
        if (bSearch) {
            ResetShown([&] {
                bSearch = false;
                SearchList.clear();
            });
            UpdateBox();
        }
        emit LookChanged();
        return;
    }
    RunSearch();
    emit LookChanged();
}

void SalvaneListPage::RunSearch()
{
    ResetShown([&] {
        SearchList.clear();
        bSearch = true;
        auto test = [&](qsizetype i) {
            if (RecordMatches(i, Key)) SearchList.push_back(i);
        };
        if (bShowDelete) {
            for (qsizetype i : DeletedList) test(i);
        } else {
            for (qsizetype i = 0; i < nRecords; ++i) test(i);
        }
    });
    UpdateBox();
}

void SalvaneListPage::SetBox(bool on)
{
    if (bBox == on) return;
    bBox = on;
    emit LookChanged();
}

void SalvaneListPage::UpdateBox()
{
    if (nSelected == 0) {
        SetBox(false);
        return;
    }
    const qsizetype shown = qsizetype(ShownCount());
    for (qsizetype row = 0; row < shown; ++row) {
        if (!IsSelected(ShownRecord(row))) {
            SetBox(false);
            return;
        }
    }
    SetBox(true);
}

void SalvaneListPage::ReportSelection()
{
    if (NSSalvaneDataUpdateDelegate* d = delegate()) {
        d->ViewisAllSelect(Category(), AllSelectNum == static_cast<unsigned long>(nSelected));
    }
}

void SalvaneListPage::SelectNone()
{
    std::fill(Selected.begin(), Selected.end(), 0);
    SelectionOrder.clear();
    nSelected = 0;
    if (ShownCount() > 0) emit SelectionChanged(0, qsizetype(ShownCount()) - 1);
}

void SalvaneListPage::SelectRecords(bool shownOnly)
{
    std::fill(Selected.begin(), Selected.end(), 0);
    SelectionOrder.clear();
    if (shownOnly) {
        const qsizetype shown = qsizetype(ShownCount());
        SelectionOrder.reserve(size_t(shown));
        for (qsizetype row = 0; row < shown; ++row) {
            const qsizetype record = ShownRecord(row);
            Selected[size_t(record)] = 1;
            SelectionOrder.push_back(record);
        }
    } else {
        std::fill(Selected.begin(), Selected.end(), 1);
        SelectionOrder.resize(size_t(nRecords));
        for (qsizetype i = 0; i < nRecords; ++i) SelectionOrder[size_t(i)] = i;
    }
    nSelected = qsizetype(SelectionOrder.size());
    if (ShownCount() > 0) emit SelectionChanged(0, qsizetype(ShownCount()) - 1);
}

void SalvaneListPage::AppendShownToSelection()
{
    const qsizetype shown = qsizetype(ShownCount());
    std::vector<char> isShown(Selected.size(), 0);
    for (qsizetype row = 0; row < shown; ++row) isShown[size_t(ShownRecord(row))] = 1;
    std::vector<qsizetype> order;
    order.reserve(SelectionOrder.size() + size_t(shown));
    for (qsizetype record : SelectionOrder) {
        if (!isShown[size_t(record)]) order.push_back(record);
    }
    for (qsizetype row = 0; row < shown; ++row) {
        const qsizetype record = ShownRecord(row);
        Selected[size_t(record)] = 1;
        order.push_back(record);
    }
    SelectionOrder = std::move(order);
    nSelected = qsizetype(SelectionOrder.size());
    if (shown > 0) emit SelectionChanged(0, shown - 1);
}

void SalvaneListPage::AllSelect()
{
    SelectRecords(AllSelectTakesShownList());
    SetBox(true);
}

void SalvaneListPage::ClearSelect()
{
    SelectNone();
    SetBox(false);
}

void SalvaneListPage::AllSelectButtonEvent(bool on)
{
    if (!on) {
        SelectNone();
    } else if (BoxKeepsHiddenSelection()) {
        AppendShownToSelection();
    } else {
        SelectRecords(true);
    }
    SetBox(on);
    ReportSelection();
}

void SalvaneListPage::SetShownSelected(qsizetype row, bool on)
{
    const qsizetype record = ShownRecord(row);
    if (record < 0) return;
    char& slot = Selected[size_t(record)];
    if (bool(slot) != on) {
        slot = on ? 1 : 0;
        if (on) {
            SelectionOrder.push_back(record);
        } else {
            SelectionOrder.erase(std::find(SelectionOrder.begin(), SelectionOrder.end(), record));
        }
        nSelected = qsizetype(SelectionOrder.size());
        emit SelectionChanged(row, row);
    }
    if (on) {
        UpdateBox();
    } else {
        SetBox(false);
    }
    ReportSelection();
}

SalvaneSaveJob SalvaneListPage::SaveSelection() const
{
    if (nSelected == 0) return {};
    return SaveJob(SelectionOrder);
}
