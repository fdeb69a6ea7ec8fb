/*
 * Lists the ticked items by sorting on their stamps: stamps 3, 0, 1 give items 2, 0, since item 1
 * is not ticked.
 */
#include "WxTickOrder.h"

#include <algorithm>
#include <utility>

std::vector<int> WxTickOrder::InTickOrder() const
{
    std::vector<std::pair<quint64, int>> order;
    order.reserve(size_t(nTicked));
    for (size_t i = 0; i < Stamps.size(); ++i)
        if (Stamps[i]) order.emplace_back(Stamps[i], int(i));
    std::sort(order.begin(), order.end());
    std::vector<int> out;
    out.reserve(order.size());
    for (const auto& entry : order) out.push_back(entry.second);
    return out;
}
