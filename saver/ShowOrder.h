// The order the show takes the list's pictures in: the list's own, or
// shuffled — every picture once a round, a new order each round, and never
// the same picture twice in a row, where the list has more than one.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace saver {

class ShowOrder {
  public:
    // In the list's order until shuffle() is called.
    ShowOrder();

    // From now on a shuffled order for a list of `count` pictures, its first
    // round drawn now: never the list's own order where another can be.
    void shuffle(std::int32_t count);
    bool shuffled() const { return shuffled_; }
    // Draws now the first round that the next shuffle() of a list of
    // `count` pictures takes (so the start can read its first picture ahead
    // before the form is made); gives the round's first entry. A shuffle of
    // a list of another count draws its own.
    static std::int32_t drawAhead(std::int32_t count);

    // The list entry shown at `position` of the round (0 is the first).
    std::int32_t entry(std::int32_t position) const;
    // The next round, when the show wraps after its last picture: another
    // order than the round before (where the list has three pictures or
    // more), and not starting with the picture that ended it (two or more).
    void nextRound();

  private:
    void draw();

    bool shuffled_ = false;
    std::vector<std::int32_t> round_;
    std::mt19937 random_;
};

}  // namespace saver
