#include "saver/ShowOrder.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace saver {

namespace {
std::optional<ShowOrder>& drawnAhead() {
    static std::optional<ShowOrder> held;
    return held;
}
}  // namespace

ShowOrder::ShowOrder() : random_(std::random_device{}()) {}

std::int32_t ShowOrder::drawAhead(std::int32_t count) {
    drawnAhead().reset();
    ShowOrder order;
    order.shuffle(count);
    const std::int32_t first = order.entry(0);
    drawnAhead() = std::move(order);
    return first;
}

void ShowOrder::shuffle(std::int32_t count) {
    if (std::optional<ShowOrder> ahead = std::exchange(drawnAhead(), std::nullopt);
        ahead && ahead->round_.size() == static_cast<std::size_t>(std::max(count, 0))) {
        *this = std::move(*ahead);
        return;
    }
    shuffled_ = true;
    round_.resize(static_cast<std::size_t>(std::max(count, 0)));
    // The list's order stands as the round before the first.
    std::iota(round_.begin(), round_.end(), 0);
    draw();
}

std::int32_t ShowOrder::entry(std::int32_t position) const {
    if (!shuffled_ || position < 0 || static_cast<std::size_t>(position) >= round_.size())
        return position;
    return round_[static_cast<std::size_t>(position)];
}

void ShowOrder::nextRound() {
    if (shuffled_) draw();
}

void ShowOrder::draw() {
    const std::size_t n = round_.size();
    if (n < 2) return;
    const std::vector<std::int32_t> before = round_;
    // Redrawn while it repeats the round before or would show its last
    // picture again at once: at worst one draw in three for three pictures,
    // and about one in n for more.
    do {
        std::shuffle(round_.begin(), round_.end(), random_);
    } while (round_.front() == before.back() || (n >= 3 && round_ == before));
}

}  // namespace saver
