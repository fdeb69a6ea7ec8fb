#pragma once
// The backup progress page without widgets: it starts a device backup or the analysis of a local
// backup, turns the end of a device backup into the start of its analysis, paces a simulated
// progress value on a 1 s timer that decides when the outcome is reported, and steps the frames of
// the page's animation every 0.2 s.
//
// Pacing (BackUpPacing), with v the value 0..100:
//   while the work runs   v grows by 1 every 2 ticks up to 51, every 5 up to 81, every 10 up to
//                         99, and holds at 99 until the work ends (no time-out);
//   once it has ended     each tick adds max(1, (100 - v0) / 3), v0 the value at the first
//                         finishing tick; v stops at 100;
//   a tick that finds v at 100 reports success; a failure is reported as soon as it arrives.
// Every failure ends the wait: an encrypted backup, a manifest that does not load, a backup tool
// that fails or cannot even start (DeviceManage reports all of them as BackUpLoser).
//
// DeviceManage reports the outcomes on the main thread; everything here runs there.

#include <QObject>
#include <QString>
#include <QTimer>

#include "DeviceInfo.h"
#include "DeviceManage.h"

// Receiver of the page's outcome (the main window).
class NSBackUpViewDelegate {
public:
    virtual void BackUpFinishEvent(const DeviceInfoPtr& device, const CategorySelection& selection) {}
    virtual void BackUpFailure() {}

protected:
    ~NSBackUpViewDelegate() = default;
};

// The simulated value and the outcome flags.
class BackUpPacing {
public:
    enum class Outcome { Working, Success, Failure };
    static constexpr int kMaximum = 100;

    // A fresh start: both flags clear, value 0.
    void Reset();
    // The work ended well / failed.
    void AnalyzeFinish();
    void BackUpLoser();
    // One tick of the 1 s timer.
    Outcome Tick();

    int Value() const { return nValue; }
    bool Finished() const { return isFinishBackUp; }
    bool Failed() const { return isBackUpFailure; }

private:
    bool isFinishBackUp = false;
    bool isBackUpFailure = false;
    int nSeconds = 0;  // working: ticks towards the next step; finishing: the step size
    int nValue = 0;
};

class BackUpPageLogic : public QObject, public BackUpDelegate {
    Q_OBJECT

public:
    static constexpr int kPacingMs = 1000;
    static constexpr int kFrameMs = 200;

    // Registers itself as the manager's backup delegate. frameCount: the frames of the animation
    // (0: none is ever shown).
    BackUpPageLogic(DeviceManage& manage, int frameCount, QObject* parent = nullptr);
    ~BackUpPageLogic() override;

    NSBackUpViewDelegate* delegate() const { return pDelegate; }
    void setDelegate(NSBackUpViewDelegate* d) { pDelegate = d; }

    // A device backup and then its analysis / the analysis of a local backup.
    void StartBackUp(const DeviceInfoPtr& device, const CategorySelection& selection);
    void StartAnalyze(const DeviceInfoPtr& device, const CategorySelection& selection);

    // The timers' actions (public for tests).
    void UpdateBackUp();
    void UpdateProgreImageView();

    // BackUpDelegate (main thread)
    void BackUpFinish(const QString& root) override;
    void BackUpLoser() override;
    void AnalyzeFinish() override;

    // What the page shows.
    bool IsAnalyzing() const { return bAnalyze; }  // the title: analysis, else backup
    bool ExplainVisible() const { return !bAnalyze; }
    int Frame() const { return nFrame; }  // the frame shown, -1 for none
    int FrameCount() const { return nFrameCount; }
    const BackUpPacing& Pacing() const { return Pace; }
    // Started and no outcome reported yet.
    bool Working() const { return bWorking; }
    bool TimersRunning() const { return BackUpTimer.isActive() || ProgreImageViewTimer.isActive(); }

signals:
    void changed();

private:
    void Begin(const DeviceInfoPtr& device, const CategorySelection& selection, bool analyze);
    void Stop();

    DeviceManage& Manage;
    NSBackUpViewDelegate* pDelegate = nullptr;
    BackUpPacing Pace;
    DeviceInfoPtr pDeviceInfo;
    CategorySelection SelectFileTypeData{};
    bool bAnalyze = false;
    bool bWorking = false;
    int nFrameCount = 0;
    int nFrame = -1;
    int totalDuration = 0;  // the next frame
    QTimer BackUpTimer;
    QTimer ProgreImageViewTimer;
};
