#pragma once
// The desktop's view of the category rows (scan/CategoryRows.h): one row per category of the
// results page, in number order. What goes by category on the desktop side is derived from the
// rows: the category selection and the scan mask (device), the category list, its groups and the
// saved-file names (results), the records each page is handed (SalvaneDelivery) and the
// conversion that makes them (DeviceScanManager), which goes by the record type of the row's list
// (ConvertRecords, TakeRecords) and splits the files of an attachment row into pictures and media.
//
// The pages are not in the rows: they live in the libraries above this one (results, media,
// wechat_views) and register their makers by number (results/SalvanePageFactory.h).

#include <QList>
#include <QString>
#include <QtGlobal>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "SystemConversions.h"
#include "WxConversions.h"
#include "WxRecordObjects.h"
#include "scan/CategoryRows.h"
#include "scan/ScanDelivery.h"

// The attachments of SMS, notes or WeChat: the pictures, then the other media.
struct SalvaneAttachments {
    QList<NSDeletedFile> Pictures;
    QList<NSDeletedFile> Media;
};

// What the conversions of the scan's lists use of the bridge.
struct SConversionEnv {
    PauseGate Gate;                                           // passed before each record
    QString BackUpPath;                                       // the scan's backup folder, ending in "/"
    std::shared_ptr<const std::vector<SWxOwnData>> Accounts;  // the scan's own WeChat accounts
    SWxConversionEnv Wx;
};

// ---- the conversions of the WeChat lists and of the files -------------------------------------
inline std::optional<NSWXAddressBook> ConvertRecords(const SWxContact* first, const SConversionEnv& env)
{
    return ConvertWxContacts(first, *env.Accounts, env.Wx);
}
inline QList<NSWXChatRecordData> ConvertRecords(const SWxChatFriend* first, const SConversionEnv& env)
{
    return ConvertWxChats(first, *env.Accounts, env.Wx);
}
inline QList<NSWXChatRecordData> TakeRecords(SWxChatFriend* first, const SConversionEnv& env)
{
    return TakeWxChats(first, *env.Accounts, env.Wx);
}
inline QList<NSDeletedFile> ConvertRecords(const SMediaFile* first, const SConversionEnv& env)
{
    return ConvertMedia(first, env.BackUpPath);
}

namespace category_table {

using Rows = CategoryRowTypes;
inline constexpr size_t kRowCount = kCategoryRowCount;
inline constexpr const auto& kRows = kCategoryRows;

// A list's records converted by their type: those of the phone's own apps wait at the pause gate
// only (SystemConversions.h), the others take the whole environment.
template <typename Record>
auto ConvertList(const Record* first, const SConversionEnv& env)
{
    if constexpr (requires { ConvertRecords(first, env.Gate); }) return ConvertRecords(first, env.Gate);
    else return ConvertRecords(first, env);
}
template <typename Record>
auto TakeList(Record* first, const SConversionEnv& env)
{
    if constexpr (requires { TakeRecords(first, env.Gate); }) return TakeRecords(first, env.Gate);
    else return TakeRecords(first, env);
}

// The records the page of row I is handed, made from the scan's list: by the record type of the
// list, the files of an attachment row split into pictures and media.
template <size_t I>
auto Convert(const ScanRecord<std::tuple_element_t<I, Rows>::Code>* first, const SConversionEnv& env)
{
    if constexpr (std::get<I>(kRows).Attachments) {
        SalvaneAttachments out;
        ConvertAttachments(first, env.BackUpPath, out.Pictures, out.Media);
        return out;
    } else {
        return ConvertList(first, env);
    }
}

// The same records of a list handed over to be taken: its messages are let go as they are
// converted. Only the kinds of records with such a conversion compile.
template <size_t I>
auto Take(ScanRecord<std::tuple_element_t<I, Rows>::Code>* first, const SConversionEnv& env)
{
    return TakeList(first, env);
}

// The kind of records of row I; void for a row without records.
template <size_t I, EScanType Code = std::tuple_element_t<I, Rows>::Code>
struct SValueOf {
    using Type = decltype(Convert<I>(nullptr, std::declval<const SConversionEnv&>()));
};
template <size_t I>
struct SValueOf<I, SCANTYPE_NONE> {
    using Type = void;
};

}  // namespace category_table

// ---- what is derived from the table -----------------------------------------------------------
namespace category_table {

// Every row's CategoryInfo, by number.
inline constexpr auto kInfos = std::apply(
    [](const auto&... row) {
        return std::array<salvane::CategoryInfo, sizeof...(row)>{static_cast<const salvane::CategoryInfo&>(row)...};
    },
    kRows);

constexpr bool InNumberOrder()
{
    for (size_t i = 0; i < kInfos.size(); ++i)
        if (kInfos[i].Category != long(i)) return false;
    return true;
}
static_assert(InNumberOrder(), "the rows go by category number, from 0 on");

// The row whose scan list has that code; kRowCount when none.
template <EScanType Code>
constexpr size_t RowOfScanCode()
{
    size_t found = kRowCount;
    [&]<size_t... I>(std::index_sequence<I...>)
    {
        ((std::tuple_element_t<I, Rows>::Code == Code&& Code != SCANTYPE_NONE ? found = I : found), ...);
    }
    (std::make_index_sequence<kRowCount>{});
    return found;
}

// The variant of every kind of records a row names, each once, in row order, after monostate.
template <typename Variant, typename Records>
struct SAddKind;
template <typename... Kinds, typename Records>
struct SAddKind<std::variant<Kinds...>, Records> {
    using Type = std::conditional_t<std::is_void_v<Records> || (std::is_same_v<Records, Kinds> || ...),
                                    std::variant<Kinds...>, std::variant<Kinds..., Records>>;
};
template <typename Variant, typename KindTuple>
struct SKinds;
template <typename Variant>
struct SKinds<Variant, std::tuple<>> {
    using Type = Variant;
};
template <typename Variant, typename First, typename... Rest>
struct SKinds<Variant, std::tuple<First, Rest...>> {
    using Type = typename SKinds<typename SAddKind<Variant, First>::Type, std::tuple<Rest...>>::Type;
};

// The kind of records of every row, in row order.
template <size_t... I>
std::tuple<typename SValueOf<I>::Type...> ValuesOf(std::index_sequence<I...>);
using Values = decltype(ValuesOf(std::make_index_sequence<kRowCount>{}));

}  // namespace category_table

// One category's records as the scan hands them to its page: one value of the kind its row names,
// carried from the scan thread to the main thread. Qt's containers share their data, so a delivery
// is cheap to copy and the scan thread never touches it again. A page takes its alternative with
// std::get_if; any other alternative counts as an empty delivery.
using SalvaneDelivery = category_table::SKinds<std::variant<std::monostate>, category_table::Values>::Type;

// The records the page of that category is handed.
template <long Category>
requires(Category >= 0 && Category < long(category_table::kRowCount)) using RecordsOf =
    typename category_table::SValueOf<size_t(Category)>::Type;

namespace salvane {

inline constexpr long kCategoryCount = long(category_table::kRowCount);  // pages 0..17
inline constexpr long kSelectionCount = 17;                              // selection slots 0..16
inline constexpr long kLastRecordCategory = 14;                          // pages 0..14 hold records

// Every category 0..17 by number.
inline std::span<const CategoryInfo> Categories() { return category_table::kInfos; }

// The entry of a category; null outside 0..17.
const CategoryInfo* CategoryInfoOf(long category);

struct GroupInfo {
    long Head;
    const char* NameKey;  // "ui" text of the head row
    // The categories of the group in list order.
    std::span<const long> Categories;
};

// The three groups in list order.
std::span<const GroupInfo> Groups();

// The group of a category or head type; null for any other number.
const GroupInfo* GroupOf(long type);

// Whether the edition offers a category in the selection panel.
bool IsOffered(qint64 edition, long category);

// The category whose records come from that scan bit; -1 for SCANTYPE_NONE and values that are
// not one category.
long CategoryOfScanType(EScanType type);

}  // namespace salvane
