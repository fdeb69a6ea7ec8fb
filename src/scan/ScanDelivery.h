#pragma once
// What the scan engine hands its receiver (IScanProgress): each category's list as its own type.
//
// Every category that holds records has its row in CategoryRows.h: its code and the list of the
// result store it is delivered from, whose record type is the category's (ScanRecord<code>). A
// delivery of that code can only carry a list of that type, so a category delivered with the
// wrong kind of list does not compile. A receiver tells the categories apart by overload or
// std::visit, never by a cast. The SMS and WeChat chats may also be handed over to be taken
// (SScanListToTake); the end of the run is SScanEnd.

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "CategoryRows.h"
#include "EScanType.h"
#include "backup/ScanResults.h"

namespace scan_lists {

template <typename Kept, typename Rows>
struct SWithRecords;
template <typename... Kept>
struct SWithRecords<std::tuple<Kept...>, std::tuple<>> {
    using Type = std::tuple<Kept...>;
};
template <typename... Kept, typename First, typename... Rest>
struct SWithRecords<std::tuple<Kept...>, std::tuple<First, Rest...>> {
    using Type = typename SWithRecords<
        std::conditional_t<First::Code == SCANTYPE_NONE, std::tuple<Kept...>, std::tuple<Kept..., First>>,
        std::tuple<Rest...>>::Type;
};

}  // namespace scan_lists

// The rows of the categories that deliver records, in number order.
using ScanListRows = scan_lists::SWithRecords<std::tuple<>, CategoryRowTypes>::Type;

namespace scan_lists {

// The row of that code; void when none.
template <EScanType Code, typename Rows = ScanListRows>
struct SRowOf {
    using Type = void;
};
template <EScanType Code, typename First, typename... Rest>
struct SRowOf<Code, std::tuple<First, Rest...>> {
    using Type = std::conditional_t<First::Code == Code, First, typename SRowOf<Code, std::tuple<Rest...>>::Type>;
};

}  // namespace scan_lists

// The record type of a category that delivers records; none for any other code.
template <EScanType Code, typename Row = typename scan_lists::SRowOf<Code>::Type>
struct SScanRecordOf {
    using Type = typename Row::ListOf::RecordType;
};
template <EScanType Code>
struct SScanRecordOf<Code, void> {
};

template <EScanType Code>
using ScanRecord = typename SScanRecordOf<Code>::Type;

// Calls f.template operator()<Row>() for every row, in table order.
template <typename F>
void ForEachScanList(F&& f)
{
    [&]<size_t... I>(std::index_sequence<I...>)
    {
        (f.template operator()<std::tuple_element_t<I, ScanListRows>>(), ...);
    }
    (std::make_index_sequence<std::tuple_size_v<ScanListRows>>{});
}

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

template <typename Rows>
struct SDeliveryOfRows;
template <typename... Rows>
struct SDeliveryOfRows<std::tuple<Rows...>> {
    using Type = std::variant<SScanEnd, SScanList<Rows::Code>...>;
};
using ScanDelivery = SDeliveryOfRows<ScanListRows>::Type;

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

// The store's list of that code delivered as its category's; the end of the run for a code that
// delivers no records.
inline ScanDelivery DeliveryOf(EScanType code, const CScanResults& results)
{
    ScanDelivery out = SScanEnd{};
    ForEachScanList([&]<typename Row>() {
        if (Row::Code == code) out = SScanList<Row::Code>{Row::ListOf::FirstIn(results)};
    });
    return out;
}
