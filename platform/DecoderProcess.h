// One running decoding helper (kova-decoder or kova-decoder-all), seen from
// the saver: started
// with a socket of its own, handed one picture file at a time, ended. What
// crosses the socket is platform/DecoderWire.h; nothing the helper answers
// is trusted further than it is checked here.
#pragma once

#include <sys/types.h>

#include <QImage>
#include <QSize>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/PictureFit.h"

namespace platform {

namespace wire {
struct Reply;
}

class DecoderProcess {
  public:
    // Starts `program` with `args`: its socket as descriptor 3, standard
    // input and output on /dev/null, standard error this process's, no other
    // descriptor, every signal at its default, and of the environment only
    // what fonts and the sanitizers need (no DISPLAY, no session bus).
    // Null when it cannot be started.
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
    DecoderProcess(pid_t pid, int socket) : pid_(pid), socket_(socket) {}
    Answer check(const wire::Reply& reply);
    void endRequest();

    pid_t pid_;
    int socket_;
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
