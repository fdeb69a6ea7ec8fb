#pragma once
// The driver of a person's whole path through the running application: the main window as the
// program opens it, the local-backup page's folder chooser answered with a backup folder, every
// category ticked and the scan started, the scan waited for, then every page of the results list
// opened, looked at (a screenshot), its records counted (the show-deleted box shows the deleted
// ones), selected with the page's own select-all box, and everything saved through the results
// page's save button and its folder chooser. It calls only what the person's clicks call; what it
// reports is read from what the pages show.
//
//   JourneyOptions options;
//   options.Backup = "/path/to/backup/00008110-...";
//   options.OutDir = "/tmp/out";                      // saved/ and shots/ inside
//   Journey journey(options);
//   if (!journey.Run()) qWarning() << journey.Report().Errors;
//   journey.Save(otherFolder);                        // a further save of the same selection
//
// Main thread, under a QApplication. The settings are the shared ones (Configuration), the edition
// is switched by the driver. The device watch is off: the path is that of a local backup.

#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class AppDelegate;
class DeviceManage;
class NSSalvaneView;
class NSSalvaneViewWidget;
class QTemporaryDir;
class QWidget;
class ViewController;

struct JourneyOptions {
    QString Backup;            // the backup folder (the one holding the manifest)
    QString OutDir;            // OUTDIR: saved/ and shots/ are made inside
    int Edition = 0;           // 0 English, 1 simplified Chinese, 2 traditional Chinese
    bool DeletedOnly = false;  // pages with the show-deleted box: only the deleted records
    bool Shots = true;         // write OUTDIR/shots/<page>.png
    int TimeoutMs = 600000;    // the whole path; a step that waits longer fails
    QSize WindowSize{1040, 720};
};

// One category as the path saw it.
struct JourneyCategory {
    long Category = 0;
    QString Page;             // the page's file name ("sms", "wechat-chats", ...)
    unsigned long Shown = 0;  // records shown (the count on the list)
    long long Deleted = -1;   // of which deleted; -1 where the page has no show-deleted box
    long long Selected = -1;  // records selected; -1 where the page does not tell
    int FilesWritten = 0;     // by the last save
    int Failures = 0;         // of the last save
    QStringList Files;        // written by the last save, as paths below its folder
    QString Note;             // what the page says of the files the copy lacks; "" when nothing
};

struct JourneyReport {
    std::vector<JourneyCategory> Categories;  // in list order
    QStringList Errors;                       // every failure of the path; empty when it went through
    QStringList Messages;                     // the message boxes the results page and main window posted
    QString StatusNote;                       // what the status page says of a damaged manifest after the scan
    double ScanSeconds = 0;                   // start button to the scan thread's end
    double FillSeconds = 0;                   // the scan thread's end to every page showing its count
    double MainThreadBusySeconds = 0;         // processor time of the main thread from start to filled
    double SaveSeconds = 0;                   // the last save: folder chosen to its end
    long PeakMemoryKb = 0;                    // the process's peak resident memory
    long PeakAfterScanKb = 0;                 // the same once every page was filled (before pages are opened)

    bool ok() const { return Errors.isEmpty(); }
    // One line per category (records shown, of which deleted, selected, files written, failures),
    // then the times and what the pages say of the backup.
    QString Text() const;
};

// The file name of a category's page ("photos", "sms", "wechat-chats", ...).
QString JourneyPageName(long category);

class Journey {
public:
    explicit Journey(JourneyOptions options);
    ~Journey();

    // The whole path: Open, ChooseBackup, Scan, VisitPages, Save(OUTDIR/saved). False on any
    // failure (Report().Errors says which).
    bool Run();

    // ---- the steps --------------------------------------------------------------------------
    // The main window, in the edition, on the local-backup page.
    bool Open();
    // The folder chooser of the local-backup page answered with the backup; every category on;
    // the start button. Then the analysis page until the results page shows the scan.
    bool ChooseBackup();
    // Waits for the scan's end and for every chosen category's page to show its count.
    bool WaitForScan();
    // Every page of the list: opened, screenshot, counted, selected.
    bool VisitPages();
    // The save button and its folder chooser answered with folder (made when missing); waits for
    // the end of the save.
    bool Save(const QString& folder);
    // Back home and the application's end (the device manager's work ended).
    void Close();

    const JourneyReport& Report() const { return Result; }
    const JourneyOptions& Options() const { return Opt; }
    ViewController* MainView() const;
    NSSalvaneView* Results() const;
    NSSalvaneViewWidget* ResultsWidget() const;
    QWidget* Window() const;

private:
    bool Fail(const QString& error);
    // Runs the event loop until done() holds or the path's time is up.
    bool WaitFor(const std::function<bool()>& done, const QString& what, int maxMs = -1);
    // Answers the newest open folder chooser with folder.
    bool AnswerFolderChooser(const QString& folder);
    void Shot(const QString& name);
    // The text of the shown label of that object name in the window; "" when none is shown.
    QString VisibleLabelText(const QString& name) const;
    void Settle(int ms);
    int RemainingMs() const;

    JourneyOptions Opt;
    JourneyReport Result;
    std::unique_ptr<QTemporaryDir> Home;  // local backup list, device backup cache, work files
    std::unique_ptr<DeviceManage> Devices;
    std::unique_ptr<AppDelegate> App;
    long long StartedMs = 0;
    class Clock;
    std::unique_ptr<Clock> Watch;
    bool Closed = false;
};
