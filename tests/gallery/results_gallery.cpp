// The gallery's windows of the results page: during a scan, after it with the category list filled
// and a category's records on screen, the status page at the scan's end, and the save window, alone
// and over the main window on a 1280x800 screen.

#include "Gallery.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "NSLanguageText.h"
#include "NSSalvaneView.h"
#include "NSSalvaneViewWidget.h"
#include "PlaceholderPage.h"
#include "SalvaneCategory.h"
#include "WindowPlace.h"

namespace {

using namespace salvane;

// A scan controller whose scan is as the shot needs it.
struct ShownScan : ISalvaneScanControl {
    bool Thread = false;
    bool Wanted = false;
    ScanFileDelegate* Delegate = nullptr;
    void StartScan(const DeviceInfoPtr&, const CategorySelection&) override { Thread = Wanted = true; }
    void StopScan() override { Wanted = false; }
    void SetPauseScan(bool) override {}
    bool isScan() const override { return Thread; }
    bool isScanStop() const override { return Wanted; }
    void setScanFileDelegate(ScanFileDelegate* d) override { Delegate = d; }
    QString getBackUpPath() const override { return {}; }
};

// Owns the scan, the page's logic and its widget.
class ResultsWindow : public QWidget {
public:
    explicit ResultsWindow(NSSalvaneView::PageMaker maker = {}) : Logic(Scan, nullptr, std::move(maker))
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        Page = new NSSalvaneViewWidget(Logic, this);
        layout->addWidget(Page);
        resize(1100, 700);
    }
    ~ResultsWindow() override
    {
        if (Release) Release();
        Logic.WaitForSave();
    }

    // backupPath: the folder of a local backup; "" for a device.
    void Start(std::initializer_list<long> categories, const QString& backupPath = QString())
    {
        auto info = std::make_shared<DeviceInfo>();
        info->SaveDeviceInfo(QStringLiteral("Anna's iPhone"), QStringLiteral("0a1b2c3d"),
                             QStringLiteral("F17SQ0HJHG7F"), QStringLiteral("iPhone9,2"), DeviceHandle{},
                             QStringLiteral("10.3.1"));
        info->SetBackUpPath(backupPath);
        CategorySelection selection{};
        for (long c : categories) selection[size_t(c)] = true;
        Logic.StartScan(info, selection);
    }
    void Deliver(const std::function<void(ScanFileDelegate&)>& send)
    {
        send(*Scan.Delegate);
        Logic.UpdataSearchProgress();  // the page's timer takes it over
    }

    ShownScan Scan;
    NSSalvaneView Logic;
    NSSalvaneViewWidget* Page = nullptr;
    std::function<void()> Release;
};

QList<NSContactData> SomeContacts()
{
    const char* names[][3] = {
        {"Anna Berg", "+46 70 123 45 67", "anna@example.org"},
        {"王小明", "138 0013 8000", ""},
        {"Carlos Díaz", "+34 612 34 56 78", "carlos@example.com"},
        {"陳美玲", "0912 345 678", "meiling@example.tw"},
        {"Dr. Jonathan Alexander Whitfield-Smythe", "+44 20 7946 0958", "j.whitfield@example.co.uk"},
        {"Mum", "+1 415 555 0100", ""},
    };
    QList<NSContactData> list;
    int i = 0;
    for (const auto& n : names) {
        NSContactData c;
        c.Name = QString::fromUtf8(n[0]);
        c.Phone = QString::fromUtf8(n[1]);
        c.Email = QString::fromUtf8(n[2]);
        c.bDelete = (i++ % 3) == 1;
        list.append(c);
    }
    return list;
}

QList<NSCallLogData> SomeCalls(int n)
{
    QList<NSCallLogData> list;
    for (int i = 0; i < n; ++i) {
        NSCallLogData c;
        c.Phone = QStringLiteral("+86 138 0013 %1").arg(8000 + i);
        c.lDataTime = 1462107845 + i * 3600;
        c.bDelete = i % 4 == 0;
        list.append(c);
    }
    return list;
}

QList<NSDeletedFile> SomeFiles(int n, const char* suffix)
{
    QList<NSDeletedFile> list;
    for (int i = 0; i < n; ++i) {
        NSDeletedFile f;
        f.FileName = QStringLiteral("IMG_%1.%2").arg(1000 + i).arg(QLatin1String(suffix));
        list.append(f);
    }
    return list;
}

const std::initializer_list<long> kChosen = {kSMS,   kCallLog, kContact, kMemo,  kCalendar,
                                             kPhoto, kVideo,   kMusic,   kWXChat};

const GalleryRegistration kScanning("results-scanning", [](const GalleryContext&) {
    auto window = std::make_unique<ResultsWindow>();
    window->Start(kChosen);
    window->Deliver([](ScanFileDelegate& d) {
        d.Deliver<salvane::kPhoto>(SomeFiles(48, "JPG"));
        d.Deliver<salvane::kVideo>(SomeFiles(3, "MOV"));
        d.Deliver<salvane::kMusic>({});
        d.Scanning(46, 100, NSLanguageText::TitleText("PROGRESSTXT_SMS"));
    });
    window->Logic.UpdataSearchProgress();
    return GalleryShot(std::move(window));
});

const GalleryRegistration kAfterScan("results-after-scan", [](const GalleryContext&) {
    auto window = std::make_unique<ResultsWindow>();
    window->Start(kChosen);
    window->Deliver([](ScanFileDelegate& d) {
        d.Deliver<salvane::kPhoto>(SomeFiles(25000, "JPG"));
        d.Deliver<salvane::kVideo>(SomeFiles(3, "MOV"));
        d.Deliver<salvane::kMusic>({});
        d.Deliver<salvane::kContact>(SomeContacts());
        d.Deliver<salvane::kCallLog>(SomeCalls(12));
        d.Deliver<salvane::kMemo>({});
        d.Deliver<salvane::kCalendar>({});
        d.Deliver<salvane::kSMS>({});
        d.Deliver<salvane::kWXChat>({});
        d.Scanning(100, 100, NSLanguageText::TitleText("ScanComplete"));
    });
    window->Scan.Thread = false;
    window->Deliver([](ScanFileDelegate& d) { d.ScanEnd(); });
    window->Logic.UpdataSearchProgress();
    window->Logic.SwitchThumbnailPreviewView(kContact);
    window->Logic.AllSelectEvent(kContact);
    return GalleryShot(std::move(window));
});

// The status page at the end of a scan of SMS, contacts and photos; damaged: of a backup whose
// manifest is damaged.
std::unique_ptr<ResultsWindow> StatusAtTheEnd(bool damaged)
{
    auto window = std::make_unique<ResultsWindow>();
    window->Start({kSMS, kContact, kPhoto}, damaged ? QStringLiteral("/home/anna/Backups") : QString());
    window->Deliver([damaged](ScanFileDelegate& d) {
        if (damaged) d.ManifestDamaged(QStringLiteral("Manifest.mbdb"), 1843);
        d.Deliver<salvane::kContact>(SomeContacts());
        d.Deliver<salvane::kSMS>({});
        d.Deliver<salvane::kPhoto>(SomeFiles(7, "PNG"));
        d.Scanning(100, 100, NSLanguageText::TitleText("ScanComplete"));
    });
    window->Scan.Thread = false;
    window->Deliver([](ScanFileDelegate& d) { d.ScanEnd(); });
    window->Logic.UpdataSearchProgress();
    return window;
}

const GalleryRegistration kStatusEnded("results-status-page",
                                       [](const GalleryContext&) { return GalleryShot(StatusAtTheEnd(false)); });

const GalleryRegistration kStatusDamaged("results-status-page-damaged-manifest",
                                         [](const GalleryContext&) { return GalleryShot(StatusAtTheEnd(true)); });

// The status page while a local backup is scanned: no word about a device.
const GalleryRegistration kStatusLocal("results-status-page-local-backup", [](const GalleryContext&) {
    auto window = std::make_unique<ResultsWindow>();
    window->Start({kSMS, kContact}, QStringLiteral("/home/anna/Backups"));
    window->Deliver([](ScanFileDelegate& d) { d.Scanning(42, 100, NSLanguageText::TitleText("PROGRESSTXT_SMS")); });
    return GalleryShot(std::move(window));
});

// Where the save thread stops: it tells when it got there (Reached) and waits until let go (Go).
struct SaveHold {
    std::promise<void> Arrived;
    std::shared_future<void> Reached = Arrived.get_future().share();
    std::once_flag ArrivedOnce;
    std::promise<void> Release;
    std::shared_future<void> Go = Release.get_future().share();
};

// A page whose save waits until it is let go, so that the save window shows a save under way.
class WaitingPage : public PlaceholderPage {
public:
    WaitingPage(long category, std::shared_ptr<SaveHold> hold) : PlaceholderPage(category), Hold(std::move(hold)) {}
    SalvaneSaveJob SaveSelection() const override
    {
        SalvaneSaveJob job = PlaceholderPage::SaveSelection();
        if (!job) return job;
        return [job, hold = Hold](const QString& folder) {
            std::call_once(hold->ArrivedOnce, [&] { hold->Arrived.set_value(); });
            hold->Go.wait();
            return job(folder);
        };
    }

private:
    std::shared_ptr<SaveHold> Hold;
};

// The results page with a save under way, its save window up to date.
std::unique_ptr<ResultsWindow> SavingWindow()
{
    auto hold = std::make_shared<SaveHold>();
    auto window = std::make_unique<ResultsWindow>(
        [hold](long c) -> std::unique_ptr<NSSalvaneCategoryPage> { return std::make_unique<WaitingPage>(c, hold); });
    auto folder = std::make_shared<QTemporaryDir>();
    window->Release = [hold, folder] { hold->Release.set_value(); };
    window->Start({kSMS, kContact, kCallLog});
    window->Deliver([](ScanFileDelegate& d) {
        d.Deliver<salvane::kContact>(SomeContacts());
        d.Deliver<salvane::kCallLog>(SomeCalls(12));
    });
    window->Logic.AllSelectEvent(kHeadCommon);
    window->Logic.SaveRecoveryFile(folder->path());
    // The first category's save has begun and waits: from here on the window's state is fixed.
    hold->Reached.wait_for(std::chrono::seconds(10));
    window->Page->SaveFileInfoWindow()->Follow();
    return window;
}

const GalleryRegistration kSaveWindow("results-save-window", [](const GalleryContext&) {
    auto window = SavingWindow();
    SalvaneSaveWindow* save = window->Page->SaveFileInfoWindow();
    return GalleryShot(std::move(window), save);
});

// A whole screen as a person sees it: the desktop, a panel along its foot, and windows drawn where
// they opened, each in a plain frame of the size the placement leaves room for.
class ScreenPicture : public QWidget {
public:
    ScreenPicture(QSize screen, int panel, std::unique_ptr<QWidget> kept) : Panel(panel), Kept(std::move(kept))
    {
        setFixedSize(screen);
    }
    QRect Available() const { return QRect(0, 0, width(), height() - Panel); }
    void AddWindow(const QString& title, const QPixmap& content, const QRect& frame)
    {
        Windows.push_back({title, content, frame});
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(58, 86, 112));
        p.fillRect(QRect(0, height() - Panel, width(), Panel), QColor(32, 32, 36));
        const QMargins m = AssumedWindowFrame();
        for (const Shown& w : Windows) {
            p.fillRect(w.Frame, QColor(214, 216, 220));
            p.setPen(QColor(40, 40, 40));
            p.drawText(QRect(w.Frame.left() + 12, w.Frame.top(), w.Frame.width() - 24, m.top()), Qt::AlignVCenter,
                       w.Title);
            p.drawPixmap(w.Frame.topLeft() + QPoint(m.left(), m.top()), w.Content);
        }
    }

private:
    struct Shown {
        QString Title;
        QPixmap Content;
        QRect Frame;
    };
    int Panel;
    std::unique_ptr<QWidget> Kept;
    std::vector<Shown> Windows;
};

// The smallest screen the application is made for, 1280x800 with a panel: the main window as it
// opens, and the save window over it, both placed as the application places them.
const GalleryRegistration kSaveOnSmallScreen("results-save-window-on-1280x800-screen", [](const GalleryContext&) {
    auto window = SavingWindow();
    ResultsWindow* main = window.get();
    SalvaneSaveWindow* save = main->Page->SaveFileInfoWindow();
    auto screen = std::make_unique<ScreenPicture>(QSize(1280, 800), 30, std::move(window));
    const QRect available = screen->Available();
    const QMargins m = AssumedWindowFrame();

    main->resize(1040, 720);  // the main window's size as it opens
    main->show();
    GalleryProcessEvents();
    const QRect mainFrame = OpeningFrame(main->size().grownBy(m), QRect(), available);
    screen->AddWindow(NSLanguageText::UiText("AppName"), main->grab(), mainFrame);

    save->adjustSize();
    const QRect saveFrame = OpeningFrame(save->size().grownBy(m), mainFrame, available);
    screen->AddWindow(save->windowTitle(), save->grab(), saveFrame);
    return GalleryShot(std::move(screen));
});

}  // namespace
