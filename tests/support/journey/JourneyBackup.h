#pragma once
// Backups for a person's whole path: every category of the application, live and deleted records,
// written as the phone's backup tool lays them out (BackupBuilder), into a folder of the caller.
//
//   std::string error = WriteJourneyBackup("/tmp/b/00008030...", 14);   // Manifest.db
//   std::string error = WriteJourneyBackup("/tmp/b/old", 9);             // Manifest.mbdb
//
// The small backup holds: messages (a deleted one, Chinese text, a text with a comma, quotes and a
// line break), calls, contacts (one with a photo, one deleted), bookmarks, notes, reminders and
// calendar events; photos (JPEG, PNG), a video, a voice recording, an SMS attachment (a picture and
// an AMR voice), a note attachment; WeChat with two accounts, each with contacts, chats (a deleted
// message, texts with commas, quotes and line breaks) and attachments (a picture, a voice message).
// Videos and sound are made by ffmpeg; the WeChat SILK voice message by the voice codec
// (VoiceCodec.h; left out when the codec does not work here).
//
// The large backup (JourneyScale) holds generated messages, photos, WeChat messages and contacts
// in the numbers asked for, for the benchmark of the whole path.

#include <string>

// "" when written, else what failed.
std::string WriteJourneyBackup(const std::string& folder, int iosMajor);

// Small backups that are not whole, as people's backups often are:
// - CalendarOnly: the calendar database alone (an event, a deleted one and a reminder): no
//   messages, no media, no other database;
// - AbsentMedia: a photo, a calendar event and a message with a picture, beside photos, a video, a
//   voice recording and an SMS attachment that the manifest lists but whose stored files the copy
//   lacks;
// - CutManifest (a "Manifest.mbdb", iOS 9 and before): the calendar database and two photos, the
//   manifest cut off inside its last entry, the second photo's: what the entries before it list is
//   there to be scanned.
enum class JourneyGap { CalendarOnly, AbsentMedia, CutManifest };
std::string WriteGapJourneyBackup(const std::string& folder, int iosMajor, JourneyGap gap);

struct JourneyScale {
    int Messages = 200000;
    int Photos = 50000;
    int WxMessages = 100000;
    int Contacts = 20000;
    int Deleted = 10;      // percent of the messages, WeChat messages and contacts deleted
    bool Chinese = false;  // the texts of the messages and WeChat messages in Chinese, else in English
};
std::string WriteLargeJourneyBackup(const std::string& folder, int iosMajor, const JourneyScale& scale);
