#pragma once
// The conversions of the phone's own apps and of the media files: one engine result list in, one
// collection of record objects out. They only read the engine's records. The conversions of the
// apps' lists go by the type of the engine's records (ConvertRecords), as the category table
// picks them for a row.
//
// The database conversions pass the pause gate before each record (for SMS, before each
// conversation), so that a paused scan holds there; the media conversions never wait.

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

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
