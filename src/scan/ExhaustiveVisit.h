#pragma once
// Visits over the delivery variants with one case per alternative and no default: a visitor that
// misses an alternative does not compile, so a new kind of records cannot go unhandled.
//
//   ExhaustiveVisit(delivery, Overloaded{
//       [](std::monostate) {},
//       [&](const QList<NSCallLogData>& calls) { ... },
//       ...});

#include <type_traits>
#include <utility>
#include <variant>

// The cases of a visit, each a lambda taking one alternative.
template <typename... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
template <typename... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

template <typename Visitor, typename Variant>
struct SVisitsEvery : std::false_type {
};
template <typename Visitor, typename... Alternatives>
struct SVisitsEvery<Visitor, std::variant<Alternatives...>>
    : std::bool_constant<(std::is_invocable_v<Visitor&, const Alternatives&> && ...)> {
};

// Whether the visitor has a case for every alternative of the variant.
template <typename Visitor, typename Variant>
concept VisitsEvery = SVisitsEvery<std::remove_cvref_t<Visitor>, std::remove_cvref_t<Variant>>::value;

// std::visit for a visitor with a case for every alternative; any other visitor is refused.
template <typename Variant, typename Visitor>
requires VisitsEvery<Visitor, Variant>
decltype(auto) ExhaustiveVisit(const Variant& variant, Visitor&& visitor)
{
    return std::visit(std::forward<Visitor>(visitor), variant);
}
