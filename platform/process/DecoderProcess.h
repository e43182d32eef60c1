// One running decoding helper (kova-decoder or kova-decoder-all), seen from
// the saver: started with a socket of its own, in a user and a PID
// namespace of its own where the kernel lets it, handed one picture file at
// a time, ended. What crosses the socket is DecoderWire.h; nothing
// the helper answers or writes is trusted further than it is checked here.
#pragma once

#include <sys/types.h>

#include <QImage>
#include <QSize>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PictureFit.h"

namespace platform {

namespace wire {
struct Reply;
}

class DecoderProcess {
  public:
    // Starts `program` with `args`: its socket as descriptor 3, standard
    // output on /dev/null, standard error a pipe that this process reads,
    // standard input a pipe closed once the helper's namespaces are ready,
    // no other descriptor, in a session of its own, every signal at its
    // default, and of the environment only what fonts and the sanitizers
    // need (no DISPLAY, no session bus). Where the kernel lets an
    // unprivileged process make them, it runs in a user and a PID namespace
    // of its own, its user and group mapped to themselves: it is the first
    // process there and sees no other. Where the kernel does not, that is
    // said on standard error, once, and helpers are started without. Null
    // when it cannot be started.
    static std::unique_ptr<DecoderProcess> start(const std::string& program,
                                                 const std::vector<std::string>& args);

    // Kills the helper (SIGKILL) unless it has ended; it is reaped later,
    // never waited for.
    ~DecoderProcess();
    DecoderProcess(const DecoderProcess&) = delete;
    DecoderProcess& operator=(const DecoderProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Readable when an answer has come or the helper has gone.
    int socket() const { return socket_; }

    // How much of what the helper writes to its standard error is passed
    // on, from its start and from each request on.
    static constexpr std::size_t ErrorShare = 4096;
    // Readable when the helper has written to its standard error, or has
    // gone.
    int errors() const { return errors_; }
    // Passes on to this process's standard error what the helper has
    // written to its own, within its share, control characters (but the
    // newline and the tab) written as \xHH; never waits. False when nothing
    // more is to be read before the next request: the share is spent (a
    // helper that writes on then waits on its full pipe, and is given up at
    // the time limit) or the helper has gone.
    bool passOnErrors();

    // Asks for the picture open on `picture` (the descriptor stays the
    // caller's) fitted to each of `boxes` (screens, as fitPicture fits
    // pictures; a box of no size for the picture's own size); at most
    // wire::MaxBoxes of them. False when the request cannot be made or
    // sent: the helper is then of no further use.
    bool send(std::uint64_t id, int picture, const std::vector<FitScreen>& boxes);

    enum class Outcome {
        // No answer yet.
        Waiting,
        // The helper has shut itself off and reads requests from now on.
        Ready,
        Picture,
        NotAPicture,
        // The file is of a format this helper does not decode; the other
        // helper may.
        NotDecodedHere,
        // The helper has ended, or broke the rules of the socket: it is of no
        // further use.
        Gone,
    };
    struct Answer {
        Outcome outcome = Outcome::Waiting;
        QSize fullSize;
        // One per box sent, upright, exactly of the size fitPicture gives
        // the picture on its box; mapped read-only from the sealed memfd,
        // never copied.
        std::vector<QImage> images;
        // When the picture was taken, "YYYY:MM:DD HH:MM:SS", as the helper
        // read it from the file; empty when it told none or told no such
        // date.
        std::string taken = {};
    };
    // The helper's greeting, or then the answer to the request sent last,
    // without waiting for it.
    Answer receive();
    // Whether the helper has said it is ready; until then nothing it does
    // is a picture's doing.
    bool greeted() const { return greeted_; }
    // Whether it said its seccomp filter holds.
    bool filtered() const { return filtered_; }

    // Reaps helpers that were killed and have ended since.
    static void reapEnded();

  private:
    DecoderProcess(pid_t pid, int socket, int errors)
        : pid_(pid), socket_(socket), errors_(errors) {}
    Answer check(const wire::Reply& reply);
    void endRequest();

    pid_t pid_;
    int socket_;
    int errors_;
    std::size_t errorsLeft_ = ErrorShare;
    bool ended_ = false;
    bool greeted_ = false;
    bool filtered_ = false;
    // The request under way.
    std::uint64_t id_ = 0;
    std::vector<FitScreen> boxes_;
    std::vector<std::uint64_t> offsets_, capacities_;
    int pixels_ = -1;
};

}  // namespace platform
