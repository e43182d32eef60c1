#include "OwnDrawing.h"

#include <deque>

namespace platform {
namespace {

// Numbers of the two requests around each stretch: what comes between
// them is this client's own.
struct Stretch {
    std::uint32_t opened;
    std::uint32_t closed;
};

struct Stretches {
    std::deque<Stretch> ended;
    int depth = 0;
    std::uint32_t opened = 0;
};

Stretches& stretches() {
    static Stretches all;
    return all;
}

// Nothing reads them while no lock is engaged: a show without one keeps
// only the last few.
constexpr std::size_t MostStretches = 256;

// Sequence numbers wrap at 32 bits: `a` comes before `b` when it is less
// than half the range behind.
bool before(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) < 0; }

}  // namespace

OwnDrawing::OwnDrawing(xcb_connection_t* c) : c_(c) {
    Stretches& all = stretches();
    if (c_ != nullptr && all.depth++ == 0) all.opened = xcb_no_operation(c_).sequence;
}

OwnDrawing::~OwnDrawing() {
    Stretches& all = stretches();
    if (c_ == nullptr || --all.depth != 0) return;
    if (all.ended.size() >= MostStretches) all.ended.pop_front();
    all.ended.push_back({all.opened, xcb_no_operation(c_).sequence});
    // Sent now: until the server has the closing request, another client's
    // drawing would be stamped with a number inside the stretch.
    xcb_flush(c_);
}

bool isOwnDrawing(std::uint32_t sequence) {
    std::deque<Stretch>& ended = stretches().ended;
    while (!ended.empty() && !before(sequence, ended.front().closed)) ended.pop_front();
    return !ended.empty() && before(ended.front().opened, sequence);
}

void forgetOwnDrawings() { stretches().ended.clear(); }

}  // namespace platform
