// The quicksort behind Sort: median of three, the pivot parked at up - 1, the smaller part
// sorted by recursion and the larger one by the loop. One template, so that the fast paths
// over numbers and strings make exactly the comparisons and moves of the general path.
#pragma once

#include <cstdint>
#include <utility>

// Sorts items[lo..up] by less(a, b) ("a sorts before b"). Returns false when an
// inconsistent order drives a scan beyond the range (the items are then partly reordered).
template <typename Item, typename Less> bool QuickSortItems(Item *items, int64_t lo, int64_t up, Less &less)
{
    while (lo < up) {
        if (less(items[up], items[lo])) std::swap(items[lo], items[up]);
        if (up - lo == 1) break;
        int64_t i = lo + (up - lo) / 2;
        if (less(items[i], items[lo])) {
            std::swap(items[i], items[lo]);
        } else if (less(items[up], items[i])) {
            std::swap(items[i], items[up]);
        }
        if (up - lo == 2) break;
        Item pivot = items[i];
        std::swap(items[i], items[up - 1]);
        // Invariant: items[lo..i] do not sort after the pivot, items[j..up] not before it.
        int64_t j = up - 1;
        i = lo;
        for (;;) {
            while (less(items[++i], pivot)) {
                if (i >= up) return false;
            }
            while (less(pivot, items[--j])) {
                if (j <= lo) return false;
            }
            if (j < i) break;
            std::swap(items[i], items[j]);
        }
        std::swap(items[up - 1], items[i]);
        // Recurse on the smaller part, loop on the larger one.
        if (i - lo < up - i) {
            if (!QuickSortItems(items, lo, i - 1, less)) return false;
            lo = i + 1;
        } else {
            if (!QuickSortItems(items, i + 1, up, less)) return false;
            up = i - 1;
        }
    }
    return true;
}
