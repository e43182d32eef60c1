// The requests this client draws into its own windows with, marked where
// they are sent, so that the screen lock (X11Lock) can tell the DAMAGE
// events they cause from another client's drawing into its windows.
//
// The server stamps each DAMAGE event with the number of the last request
// it had from this client: a drawing of this client's comes with the number
// of the request that drew, another client's with whatever this client sent
// last. A stretch of this client's drawing is put between two requests that
// draw nothing; what comes stamped between them is its own, and another
// client's drawing after it is stamped with the second's number or later.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>

namespace platform {

// While one lives, what this client sends on `c` paints its own windows (a
// put, a copy, a clear, or a map, move or unmap that uncovers a background
// the server paints). Stretches inside a stretch count as the outer one.
// To be made and ended on the thread that draws, between two turns of its
// event loop. Its end sends what was asked.
class OwnDrawing {
  public:
    explicit OwnDrawing(xcb_connection_t* c);
    ~OwnDrawing();
    OwnDrawing(const OwnDrawing&) = delete;
    OwnDrawing& operator=(const OwnDrawing&) = delete;

  private:
    xcb_connection_t* c_;
};

// Whether the DAMAGE event stamped `sequence` (its full sequence number)
// came from a stretch of this client's drawing. Events come in the order of
// their numbers: the stretches ended before `sequence` are forgotten.
bool isOwnDrawing(std::uint32_t sequence);

// Forgets every stretch (the lock ends).
void forgetOwnDrawings();

}  // namespace platform
