#pragma once
// The receiver of a scan on the desktop side (the results page): one operation per category's
// results, the progress and the end of the scan task.
//
// Every operation is called on the scan thread while the scan waits for it. A result operation
// hands over a collection that nobody changes afterwards: the receiver keeps a copy (Qt's
// containers share the data, so copying is cheap), builds what it derives from it, and shows it
// later from its own main-thread timers. Every operation does nothing unless overridden.

#include <QList>
#include <QString>

#include <optional>

#include "RecordObjects.h"
#include "WxRecordObjects.h"

class ScanFileDelegate {
public:
    // ---- the phone's own apps ---------------------------------------------------------------
    virtual void ScanSMS(const NSSMSDictionary& conversations) {}
    virtual void ScanContact(const QList<NSContactData>& contacts) {}
    virtual void ScanCallLog(const QList<NSCallLogData>& calls) {}
    virtual void ScanBookmarks(const QList<NSBookmarksData>& bookmarks) {}
    // NOTES (NSRemindersData holds a note).
    virtual void ScanMemo(const QList<NSRemindersData>& notes) {}
    // REMINDERS (NSMemoData holds a reminder).
    virtual void ScanReminders(const QList<NSMemoData>& reminders) {}
    virtual void ScanCalendar(const QList<NSCalendarData>& events) {}

    // ---- media and attachments --------------------------------------------------------------
    virtual void ScanPhoto(const QList<NSDeletedFile>& files) {}
    virtual void ScanVideo(const QList<NSDeletedFile>& files) {}
    virtual void ScanMusic(const QList<NSDeletedFile>& files) {}
    // Attachments: the pictures, then the other media (videos and audio).
    virtual void ScanSMSAttachment(const QList<NSDeletedFile>& pictures, const QList<NSDeletedFile>& media) {}
    virtual void ScanMemoAttachment(const QList<NSDeletedFile>& pictures, const QList<NSDeletedFile>& media) {}
    virtual void ScanWXAttachment(const QList<NSDeletedFile>& pictures, const QList<NSDeletedFile>& media) {}

    // ---- WeChat -----------------------------------------------------------------------------
    // Every own account's contacts; nullopt when the scan found no WeChat contact at all.
    virtual void ScanWXAddressBook(const std::optional<NSWXAddressBook>& book) {}
    // One record per own account, in the backup's account order, each with its conversations.
    virtual void ScanWXChat(const QList<NSWXChatRecordData>& accounts) {}

    // ---- progress and end -------------------------------------------------------------------
    // percent of maximum (always 100), and the text of the running category.
    virtual void Scanning(int percent, int maximum, const QString& text) {}
    // Sent once at the end of every scan task, stopped or not.
    virtual void ScanEnd() {}

protected:
    ~ScanFileDelegate() = default;
};
