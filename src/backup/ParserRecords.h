#pragma once
// How the result records of the scan categories are made, and the one record type shared by
// several categories: a media file. Each category's own record type is declared beside its parser,
// and the result store (ScanResults.h) keeps their lists by type.
//
// Each record owns what it holds: texts are std::string (never "null": an absent text is ""; a
// note's text is a CPackedText, which may share its bytes), nested lists are CRecordList (which
// frees its records), and every record ends with its two list links. Times are Unix seconds. A
// floating time (an all-day event's day, marked Floating) is the wall-clock time the phone
// wrote, in no time zone, counted as if it were UTC.

#include <string>

#include "backup/CRecordList.h"

enum EMediaKind : int {
    MEDIA_PICTURE = 0,
    MEDIA_VIDEO = 1,
    MEDIA_AUDIO = 2,
};

// One media file listed from the manifest.
struct SMediaFile {
    int Kind = MEDIA_PICTURE;  // the extension list that held the file's extension
    std::string Date;          // day key "%Y-%m-%d" of the item's ctime, local time; "" when unknown
    std::string BackUpName;    // the stored file's name relative to the backup folder, as the
                               // manifest writes it: open it through ResolveStoredFile
    std::string ShowName;      // "%.6d.<extension>": the name shown and saved
    SMediaFile* Prev = nullptr;
    SMediaFile* Next = nullptr;
};
