#pragma once
// The record objects of the phone's own apps and of the media files, and the conversions that
// make them from the engine's records (SMS conversations and their rows, contacts, calls, Safari
// bookmarks, reminders, notes, calendar events, and media or attachment files): one engine result
// list in, one collection of record objects out. The conversions only read the engine's records;
// those of the apps' lists go by the type of the engine's records (ConvertRecords), as the
// category table picks them for a row. The database conversions pass the pause gate before each
// record (for SMS, before each conversation), so that a paused scan holds there; the media
// conversions never wait.
//
// The record objects are plain values. The scan bridge builds them on the scan thread and hands them over in
// one collection per category (ScanFileDelegate.h); Qt's containers and QImage share their data
// implicitly and copy on write, so the receiver keeps a copy of what it gets and the scan thread
// never touches it again. A receiver that changes its copy changes only its copy.
//
// Two names do not say what they hold: NSMemoData is a REMINDER (the reminders page shows it) and
// NSRemindersData is a NOTE (the notes page shows it).
//
// Times named lDataTime, lStartTime and lEndTime are Unix seconds; bDelete is true for a record
// read back from deleted database content. A text that was never set is a null QString. A record
// marked bFloating holds floating times (an all-day event's day): the wall-clock time the phone
// wrote, counted as if it were UTC, shown as it is in every time zone (TimeText.h).

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <string_view>

#include "backup/ParserRecords.h"
#include "recovery/CAddressBook.h"
#include "recovery/CBookMark.h"
#include "recovery/CCalendar.h"
#include "recovery/CCallHistory.h"
#include "recovery/CMemo.h"
#include "recovery/CReminder.h"
#include "recovery/CSMS.h"

// How a row of a shown SMS conversation is drawn: the page shows a time row above each message.
enum ESMSAlignment : quint64 {
    SMSALIGN_RECEIVED = 0,  // a received message
    SMSALIGN_SENT = 1,      // a message sent by the device's owner
    SMSALIGN_TIME = 2,      // the time row shown above each message; not saved
};

// One message of an SMS conversation. Its time text ("yyyy/MM/dd HH:mm:ss", local) is made from
// lDataTime where it is shown or saved (NSSalvaneSMSView::TimeText), not kept with the message.
struct NSSMSData {
    bool bDelete = false;
    qint32 nType = 0;      // 1 sent by the device's owner, 0 received
    qint64 lDataTime = 0;  // 0 or below: no date
    QString Content;       // its text
};

// One SMS conversation.
struct NSSMSHeadData {
    bool bDelete = false;          // holds at least one deleted message
    qint32 nHandleId = 0;          // the partner's handle number in the message database
    QString Phone;                 // the partner's number; also the conversation's key
    QString Name;                  // the contact name of the number, "" when none
    QList<NSSMSData> SMSDataList;  // its messages that have text, in their order
};

// The SMS results: conversation key -> conversation.
using NSSMSDictionary = QMap<QString, NSSMSHeadData>;

// One contact.
struct NSContactData {
    bool bDelete = false;
    qint32 nRecordId = 0;  // not filled
    QString Name;
    QString Phone;
    QString Email;
    QImage image;  // the contact's picture, 106 pixels high; null when it has none
};

// One call.
struct NSCallLogData {
    bool bDelete = false;
    qint32 nType = 0;  // 1 outgoing (placed from the device), 0 any other call
    qint64 lDataTime = 0;
    qint64 lDuration = 0;  // seconds
    QString Name;          // contact name of the number, "" when none
    QString Phone;
};

// One Safari bookmark.
struct NSBookmarksData {
    bool bDelete = false;
    QString BookMarks;  // the title
    QString Address;    // the URL
};

// One REMINDER.
struct NSMemoData {
    bool bDelete = false;
    QString Title;
    QString Type;      // name of its reminder list
    QString Content;   // its notes
    QString Location;  // title of its place
    bool bComplete = false;
    qint32 nPriority = 0;  // not filled
    qint64 lDataTime = 0;
    bool bFloating = false;  // lDataTime is a floating time
};

// One NOTE.
struct NSRemindersData {
    bool bDelete = false;
    bool bLocked = false;  // protected by a password on the phone: its body is encrypted
    QString Title;
    QString Content;  // the body as plain text
    qint64 lDataTime = 0;
};

// One calendar event.
struct NSCalendarData {
    bool bDelete = false;
    QString Title;
    QString addres;  // the event's location
    QString Content;
    // Events reach back to 1900 (birthdays, anniversaries): a time below 0 lies before 1970 and
    // shows through EventTimeText; 0 is no date.
    qint64 lStartTime = 0;
    qint64 lEndTime = 0;
    bool bFloating = false;  // both times are floating (an all-day event)
    qint64 nLocationId = 0;  // not filled
};

// One media or attachment file of the backup (photos, videos, voice, and the attachments of SMS,
// notes and WeChat), deleted or not.
struct NSDeletedFile {
    QString FileName;         // the name shown and saved: "000007.mov"
    QString BackUpPath;       // the backup folder the scan ran on, ending in "/"
    QString SHA1;             // the stored file's name relative to BackUpPath, as the manifest gives it;
                              // open it through ResolveStoredFile (backup/StoredFile.h)
    QString Suffix;           // "*.mov;": the part of FileName from its first "." as a file pattern;
                              // null when FileName has no "."
    bool DeleteMark = false;  // not filled
    QDateTime mtime;          // local midnight of the file's day; null when the day is unknown
    QDateTime atime;          // the same as mtime
    QDateTime ctime;          // the same as mtime
};

// Waits while the scan is paused; empty: no waiting.
using PauseGate = std::function<void()>;

// The text of UTF-8 bytes, never null; bytes that are not valid UTF-8 become replacement
// characters (U+FFFD).
QString TextOf(std::string_view utf8);

// The height of a contact picture.
constexpr int kContactPictureHeight = 106;

// The contact picture made from the image file at path: scaled to 106 pixels high, its aspect ratio
// kept. Null when the file cannot be read or decoded, when its height is 0, or when the picture
// would be absurdly wide.
QImage ContactPicture(const QString& path);

NSSMSDictionary ConvertRecords(const SSMSHead* first, const PauseGate& gate);
// The same, letting each message go from its conversation's list once it is converted, so that a
// large list of messages is never held whole twice. The conversations are left without messages.
NSSMSDictionary TakeRecords(SSMSHead* first, const PauseGate& gate);
// The name a contact is shown by: the person's name; for a card without one its organisation,
// else its e-mail address; "" when it has none of them (the contacts page shows the "Unknown" text
// of the edition in use then).
const std::string& ContactShownName(const SContact& contact);
QList<NSContactData> ConvertRecords(const SContact* first, const PauseGate& gate);
QList<NSCallLogData> ConvertRecords(const SCallLog* first, const PauseGate& gate);
QList<NSBookmarksData> ConvertRecords(const SBookMark* first, const PauseGate& gate);
// Notes into NSRemindersData.
QList<NSRemindersData> ConvertRecords(const SMemo* first, const PauseGate& gate);
// Reminders into NSMemoData.
QList<NSMemoData> ConvertRecords(const SReminder* first, const PauseGate& gate);
QList<NSCalendarData> ConvertRecords(const SCalendar* first, const PauseGate& gate);

// A record in plain form, as the page of a category without its own page lists it: its texts,
// the first naming it (name or title, then number or address, content, times).
QStringList PlainTexts(const NSContactData& contact);
QStringList PlainTexts(const NSCallLogData& call);
QStringList PlainTexts(const NSBookmarksData& bookmark);
QStringList PlainTexts(const NSMemoData& reminder);
QStringList PlainTexts(const NSRemindersData& note);
QStringList PlainTexts(const NSCalendarData& event);

// One media file; backUpPath is the scan's backup folder.
NSDeletedFile MediaFileObject(const SMediaFile& file, const QString& backUpPath);
// Every file of the list, whatever its kind.
QList<NSDeletedFile> ConvertMedia(const SMediaFile* first, const QString& backUpPath);
// Attachments: pictures (kind 0) and the other media, each in list order.
void ConvertAttachments(const SMediaFile* first, const QString& backUpPath, QList<NSDeletedFile>& pictures,
                        QList<NSDeletedFile>& media);
