#pragma once
#include <algorithm>
#include <vector>

namespace fray {

/// Orders scoreboard entries by kills, most first, then by deaths, fewest first; ties keep their order.
/// `T` has int fields `kills` and `deaths`.
template <class T>
void SortScoreEntries(std::vector<T>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const T& a, const T& b) {
    if (a.kills != b.kills) return a.kills > b.kills;
    return a.deaths < b.deaths;
  });
}

}  // namespace fray
