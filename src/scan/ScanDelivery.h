#pragma once
// What the scan engine hands its receiver (IScanProgress): each category's list as its own type.
//
// Every category code has one record type (ScanRecord<code>), and a delivery of that code can
// only carry a list of that type: SScanList<SCANTYPE_SAFARI> holds SBookMark records and nothing
// else, so a category delivered with the wrong kind of list does not compile. A receiver tells the
// categories apart by overload or std::visit, never by a cast.
//
//   code                                   record        delivered as
//   SCANTYPE_PHOTO, _VIDEO, _AUDIO          SMediaFile    SScanList
//   SCANTYPE_SMSATTACHMENT, _NOTEATTACHMENT,
//   _WXATTACHMENT                          SMediaFile    SScanList
//   SCANTYPE_SMS                           SSMSHead      SScanList, or SScanListToTake
//   SCANTYPE_CALL                          SCallLog      SScanList
//   SCANTYPE_CONTACT                       SContact      SScanList
//   SCANTYPE_SAFARI                        SBookMark     SScanList
//   SCANTYPE_REMINDER                      SReminder     SScanList
//   SCANTYPE_NOTE                          SMemo         SScanList
//   SCANTYPE_CALENDAR                      SCalendar     SScanList
//   SCANTYPE_WXCONTACT                     SWxContact    SScanList
//   SCANTYPE_WXCHAT                        SWxChatFriend SScanList, or SScanListToTake
//   SCANTYPE_NONE                          -             SScanEnd (the end of the run)

#include <variant>

#include "EScanType.h"
#include "backup/ParserRecords.h"

template <EScanType Code>
struct SScanRecordOf;  // no record type: that code delivers nothing

template <>
struct SScanRecordOf<SCANTYPE_PHOTO> {
    using Type = SMediaFile;
};
template <>
struct SScanRecordOf<SCANTYPE_VIDEO> {
    using Type = SMediaFile;
};
template <>
struct SScanRecordOf<SCANTYPE_AUDIO> {
    using Type = SMediaFile;
};
template <>
struct SScanRecordOf<SCANTYPE_SMSATTACHMENT> {
    using Type = SMediaFile;
};
template <>
struct SScanRecordOf<SCANTYPE_NOTEATTACHMENT> {
    using Type = SMediaFile;
};
template <>
struct SScanRecordOf<SCANTYPE_WXATTACHMENT> {
    using Type = SMediaFile;
};
template <>
struct SScanRecordOf<SCANTYPE_SMS> {
    using Type = SSMSHead;
};
template <>
struct SScanRecordOf<SCANTYPE_CALL> {
    using Type = SCallLog;
};
template <>
struct SScanRecordOf<SCANTYPE_CONTACT> {
    using Type = SContact;
};
template <>
struct SScanRecordOf<SCANTYPE_SAFARI> {
    using Type = SBookMark;
};
template <>
struct SScanRecordOf<SCANTYPE_REMINDER> {
    using Type = SReminder;
};
template <>
struct SScanRecordOf<SCANTYPE_NOTE> {
    using Type = SMemo;
};
template <>
struct SScanRecordOf<SCANTYPE_CALENDAR> {
    using Type = SCalendar;
};
template <>
struct SScanRecordOf<SCANTYPE_WXCONTACT> {
    using Type = SWxContact;
};
template <>
struct SScanRecordOf<SCANTYPE_WXCHAT> {
    using Type = SWxChatFriend;
};

template <EScanType Code>
using ScanRecord = typename SScanRecordOf<Code>::Type;

// Whether Code is a category that delivers records.
template <EScanType Code>
concept DeliveringCategory = requires
{
    typename SScanRecordOf<Code>::Type;
};

// One category's results: the head of the engine's list, null when the list is empty. The records
// stay the engine's: read them during the call, never change or free them.
template <EScanType C>
struct SScanList {
    using Record = ScanRecord<C>;
    static constexpr EScanType Code = C;
    const Record* First = nullptr;
};

// The conversations of SMS or WeChat chats handed over so that their messages are the receiver's
// to let go while it reads (IScanProgress::OnScanDataToTake): it may remove and free any message of
// a conversation's Messages list. Everything else stays the engine's and unchanged.
template <EScanType C>
struct SScanListToTake {
    using Record = ScanRecord<C>;
    static constexpr EScanType Code = C;
    Record* First = nullptr;

    // The same list to be read only.
    SScanList<C> ToRead() const { return {First}; }
};

// The end of the engine's run; nothing follows it.
struct SScanEnd {
    static constexpr EScanType Code = SCANTYPE_NONE;
};

using ScanDelivery =
    std::variant<SScanEnd, SScanList<SCANTYPE_PHOTO>, SScanList<SCANTYPE_VIDEO>, SScanList<SCANTYPE_AUDIO>,
                 SScanList<SCANTYPE_SMSATTACHMENT>, SScanList<SCANTYPE_NOTEATTACHMENT>,
                 SScanList<SCANTYPE_WXATTACHMENT>, SScanList<SCANTYPE_SMS>, SScanList<SCANTYPE_CALL>,
                 SScanList<SCANTYPE_CONTACT>, SScanList<SCANTYPE_SAFARI>, SScanList<SCANTYPE_REMINDER>,
                 SScanList<SCANTYPE_NOTE>, SScanList<SCANTYPE_CALENDAR>, SScanList<SCANTYPE_WXCONTACT>,
                 SScanList<SCANTYPE_WXCHAT>>;

using ScanDeliveryToTake = std::variant<SScanListToTake<SCANTYPE_SMS>, SScanListToTake<SCANTYPE_WXCHAT>>;

// The category code of a delivery (SCANTYPE_NONE for the end of the run).
inline EScanType CodeOf(const ScanDelivery& delivery)
{
    return std::visit([](const auto& d) { return d.Code; }, delivery);
}
inline EScanType CodeOf(const ScanDeliveryToTake& delivery)
{
    return std::visit([](const auto& d) { return d.Code; }, delivery);
}

// The same lists to be read only.
inline ScanDelivery ToRead(const ScanDeliveryToTake& delivery)
{
    return std::visit([](const auto& d) -> ScanDelivery { return d.ToRead(); }, delivery);
}

// The head of the list when the delivery is category Code's, else null.
template <EScanType Code>
const ScanRecord<Code>* FirstOf(const ScanDelivery& delivery)
{
    const SScanList<Code>* list = std::get_if<SScanList<Code>>(&delivery);
    return list ? list->First : nullptr;
}
