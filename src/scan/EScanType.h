#pragma once
// Scan categories: one bit each, so a scan is asked for with a mask of them. The same numbers are
// the category codes that IScanProgress reports with.

#include <cstdint>

enum EScanType : uint32_t {
    SCANTYPE_NONE = 0,  // the end of a run; also the progress code of the media pass
    SCANTYPE_SMS = 0x1,
    SCANTYPE_CALL = 0x2,
    SCANTYPE_CONTACT = 0x4,
    SCANTYPE_SAFARI = 0x8,
    SCANTYPE_REMINDER = 0x10,
    SCANTYPE_NOTE = 0x20,
    SCANTYPE_CALENDAR = 0x40,
    SCANTYPE_PHOTO = 0x80,
    SCANTYPE_VIDEO = 0x100,
    SCANTYPE_SMSATTACHMENT = 0x200,
    SCANTYPE_NOTEATTACHMENT = 0x400,
    SCANTYPE_AUDIO = 0x800,
    SCANTYPE_WXCONTACT = 0x1000,
    SCANTYPE_WXCHAT = 0x2000,
    SCANTYPE_WXATTACHMENT = 0x4000,
};

// The categories found by walking the manifest (no database is opened for them).
constexpr uint32_t SCANTYPE_MEDIA_MASK = SCANTYPE_PHOTO | SCANTYPE_VIDEO | SCANTYPE_AUDIO | SCANTYPE_SMSATTACHMENT |
                                         SCANTYPE_NOTEATTACHMENT | SCANTYPE_WXATTACHMENT;
// The categories read from app databases by a parser.
constexpr uint32_t SCANTYPE_DATABASE_MASK = SCANTYPE_SMS | SCANTYPE_CALL | SCANTYPE_CONTACT | SCANTYPE_SAFARI |
                                            SCANTYPE_REMINDER | SCANTYPE_NOTE | SCANTYPE_CALENDAR | SCANTYPE_WXCONTACT |
                                            SCANTYPE_WXCHAT;
constexpr uint32_t SCANTYPE_ALL = SCANTYPE_MEDIA_MASK | SCANTYPE_DATABASE_MASK;

// The enumerator's name ("SCANTYPE_SAFARI"); "" for a value that is not one category.
const char* ScanTypeName(EScanType type);
