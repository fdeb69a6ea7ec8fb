// The results page with many records: the hand-over of one category's delivery from a scan thread,
// a record page's filter, search and selection, and saving the selection as CSV.
//
//   results_bench [records=200000]
//
// The records are calls (30 % deleted) on a page built on the shared record-page base, as every
// flat-list page is; the saved file is written into a temporary folder and removed.

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "BenchRun.h"
#include "BenchScanControl.h"
#include "CsvFile.h"
#include "NSLanguageText.h"
#include "NSSalvaneView.h"
#include "SalvaneRecordPage.h"
#include "SalvaneRecordTexts.h"
#include "TimeText.h"

using bench::Seconds;

namespace {

// Supplies what the shared page base leaves to a category: the texts a search looks at and the job
// that writes the selected calls. Main drives it through the base's filter, search and selection
// calls.
class CallsPage : public SalvaneRecordPage<NSCallLogData> {
public:
    explicit CallsPage(long category) : SalvaneRecordPage(category) {}
    // No widget is made, since the benchmark runs under a QCoreApplication, without a GUI.
    QWidget* CreateView(QWidget*) override { return nullptr; }

protected:
    QStringList SearchTexts(const NSCallLogData& c) const override { return {c.Name, c.Phone}; }
    SalvaneSaveJob SaveRecords(QList<NSCallLogData> selected) const override
    {
        // The job owns the selected records through the moved capture, so it can run later without
        // going back to the page.
        return [selected = std::move(selected)](const QString& folder) {
            SaveTarget target(folder);
            CsvFile csv(target, target.Root(), NSLanguageText::SavePCData("CallLog"),
                        NSLanguageText::SavePCData("CallLogDataStruct"));
            for (const NSCallLogData& c : selected) {
                csv.WriteRow({c.Name, c.Phone, CsvTime(c.lDataTime), QString::number(c.lDuration),
                              NSLanguageText::SavePCData(CallKindKey(c.nType)), CsvDeleteMark(c.bDelete)});
            }
            // Closed before the result is taken, so the result is read only once the file is
            // finished.
            csv.Close();
            return target.TakeResult();
        };
    }
};

}  // namespace

int main(int argc, char** argv)
{
    const long n = argc > 1 ? std::atol(argv[1]) : 200000;
    QCoreApplication app(argc, argv);
    NSLanguageText::shareInstance()->LoadLanguageTextData(0);

    QList<NSCallLogData> calls;
    calls.reserve(n);
    for (long i = 0; i < n; ++i) {
        NSCallLogData c;
        // The first three of every ten records are deleted: 60000 of the default 200000.
        c.bDelete = i % 10 < 3;
        c.nType = int(i % 2);
        c.lDataTime = 1462107845 + i * 60;
        c.lDuration = i % 600;
        c.Name = QStringLiteral("Name %1 李").arg(i);
        c.Phone = QStringLiteral("+86 138 %1").arg(10000000 + i);
        calls.append(c);
    }
    std::printf("records: %ld, peak memory after building them: %ld MiB\n", n, bench::PeakMemoryKiB() / 1024);

    bench::NoScan control;
    NSSalvaneView view(control, nullptr, [](long c) { return std::make_unique<CallsPage>(c); });
    view.StartScan(std::make_shared<DeviceInfo>(), CategorySelection{});
    auto t = std::chrono::steady_clock::now();
    // The lambda uses main's control and calls by reference; the join below keeps both valid until
    // the delivery returns.
    std::thread scan([&] { control.Delegate->Deliver<salvane::kCallLog>(calls); });
    scan.join();
    // No event loop runs here, so events posted to the main thread are dispatched by hand, within
    // the measured time.
    QCoreApplication::sendPostedEvents();
    std::printf("hand-over and load of the page: %.3f s\n", Seconds(t));
    calls.clear();

    // The unchecked cast relies on the factory above, which builds a CallsPage for whatever
    // category it is asked for.
    auto* page = static_cast<CallsPage*>(view.Page(6));
    t = std::chrono::steady_clock::now();
    page->SetShowDeleteFile(true);
    // Counted while the filter is on; the time printed below covers both switches.
    const unsigned long deleted = page->ShownCount();
    page->SetShowDeleteFile(false);
    std::printf("deleted-only filter on and off: %.3f s (%lu deleted)\n", Seconds(t), deleted);

    t = std::chrono::steady_clock::now();
    // The names are built as "Name ...", so upper case matches only if case is ignored. With
    // 200000 records that gives 1999, 19990 to 19999 and 199900 to 199999: 111 matches.
    page->SearchKey(QStringLiteral("NAME 1999"));
    const unsigned long hits = page->ShownCount();
    std::printf("search, %lu matches: %.3f s\n", hits, Seconds(t));
    t = std::chrono::steady_clock::now();
    // No name or phone built above contains this text, so this is the search without matches.
    page->SearchKey(QStringLiteral("恢复"));
    std::printf("search, %lu matches: %.3f s\n", page->ShownCount(), Seconds(t));
    page->SearchKey(QString());

    t = std::chrono::steady_clock::now();
    page->AllSelect();
    // Only prepares the job; the CSV is written when the job is called below, and timed apart.
    const SalvaneSaveJob job = page->SaveSelection();
    std::printf("select all and copy the selection: %.3f s\n", Seconds(t));

    QTemporaryDir dir;
    t = std::chrono::steady_clock::now();
    const SalvaneSaveResult result = job(dir.path());
    const double seconds = Seconds(t);
    // Only the first written file is measured; with none written the size is 0.
    const qint64 bytes = result.FilesWritten.isEmpty() ? 0 : QFileInfo(result.FilesWritten[0]).size();
    // The rate divides all n records by the time, so it holds only when the whole list was
    // selected.
    std::printf("CSV of the selection: %.3f s, %.1f MiB, %.0f rows/s, %s\n", seconds, bytes / 1048576.0,
                seconds > 0 ? n / seconds : 0.0, result.ok() ? "ok" : "FAILED");

    t = std::chrono::steady_clock::now();
    view.BackHome();
    std::printf("back home (every page cleared): %.3f s\n", Seconds(t));
    std::printf("peak memory: %ld MiB\n", bench::PeakMemoryKiB() / 1024);
    // The exit code reflects the saving alone; the counts printed above are not checked.
    return result.ok() ? 0 : 1;
}
