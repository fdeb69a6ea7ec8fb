#pragma once
// The conversions of the phone's own apps and of the media files: one engine result list in, one
// collection of record objects out. They only read the engine's records.
//
// The database conversions pass the pause gate before each record (for SMS, before each
// conversation), so that a paused scan holds there; the media conversions never wait.

#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <string>
#include <string_view>

#include "RecordObjects.h"
#include "backup/ParserRecords.h"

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

NSSMSDictionary ConvertSMS(const SSMSHead* first, const PauseGate& gate);
// The same, letting each message go from its conversation's list once it is converted, so that a
// large list of messages is never held whole twice. The conversations are left without messages.
NSSMSDictionary TakeSMS(SSMSHead* first, const PauseGate& gate);
// The name a contact is shown by: the person's name; for a card without one its organisation,
// else its e-mail address; "" when it has none of them (the contacts page shows the "Unknown" text
// of the edition in use then).
const std::string& ContactShownName(const SContact& contact);
QList<NSContactData> ConvertContacts(const SContact* first, const PauseGate& gate);
QList<NSCallLogData> ConvertCallLog(const SCallLog* first, const PauseGate& gate);
QList<NSBookmarksData> ConvertBookmarks(const SBookMark* first, const PauseGate& gate);
// Notes into NSRemindersData.
QList<NSRemindersData> ConvertNotes(const SMemo* first, const PauseGate& gate);
// Reminders into NSMemoData.
QList<NSMemoData> ConvertReminders(const SReminder* first, const PauseGate& gate);
QList<NSCalendarData> ConvertCalendar(const SCalendar* first, const PauseGate& gate);

// One media file; backUpPath is the scan's backup folder.
NSDeletedFile MediaFileObject(const SMediaFile& file, const QString& backUpPath);
// Every file of the list, whatever its kind.
QList<NSDeletedFile> ConvertMedia(const SMediaFile* first, const QString& backUpPath);
// Attachments: pictures (kind 0) and the other media, each in list order.
void ConvertAttachments(const SMediaFile* first, const QString& backUpPath, QList<NSDeletedFile>& pictures,
                        QList<NSDeletedFile>& media);
