/*
 * Turns the rows of CategoryRows.h into the table of scan categories, sorted by turn, and looks
 * entries up in it by scan type. The table is built on the first call of ScanCategories and kept
 * for the life of the program, so the pointers the two lookups return stay valid. Rows whose
 * ParserClass is void get no entry; the static_asserts check turns and constructors while
 * compiling.
 */
#include "ScanParserRegistry.h"

#include <algorithm>
#include <array>
#include <type_traits>

#include "CategoryRows.h"

namespace {

// Every category with a parser has a turn of its own.
constexpr bool TurnsAreDistinct()
{
    std::array<int, kCategoryRowCount> turns{};
    size_t n = 0;
    ForEachCategoryRow([&]<size_t I>(const auto& row) {
        if constexpr (!std::is_void_v<typename std::remove_cvref_t<decltype(row)>::ParserClass>)
            turns[n++] = row.Turn.Order;
    });
    // Compares just the n filled slots: rows without a parser leave zeros at the end of the array,
    // and two of those would look like a clash.
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (turns[i] == turns[j]) return false;
    return true;
}
static_assert(TurnsAreDistinct(), "two categories with the same turn");

}  // namespace

const std::vector<SScanCategory>& ScanCategories()
{
    static const std::vector<SScanCategory> table = [] {
        std::vector<std::pair<int, SScanCategory>> turns;
        ForEachCategoryRow([&]<size_t I>(const auto& row) {
            using Parser = typename std::remove_cvref_t<decltype(row)>::ParserClass;
            if constexpr (!std::is_void_v<Parser>) {
                constexpr bool perAccount = std::is_constructible_v<Parser, const SParserContext&, CScanResults&, int>;
                static_assert(perAccount || std::is_constructible_v<Parser, const SParserContext&, CScanResults&>,
                              "a parser is made from its context and result store, and an account index per account");
                // The row is read by its index because the parameter row can't serve in a constant
                // expression.
                static_assert(std::get<I>(kCategoryRows).Turn.Order > 0, "a category with a parser has its turn");
                ScanParserFactory make;
                if constexpr (perAccount) make = MakeAccountScanParser<Parser>;
                else make = MakeScanParser<Parser>;
                turns.push_back({row.Turn.Order,
                                 {row.Code, row.Turn.RunMask, row.Turn.ProgressTextKey, perAccount, std::move(make)}});
            }
        });
        // Turns are distinct, so the unstable sort still gives one fixed order.
        std::sort(turns.begin(), turns.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<SScanCategory> out;
        for (auto& [turn, category] : turns) out.push_back(std::move(category));
        return out;
    }();
    return table;
}

const SScanCategory* FindScanCategory(EScanType type)
{
    for (const SScanCategory& c : ScanCategories())
        if (c.Type == type) return &c;
    return nullptr;
}

const ScanParserFactory* FindScanParser(EScanType type)
{
    const SScanCategory* c = FindScanCategory(type);
    return c && c->Parser ? &c->Parser : nullptr;
}
