#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace ZurevEdavePlatform {

// Puts `items` into the order where position i takes the element that was at
// `order[i]`, one cycle of the permutation at a time, so a long list is never
// held twice. `order` is used up (it ends as the identity).
template <typename T>
void permuteInPlace(std::vector<T> &items, std::vector<std::uint32_t> &order) {
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i] == i) continue;
        T held = std::move(items[i]);
        std::size_t at = i;
        while (order[at] != i) {
            const std::size_t from = order[at];
            items[at] = std::move(items[from]);
            order[at] = static_cast<std::uint32_t>(at);
            at = from;
        }
        items[at] = std::move(held);
        order[at] = static_cast<std::uint32_t>(at);
    }
}

}  // namespace ZurevEdavePlatform
