#include "EScanType.h"

namespace {
struct SScanTypeInfo {
    EScanType Type;
    const char* Name;
    int CategoryIndex;
};

constexpr SScanTypeInfo kScanTypes[] = {
    {SCANTYPE_SMS, "SCANTYPE_SMS", 5},
    {SCANTYPE_CALL, "SCANTYPE_CALL", 6},
    {SCANTYPE_CONTACT, "SCANTYPE_CONTACT", 7},
    {SCANTYPE_SAFARI, "SCANTYPE_SAFARI", 8},
    {SCANTYPE_REMINDER, "SCANTYPE_REMINDER", 9},
    {SCANTYPE_NOTE, "SCANTYPE_NOTE", 10},
    {SCANTYPE_CALENDAR, "SCANTYPE_CALENDAR", 11},
    {SCANTYPE_PHOTO, "SCANTYPE_PHOTO", 0},
    {SCANTYPE_VIDEO, "SCANTYPE_VIDEO", 1},
    {SCANTYPE_SMSATTACHMENT, "SCANTYPE_SMSATTACHMENT", 2},
    {SCANTYPE_NOTEATTACHMENT, "SCANTYPE_NOTEATTACHMENT", 3},
    {SCANTYPE_AUDIO, "SCANTYPE_AUDIO", 4},
    {SCANTYPE_WXCONTACT, "SCANTYPE_WXCONTACT", 12},
    {SCANTYPE_WXCHAT, "SCANTYPE_WXCHAT", 13},
    {SCANTYPE_WXATTACHMENT, "SCANTYPE_WXATTACHMENT", 14},
};
}  // namespace

const char* ScanTypeName(EScanType type)
{
    if (type == SCANTYPE_NONE) return "SCANTYPE_NONE";
    for (const auto& t : kScanTypes)
        if (t.Type == type) return t.Name;
    return "";
}

int ScanTypeCategoryIndex(EScanType type)
{
    for (const auto& t : kScanTypes)
        if (t.Type == type) return t.CategoryIndex;
    return -1;
}

uint32_t ScanMaskFromCategoryIndices(uint32_t selection)
{
    uint32_t mask = 0;
    for (const auto& t : kScanTypes)
        if (selection & (1u << t.CategoryIndex)) mask |= t.Type;
    return mask;
}
