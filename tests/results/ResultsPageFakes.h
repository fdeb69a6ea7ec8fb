#pragma once
// Fakes for the results page tests: a scan controller whose flags the test sets, and a category
// page whose selection and save the test decides.

#include <QCoreApplication>
#include <QWidget>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "CsvFile.h"
#include "NSSalvaneView.h"

// The scan controller: StartScan sets both flags as DeviceManage does; the test ends the thread.
struct FakeScanControl : ISalvaneScanControl {
    std::atomic<bool> Thread{false};  // isScan
    std::atomic<bool> Wanted{false};  // isScanStop
    int Starts = 0;
    int Stops = 0;
    std::vector<bool> Pauses;
    CategorySelection LastSelection{};
    ScanFileDelegate* Delegate = nullptr;
    QString BackUp;

    void StartScan(const DeviceInfoPtr&, const CategorySelection& selection) override
    {
        ++Starts;
        LastSelection = selection;
        Thread = true;
        Wanted = true;
    }
    void StopScan() override
    {
        ++Stops;
        Wanted = false;
    }
    void SetPauseScan(bool run) override { Pauses.push_back(run); }
    // The scan thread ends as DeviceManage's does: the flag, then the end report.
    void EndThread()
    {
        Thread = false;
        if (Delegate) std::thread([this] { Delegate->ScanEnd(); }).join();
    }
    bool isScan() const override { return Thread; }
    bool isScanStop() const override { return Wanted; }
    void setScanFileDelegate(ScanFileDelegate* d) override { Delegate = d; }
    QString getBackUpPath() const override { return BackUp; }
};

// Counts the page's back-home reports.
struct RecordingHome : NSSalvaneViewDelegate {
    int Calls = 0;
    void BackHomeEvent() override { ++Calls; }
};

// A page whose selection is a flag and whose save runs Writer (by default one CSV file named
// after the category number, in the chosen folder).
class FakePage : public NSSalvaneCategoryPage {
public:
    using NSSalvaneCategoryPage::NSSalvaneCategoryPage;

    bool Selected = false;
    int AllSelects = 0;
    int ClearSelects = 0;
    int Deliveries = 0;
    qint64 Missing = -1;  // the last SetMissingFiles; -1: none
    SalvaneSaveJob Writer;

    static SalvaneSaveResult WriteOneFile(long category, const QString& folder)
    {
        SaveTarget target(folder);
        CsvFile csv(target, target.Root(), QString::number(category), QStringLiteral("h"));
        csv.WriteRow({QStringLiteral("row")});
        csv.Close();
        return target.TakeResult();
    }

    void StartUpdateUI() override {}
    void AddSalvaneFile(const SalvaneDelivery&) override { ++Deliveries; }
    void SetMissingFiles(qint64 count) override { Missing = count; }
    void ClearData() override { Selected = false; }
    QString StatusText() const override { return {}; }
    unsigned long RecordCount() const override { return 0; }
    unsigned long ShownCount() const override { return 0; }
    bool GetShowDeleteFile() const override { return false; }
    void SetShowDeleteFile(bool) override {}
    void SearchKey(const QString&) override {}
    QString GetSearchKey() const override { return {}; }
    void AllSelect() override
    {
        Selected = true;
        ++AllSelects;
    }
    void ClearSelect() override
    {
        Selected = false;
        ++ClearSelects;
    }
    bool isSelectData() const override { return Selected; }
    bool AllSelectButtonState() const override { return Selected; }
    void AllSelectButtonEvent(bool on) override { Selected = on; }
    SalvaneSaveJob SaveSelection() const override
    {
        if (!Selected) return {};
        if (Writer) return Writer;
        const long c = Category();
        return [c](const QString& folder) { return WriteOneFile(c, folder); };
    }
    QWidget* CreateView(QWidget* parent) override { return new QWidget(parent); }
};

// A selection of categories by number.
inline CategorySelection SelectionOf(std::initializer_list<long> categories)
{
    CategorySelection s{};
    for (long c : categories) s[size_t(c)] = true;
    return s;
}
