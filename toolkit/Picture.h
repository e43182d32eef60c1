// Pictures loaded from files.
#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Error.h"
#include "PictureFit.h"
#include "toolkit/PictureDecoder.h"

namespace toolkit {

// A decoded picture. Copies share one decode: letting go of its pixels lets
// go of them for every copy.
class Picture {
  public:
    Picture() = default;

    // Width and height of the whole picture, upright, in HIMETRIC units
    // (0.01 mm) at the screen's logical DPI. Throw platform::Error
    // (InvalidPicture) on an empty picture.
    std::int32_t Width() const;
    std::int32_t Height() const;

    bool isNull() const { return state_ == nullptr; }
    // The decoded pixels for the first box asked for, upright; smaller than
    // the picture itself when it was decoded straight to a smaller size.
    // Null once they were let go of.
    const QImage& pixels() const;
    // The decoded pixels for every box asked for, in the same order; none
    // once they were let go of.
    const std::vector<QImage>& images() const;
    // How many images were decoded, and each one's size and QImage cache
    // key, which stay when the pixels go.
    std::size_t imageCount() const;
    QSize imageSize(std::size_t i) const;
    qint64 imageKey(std::size_t i) const;
    // The picture's own size in pixels, upright.
    QSize fullSize() const;
    // When it was taken, "YYYY:MM:DD HH:MM:SS" as the file's EXIF says;
    // empty when it says none.
    const std::string& taken() const;

    // Lets go of the pixels, in every copy: once the X server holds its own
    // copy of each image, the memory they lie in (the decoder's memfd) is
    // given back. The sizes and keys stay.
    void letGoOfPixels();
    // Whether `other` is a copy of this one: the same decode.
    bool sameAs(const Picture& other) const { return state_ == other.state_; }

  private:
    friend class PictureLoad;
    struct State {
        QSize fullSize;
        std::vector<QImage> images;
        std::vector<QSize> sizes;
        std::vector<qint64> keys;
        std::string taken;
    };
    std::shared_ptr<State> state_;
};

// A load under way: what LoadPicture does, begun at once and taken once the
// decode is done, so that nothing has to wait for it. Destroying it drops
// the load.
class PictureLoad {
  public:
    PictureLoad(const PictureLoad&) = delete;
    PictureLoad& operator=(const PictureLoad&) = delete;
    ~PictureLoad();

    // Whether take() returns, or throws, at once.
    bool ready();
    // Calls `done` once, from the event loop, when the load is ready; never
    // after this is destroyed. For a load that is not ready yet.
    void whenReady(std::function<void()> done);
    // The picture, as LoadPicture gives it, or throws as it throws; waits
    // for it first (running the event loop) when it is not ready. Once.
    Picture take();

  private:
    friend std::unique_ptr<PictureLoad> StartLoadingPicture(
        const std::string&, const std::vector<platform::FitScreen>&);
    PictureLoad(std::string path, std::vector<platform::FitScreen> boxes);
    // Opens the file and hands it to the decoder.
    void begin();
    // Takes in what the decode that is done gave, without waiting.
    void settle();
    // Waits for the decode under way and takes in what it gave.
    void waitOnce();
    void accept(std::optional<DecodedPicture> decoded, bool judged);
    void fail(const platform::Error& error);
    void armDone();

    std::string path_;
    std::vector<platform::FitScreen> boxes_;
    struct Read;
    std::unique_ptr<Read> read_;
    std::unique_ptr<PendingPicture> pending_;
    // Taken over from what was read ahead: asked again when no decoder
    // could look at it then.
    bool readAhead_ = false;
    std::optional<Picture> picture_;
    std::optional<platform::Error> error_;
    std::function<void()> done_;
};

// Loads the picture file `path` (bytes, as the file system names it),
// turned upright, once for each of `boxes` (screens): each image is the
// picture fitted to its screen as platform::fitPicture fits it, decoded
// straight to that size. A box of no size, or no box at all, asks for the
// picture's own size. The file is opened without blocking and read only
// when it is a regular file; the installed PictureDecoder decodes it. The
// picture loaded last for the same boxes (a few sets of them are kept: one
// for each monitor showing a picture of its own), and what was read ahead
// (ReadAhead), are taken as they are while their file is unchanged: each
// picture is decoded once, however often it is loaded. Pictures are loaded
// and read ahead on one thread only.
//
// Starts at once; a file that cannot be opened fails at once. The load
// throws platform::Error when taken: PathNotFound when the file's directory
// is missing, FileNotFound when the file is, InvalidPicture when it is no
// regular file, no decoder is installed, or the decoder cannot read it.
std::unique_ptr<PictureLoad> StartLoadingPicture(const std::string& path,
                                                 const std::vector<platform::FitScreen>& boxes);
// The same, waited for (running the event loop while the decode runs).
Picture LoadPicture(const std::string& path, const std::vector<platform::FitScreen>& boxes);
// The same for one box of `fitWithin` pixels (fitWithin()).
Picture LoadPicture(const std::string& path, QSize fitWithin = {});

// Starts decoding `path` for `boxes` ahead of the LoadPicture that will ask
// for it, so that load finds it done. That load takes what was read ahead
// only while the file is still the one read (the same device, inode, size
// and modification and change times); a file changed or gone since is read
// again, or fails, as it would have. What a call does not ask for again of
// what was read ahead before is dropped: one call, one picture. Nothing is
// read when the file is the picture loaded last for those boxes, unchanged.
// Never throws.
void ReadAhead(const std::string& path, const std::vector<platform::FitScreen>& boxes);
// A picture to read ahead, and the boxes it is for.
struct PictureAhead {
    std::string path;
    std::vector<platform::FitScreen> boxes;
};
// The same for several pictures at once, each for its own boxes (a picture
// for each monitor): all of them are read ahead, in this order.
void ReadAhead(const std::vector<PictureAhead>& pictures);
// The same for pictures needed in `neededInMs` (the show's next tick):
// read only a margin before then (ReadAheadMarginMs), so that the
// pictures are held no longer than the show needs them; at once when the
// margin is that long or longer. What was read ahead before and is not
// asked for again goes at once. A later call, or a load of one of them
// meanwhile, replaces the read not yet begun; so does installing a decoder.
void ReadAheadBy(const std::vector<PictureAhead>& pictures, std::uint32_t neededInMs);
// How long before they are needed pictures of `bytes` in all are read
// ahead: three times what their read is expected to take, and
// MinReadAheadMarginMs more. Expected is the longest of the last reads
// ahead (from the call that asked for them to the last of them decoded),
// or longer for more bytes than those took, at the slowest a byte took
// among them; before any was read, as long as can be (they are read at
// once).
std::uint32_t ReadAheadMarginMs(std::uint64_t bytes = 0);
constexpr std::uint32_t MinReadAheadMarginMs = 150;

// The decoder LoadPicture hands files to; none (nullptr) makes every file
// not a picture. Not owned; it must outlive its use. Installing one forgets
// what was read ahead and the picture loaded last.
void setPictureDecoder(PictureDecoder* decoder);

// A box of `box` pixels: a screen of that size at 96 DPI with a device pixel
// to each of its pixels; an invalid or empty size asks for no fitting.
platform::FitScreen fitWithin(QSize box);

}  // namespace toolkit
