#pragma once
// Delivered scan records as flat lists of named fields, and those as JSON lines.
//
// ForEachDumpRecord walks the list a category delivers (IScanProgress::OnScanData) and hands out
// one SDumpRecord per record: its scan type, its deleted flag and its fields under the names the
// result record gives them. SMS and WeChat chats give one record per message, with the
// conversation's partner in Partner. A WeChat contact's chat-room members are one nested array.
//
//   {"type":"SCANTYPE_SMS","deleted":true,"FromMe":false,"Text":"see you","Date":1600000000,
//    "Partner":{"Deleted":true,"Phone":"15551234","Name":"","HandleId":3}}
//
// Texts are written as JSON strings of UTF-8: bytes that are not UTF-8 become U+FFFD, one per
// maximal invalid sequence; numbers as numbers; flags as true or false.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "EScanType.h"
#include "ScanDelivery.h"

struct SDumpField {
    enum class EKind { Text, Int, Bool, Json };
    std::string Name;
    EKind Kind = EKind::Text;
    std::string Text;  // Text: the bytes as the record holds them; Json: JSON text written as it is
    int64_t Int = 0;   // Int, Bool
};

struct SDumpRecord {
    EScanType Type = SCANTYPE_NONE;
    bool Deleted = false;
    std::vector<SDumpField> Fields;
    bool HasPartner = false;          // SMS and WeChat chats
    std::vector<SDumpField> Partner;  // the conversation's partner; empty for a chat without one

    // The field of that name in Fields, then in Partner; null when neither has it.
    const SDumpField* Find(std::string_view name) const;
    // Its text ("" when absent or not a text) / its number (0 when absent or a text).
    std::string TextOf(std::string_view name) const;
    int64_t IntOf(std::string_view name) const;
};

// How much of each record a walk hands out: every field, or only its type and deleted flag (what
// counting needs; no field is made).
enum class EDumpDetail { Fields, DeletedOnly };

// Every record of a delivered list, in list order. Media codes list SMediaFile records.
void ForEachDumpRecord(const ScanDelivery& delivery, const std::function<void(const SDumpRecord&)>& visit,
                       EDumpDetail detail = EDumpDetail::Fields);

// One JSON object (no line break).
std::string DumpJsonLine(const SDumpRecord& record);

// Appends text as a JSON string (with its quotes).
void AppendJsonString(std::string& out, std::string_view text);
