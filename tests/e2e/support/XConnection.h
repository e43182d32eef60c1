// The test's own connection to an X server, for looking at the screen.
#pragma once

#include <xcb/xcb.h>

#include <memory>
#include <string>

namespace e2e {

class XConnection {
  public:
    // Connects to `display` (":N"). Throws std::runtime_error when it cannot.
    explicit XConnection(const std::string& display);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    const xcb_screen_t& screen() const { return *screen_; }
    xcb_window_t root() const { return screen_->root; }
    const std::string& display() const { return display_; }

    // The atom named `name`, created when it does not exist yet.
    xcb_atom_t atom(const std::string& name) const;

    // Waits until the server has handled every request sent so far.
    void sync() const;

  private:
    std::string display_;
    xcb_connection_t* connection_ = nullptr;
    const xcb_screen_t* screen_ = nullptr;
};

// Frees an xcb reply with free(), as xcb requires.
struct FreeReply {
    void operator()(void* reply) const;
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

}  // namespace e2e
