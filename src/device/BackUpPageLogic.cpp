#include "BackUpPageLogic.h"

#include <algorithm>

// ---- pacing ------------------------------------------------------------------------------------

void BackUpPacing::Reset()
{
    isFinishBackUp = false;
    isBackUpFailure = false;
    nSeconds = 0;
    nValue = 0;
}

void BackUpPacing::AnalyzeFinish()
{
    isFinishBackUp = true;
    nSeconds = 0;
}

void BackUpPacing::BackUpLoser()
{
    isBackUpFailure = true;
    isFinishBackUp = true;
    nSeconds = 0;
}

BackUpPacing::Outcome BackUpPacing::Tick()
{
    if (isBackUpFailure) return Outcome::Failure;
    if (nValue >= kMaximum) return Outcome::Success;
    if (isFinishBackUp) {
        // The step is worked out once, on the first finishing tick.
        if (nSeconds <= 0) nSeconds = std::max(1, (kMaximum - nValue) / 3);
        nValue = std::min(kMaximum, nValue + nSeconds);
        return Outcome::Working;
    }
    int period = 0;
    if (nValue <= 50) {
        period = 2;
    } else if (nValue <= 80) {
        period = 5;
    } else if (nValue < 99) {
        period = 10;
    } else {
        return Outcome::Working;  // holds at 99 until the work ends
    }
    if (++nSeconds >= period) {
        ++nValue;
        nSeconds = 0;
    }
    return Outcome::Working;
}

// ---- the page ----------------------------------------------------------------------------------

BackUpPageLogic::BackUpPageLogic(DeviceManage& manage, int frameCount, QObject* parent)
    : QObject(parent), Manage(manage), nFrameCount(std::max(0, frameCount))
{
    Manage.setBackUpdelegate(this);
    BackUpTimer.setInterval(kPacingMs);
    connect(&BackUpTimer, &QTimer::timeout, this, &BackUpPageLogic::UpdateBackUp);
    ProgreImageViewTimer.setInterval(kFrameMs);
    connect(&ProgreImageViewTimer, &QTimer::timeout, this, &BackUpPageLogic::UpdateProgreImageView);
}

BackUpPageLogic::~BackUpPageLogic()
{
    if (Manage.backUpdelegate() == this) Manage.setBackUpdelegate(nullptr);
}

void BackUpPageLogic::StartBackUp(const DeviceInfoPtr& device, const CategorySelection& selection)
{
    Begin(device, selection, false);
    Manage.StartBackUp(device);
}

void BackUpPageLogic::StartAnalyze(const DeviceInfoPtr& device, const CategorySelection& selection)
{
    Begin(device, selection, true);
    Manage.StartAnalyze(device);
}

void BackUpPageLogic::Begin(const DeviceInfoPtr& device, const CategorySelection& selection, bool analyze)
{
    // The state is reset before the work starts: its outcome may come back at any time after.
    Pace.Reset();
    totalDuration = 0;
    nFrame = -1;
    pDeviceInfo = device;
    SelectFileTypeData = selection;
    bAnalyze = analyze;
    bWorking = true;
    BackUpTimer.start();
    ProgreImageViewTimer.start();
    UpdateProgreImageView();  // the first frame at once
    emit changed();
}

void BackUpPageLogic::Stop()
{
    bWorking = false;
    BackUpTimer.stop();
    ProgreImageViewTimer.stop();
}

void BackUpPageLogic::UpdateBackUp()
{
    if (!bWorking) return;  // idle: an outcome is reported once
    switch (Pace.Tick()) {
    case BackUpPacing::Outcome::Working: return;
    case BackUpPacing::Outcome::Failure: {
        Stop();
        pDeviceInfo.reset();
        emit changed();
        if (pDelegate) pDelegate->BackUpFailure();
        return;
    }
    case BackUpPacing::Outcome::Success: {
        Stop();
        const DeviceInfoPtr device = std::move(pDeviceInfo);
        pDeviceInfo.reset();
        emit changed();
        if (pDelegate) pDelegate->BackUpFinishEvent(device, SelectFileTypeData);
        return;
    }
    }
}

void BackUpPageLogic::UpdateProgreImageView()
{
    if (nFrameCount <= 0) {
        nFrame = -1;  // no frames: nothing is shown
        return;
    }
    if (totalDuration >= nFrameCount) totalDuration = 0;
    nFrame = totalDuration;
    ++totalDuration;
    emit changed();
}

void BackUpPageLogic::BackUpFinish(const QString& root)
{
    // The backup is made: its analysis follows; the page keeps waiting.
    if (pDeviceInfo && bWorking) Manage.StartAnalyze(pDeviceInfo);
}

void BackUpPageLogic::BackUpLoser()
{
    // Nothing is left to wait for: the failure is reported at once, not after another tick.
    Pace.BackUpLoser();
    UpdateBackUp();
}

void BackUpPageLogic::AnalyzeFinish() { Pace.AnalyzeFinish(); }
