// What turns a picture file into pixels, behind an interface: the toolkit
// links no image library, so the decoding can live elsewhere (in this
// process or another). Header only.
#pragma once

#include <QImage>
#include <QSize>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PictureFit.h"

namespace toolkit {

struct DecodedPicture {
    // The picture's own size in pixels, upright.
    QSize fullSize;
    // One image per box asked for, upright, fitted to its box exactly as
    // platform::fitPicture fits it.
    std::vector<QImage> images;
    // When it was taken, "YYYY:MM:DD HH:MM:SS" as its EXIF says; empty when
    // the decoder knows none.
    std::string taken = {};
};

// A decode that was started and may not be done yet.
class PendingPicture {
  public:
    virtual ~PendingPicture() = default;
    // Whether waiting would return at once.
    virtual bool ready() const = 0;
    // Calls `done` once waiting would return at once, from the event loop
    // (or from a decoder's own call that hands on what is ready), never
    // after this is destroyed; for a decode that is not ready yet.
    // Decoders that cannot tell call it at once, and the wait after it
    // waits.
    virtual void whenReady(std::function<void()> done) { done(); }
    // The decoded picture, empty when the file is not a picture; waits for
    // it first when it is not ready. While it waits, the event loop goes on:
    // input, timers and the lock's events are handled meanwhile. Called
    // once. Must not throw.
    virtual std::optional<DecodedPicture> wait() = 0;
    // After an empty result: true when it says that the file is not a
    // picture, false when no decoder could look at it (asking again later
    // may give another answer).
    virtual bool judged() const { return true; }
    // When the decode became ready, for a decoder that decodes elsewhere
    // and tells; empty before, and for one that decodes within start.
    virtual std::optional<std::chrono::steady_clock::time_point> readyAt() const {
        return std::nullopt;
    }
};

class PictureDecoder {
  public:
    virtual ~PictureDecoder() = default;

    // Decodes the regular file open on `fd` (read from its current offset;
    // the descriptor stays the caller's) to one image per box, each fitted
    // to its box, a screen, as platform::fitPicture fits it: scaled down
    // with the aspect kept, never enlarged, in the screen's device pixels;
    // a box of no size asks for the picture's own size. Empty when the file
    // is not a picture it can read. Must not throw.
    virtual std::optional<DecodedPicture> decode(int fd,
                                                 const std::vector<platform::FitScreen>& boxes) = 0;

    // Starts the same decode, to be waited for later. The descriptor stays
    // the caller's and may be closed as soon as this returns. Decoders that
    // decode elsewhere take their own copy; this one decodes at once.
    virtual std::unique_ptr<PendingPicture> start(int fd,
                                                  const std::vector<platform::FitScreen>& boxes) {
        return std::make_unique<Done>(decode(fd, boxes));
    }

  private:
    class Done : public PendingPicture {
      public:
        explicit Done(std::optional<DecodedPicture> picture) : picture_(std::move(picture)) {}
        bool ready() const override { return true; }
        std::optional<DecodedPicture> wait() override { return std::move(picture_); }

      private:
        std::optional<DecodedPicture> picture_;
    };
};

}  // namespace toolkit
