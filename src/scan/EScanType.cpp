/*
 * Turns a category code into its enumerator's spelling by a linear search of a constant table.
 */
#include "EScanType.h"

namespace {
struct SScanTypeInfo {
    EScanType Type;
    const char* Name;
};

// A new enumerator needs its own row here, or its name comes back empty.
constexpr SScanTypeInfo kScanTypes[] = {
    {SCANTYPE_SMS, "SCANTYPE_SMS"},
    {SCANTYPE_CALL, "SCANTYPE_CALL"},
    {SCANTYPE_CONTACT, "SCANTYPE_CONTACT"},
    {SCANTYPE_SAFARI, "SCANTYPE_SAFARI"},
    {SCANTYPE_REMINDER, "SCANTYPE_REMINDER"},
    {SCANTYPE_NOTE, "SCANTYPE_NOTE"},
    {SCANTYPE_CALENDAR, "SCANTYPE_CALENDAR"},
    {SCANTYPE_PHOTO, "SCANTYPE_PHOTO"},
    {SCANTYPE_VIDEO, "SCANTYPE_VIDEO"},
    {SCANTYPE_SMSATTACHMENT, "SCANTYPE_SMSATTACHMENT"},
    {SCANTYPE_NOTEATTACHMENT, "SCANTYPE_NOTEATTACHMENT"},
    {SCANTYPE_AUDIO, "SCANTYPE_AUDIO"},
    {SCANTYPE_WXCONTACT, "SCANTYPE_WXCONTACT"},
    {SCANTYPE_WXCHAT, "SCANTYPE_WXCHAT"},
    {SCANTYPE_WXATTACHMENT, "SCANTYPE_WXATTACHMENT"},
};
}  // namespace

const char* ScanTypeName(EScanType type)
{
    // Zero has no row, so the search would return "" for it.
    if (type == SCANTYPE_NONE) return "SCANTYPE_NONE";
    for (const auto& t : kScanTypes)
        if (t.Type == type) return t.Name;
    // Combined bits equal no row: SCANTYPE_SMS | SCANTYPE_CALL is 0x3 and ends here.
    return "";
}
