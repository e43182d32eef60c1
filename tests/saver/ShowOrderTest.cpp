// The shuffled order: every picture once a round, another order each
// round, and never one picture twice in a row.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "saver/ShowOrder.h"

namespace {

std::vector<std::int32_t> roundOf(const saver::ShowOrder& order, std::int32_t count) {
    std::vector<std::int32_t> round;
    for (std::int32_t i = 0; i < count; ++i) round.push_back(order.entry(i));
    return round;
}

class ShuffledOrder : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(ShuffledOrder, EveryPictureOnceARoundAnotherOrderEachRoundNoneTwiceInARow) {
    const std::int32_t count = GetParam();
    std::vector<std::int32_t> listOrder(static_cast<std::size_t>(count));
    std::iota(listOrder.begin(), listOrder.end(), 0);
    saver::ShowOrder order;
    EXPECT_EQ(roundOf(order, count), listOrder) << "the list's order until shuffled";
    order.shuffle(count);
    std::vector<std::int32_t> before = listOrder;
    std::vector<int> firsts(static_cast<std::size_t>(count));
    for (int round = 0; round < 300; ++round) {
        const std::vector<std::int32_t> now = roundOf(order, count);
        std::vector<std::int32_t> sorted = now;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(sorted, listOrder) << "round " << round << " is not every picture once";
        if (count >= 2) {
            EXPECT_NE(now.front(), before.back()) << "the same picture twice, round " << round;
        }
        if (count >= 3) {
            EXPECT_NE(now, before) << "round " << round << " repeats the one before";
        }
        ++firsts[static_cast<std::size_t>(now.front())];
        before = now;
        order.nextRound();
    }
    // Drawn, not turned: over 300 rounds every picture starts some (with
    // two, each round must start with the one that did not end the last).
    if (count >= 3 && count <= 10) {
        for (int n : firsts) EXPECT_GT(n, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, ShuffledOrder, ::testing::Values(1, 2, 3, 7, 1000),
                         [](const ::testing::TestParamInfo<std::int32_t>& p) {
                             return std::to_string(p.param) + "Pictures";
                         });

// The start reads the first picture before the form is made: the round it
// read it for is the one the show takes, once, and only for a list of as
// many pictures.
TEST(ShowOrder, TheRoundDrawnAheadIsTheNextShuffleOfAsManyPictures) {
    for (int run = 0; run < 20; ++run) {
        const std::int32_t first = saver::ShowOrder::drawAhead(50);
        saver::ShowOrder order;
        order.shuffle(50);
        EXPECT_EQ(order.entry(0), first);
        saver::ShowOrder next;
        next.shuffle(50);
        EXPECT_NE(roundOf(next, 50), roundOf(order, 50)) << "taken twice";

        saver::ShowOrder::drawAhead(50);
        saver::ShowOrder other;
        other.shuffle(49);
        EXPECT_EQ(other.entry(49), 49) << "a round of 50 for a list of 49";
    }
}

}  // namespace
