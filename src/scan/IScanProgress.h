#pragma once
// The receiver of a scan's results and progress. Both operations are called on the thread that
// runs CScanManager::Run, synchronously: the engine goes on only once the call has returned.

#include "EScanType.h"

class IScanProgress {
public:
    // One category's results are complete. first is the head of the delivered list, null when
    // the list is empty; its record type follows from the code (SBookMark for SCANTYPE_SAFARI,
    // SSMSHead for SCANTYPE_SMS, SMediaFile for the media codes, ... see CScanManager.h). The
    // records stay the engine's: read them during the call, never change or free them.
    // SCANTYPE_NONE with null ends the engine's run.
    virtual void OnScanData(EScanType code, const void* first) = 0;

    // With CScanManager::SetReleaseDelivered(true) the conversations of SMS and of WeChat chats
    // (SCANTYPE_SMS: SSMSHead, SCANTYPE_WXCHAT: SWxChatFriend) come here instead of to OnScanData.
    // They are read as there, except that their messages are the receiver's to let go while it
    // reads: it may remove and free any message of a conversation's Messages list, so that a large
    // list of messages need not be held twice once converted. Everything else (the conversations,
    // the contacts they point at) stays the engine's and unchanged; the messages left go with the
    // list after the call. By default they go to OnScanData and stay whole.
    virtual void OnScanDataToTake(EScanType code, void* first) { OnScanData(code, first); }

    // Progress of the running category: current of total, the parser's step number within the
    // category, and the WeChat account index (0 elsewhere). A finished step reads 1000 of 1000.
    virtual void OnProgress(EScanType code, int step, int current, int total, int accountIndex) = 0;

protected:
    ~IScanProgress() = default;
};
