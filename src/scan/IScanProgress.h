#pragma once
// The receiver of a scan's results and progress. Every operation is called on the thread that
// runs CScanManager::Run, synchronously: the engine goes on only once the call has returned.

#include <cstdint>

#include "EScanType.h"
#include "ScanDelivery.h"

class IScanProgress {
public:
    // One category's results are complete: its list as its own type (ScanDelivery.h), once per
    // category, also when it is empty. The records stay the engine's: read them during the call,
    // never change or free them. SScanEnd ends the engine's run.
    virtual void OnScanData(const ScanDelivery& delivery) = 0;

    // With CScanManager::SetReleaseDelivered(true) the conversations of SMS and of WeChat chats
    // come here instead of to OnScanData. They are read as there, except that their messages are
    // the receiver's to let go while it reads: it may remove and free any message of a
    // conversation's Messages list, so that a large list of messages need not be held twice once
    // converted. Everything else (the conversations, the contacts they point at) stays the
    // engine's and unchanged; the messages left go with the list after the call. By default they
    // go to OnScanData and stay whole.
    virtual void OnScanDataToTake(const ScanDeliveryToTake& delivery) { OnScanData(ToRead(delivery)); }

    // Files of a media or attachment category (code) that the backup's manifest lists but this copy
    // of the backup does not hold (count > 0): they are left out of the category's list, which
    // follows. Nothing is called for a category that lacks none.
    virtual void OnMissingFiles(EScanType code, int64_t count) {}

    // Progress of the running category: current of total, the parser's step number within the
    // category, and the WeChat account index (0 elsewhere). A finished step reads 1000 of 1000.
    virtual void OnProgress(EScanType code, int step, int current, int total, int accountIndex) = 0;

protected:
    ~IScanProgress() = default;
};
