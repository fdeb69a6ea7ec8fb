#pragma once
// The selection of a WeChat page: which items (numbered 0 .. size-1) are ticked, and in what order
// they were ticked, which is the order they are saved in.

#include <QtGlobal>

#include <vector>

class WxTickOrder {
public:
    // `size` items, none ticked.
    void Reset(size_t size)
    {
        Stamps.assign(size, 0);
        NextStamp = 1;
        nTicked = 0;
    }
    void Clear() { Reset(Stamps.size()); }

    // Ticks or unticks an item (numbers out of range are ignored). An item ticked again keeps its
    // place, unless `moveToEnd`: then it counts as ticked last.
    void Set(int item, bool on, bool moveToEnd = false)
    {
        if (item < 0 || size_t(item) >= Stamps.size()) return;
        quint64& stamp = Stamps[size_t(item)];
        if (on) {
            if (stamp == 0) ++nTicked;
            if (stamp == 0 || moveToEnd) stamp = NextStamp++;
        } else if (stamp != 0) {
            stamp = 0;
            --nTicked;
        }
    }

    bool IsTicked(int item) const { return item >= 0 && size_t(item) < Stamps.size() && Stamps[size_t(item)] != 0; }
    int Count() const { return nTicked; }
    size_t Size() const { return Stamps.size(); }
    bool AllTicked() const { return !Stamps.empty() && size_t(nTicked) == Stamps.size(); }

    // The ticked items, first ticked first.
    std::vector<int> InTickOrder() const;

private:
    std::vector<quint64> Stamps;  // per item: 0 not ticked, else the order of ticking
    quint64 NextStamp = 1;
    int nTicked = 0;
};
