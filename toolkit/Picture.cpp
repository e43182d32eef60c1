#include "toolkit/Picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "Error.h"
#include "toolkit/App.h"
#include "toolkit/PictureDecoder.h"
#include "toolkit/Scheduler.h"

namespace toolkit {
namespace {
std::atomic<PictureDecoder*> installed{nullptr};

std::int32_t toHimetric(int pixels) { return platform::himetricOf(pixels, twipsPerPixel()); }

bool isDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

[[noreturn]] void notLoadable(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    if (!isDirectory(dir)) throw platform::Error(platform::err::PathNotFound, "Path not found");
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        throw platform::Error(platform::err::FileNotFound, "File not found");
    throw platform::Error(platform::err::InvalidPicture, "Invalid picture");
}

class OpenFile {
  public:
    explicit OpenFile(const std::string& path)
        // Without blocking: a FIFO in the picture directory would otherwise
        // hold the show until someone writes to it.
        : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (fd_ >= 0) close(fd_);
    }
    // Whether it is open on a regular file; devices, FIFOs, sockets and
    // directories are never read.
    bool regular() const {
        struct stat st {};
        return fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    }
    int fd() const { return fd_; }

  private:
    int fd_;
};

// What tells one state of a file from another without reading it: a file
// replaced, rewritten or touched has another.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const Identity& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

Identity identityOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// The regular file `path` names now, if it names one.
std::optional<Identity> identityOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return identityOf(st);
}

// A file as it was read, for the boxes it was read for.
struct Read {
    std::string path;
    std::vector<platform::FitScreen> boxes;
    Identity identity;
    bool sameAs(const std::string& p, const std::vector<platform::FitScreen>& b,
                const Identity& i) const {
        return path == p && boxes == b && identity == i;
    }
};

using SteadyClock = std::chrono::steady_clock;

struct Ahead : Read {
    std::unique_ptr<PendingPicture> pending;
    // When the call that asked for it began, and when the decoder's start
    // returned (a decoder that decodes within start is done by then).
    SteadyClock::time_point asked{}, started{};
};

// How long the last reads ahead took, in ms, and how large their files
// were, the most recent last.
struct ReadTime {
    double ms;
    off_t bytes;
};
constexpr std::size_t TimedReads = 8;
std::deque<ReadTime>& readTimes() {
    static std::deque<ReadTime> times;
    return times;
}
// Files smaller than this take what a read takes whatever their size: they
// tell nothing of the time a byte takes.
constexpr off_t TimedBytes = 64 << 10;

// Notes how long `a` took, as it is taken: to when it became ready, or, not
// ready yet, at least until now.
void noteReadTime(const Ahead& a) {
    SteadyClock::time_point end = SteadyClock::now();
    if (a.pending && a.pending->ready()) end = a.pending->readyAt().value_or(a.started);
    readTimes().push_back(
        {std::chrono::duration<double, std::milli>(end - a.asked).count(), a.identity.size});
    if (readTimes().size() > TimedReads) readTimes().pop_front();
}

// A read ahead asked for later (ReadAheadBy), not yet begun.
struct Later {
    std::vector<PictureAhead> pictures;
    Scheduler::Id timer = 0;
};
std::optional<Later>& later() {
    static std::optional<Later> held;
    return held;
}
void cancelLater() {
    if (later()) scheduler().stop(later()->timer);
    later().reset();
}
struct Last : Read {
    Picture picture;
};

// What is read ahead, each for the boxes it is read for.
std::vector<Ahead>& ahead() {
    static std::vector<Ahead> held;
    return held;
}
// The picture loaded last for each set of boxes (all the monitors, or one
// monitor's own), the most recent last; as many sets as a desk has
// monitors and more.
constexpr std::size_t LoadedSets = 8;
std::vector<Last>& loaded() {
    static std::vector<Last> held;
    return held;
}

// The picture loaded last for `boxes`, when it is `path` as it is now.
const Last* loadedAs(const std::string& path, const std::vector<platform::FitScreen>& boxes,
                     const Identity& now) {
    for (const Last& l : loaded()) {
        if (l.boxes == boxes) return l.sameAs(path, boxes, now) ? &l : nullptr;
    }
    return nullptr;
}

void remember(Last picture) {
    std::erase_if(loaded(), [&](const Last& l) { return l.boxes == picture.boxes; });
    loaded().push_back(std::move(picture));
    if (loaded().size() > LoadedSets) loaded().erase(loaded().begin());
}

// What is read ahead of `path` as it is now for `boxes`, if anything.
std::vector<Ahead>::iterator aheadAs(const std::string& path,
                                     const std::vector<platform::FitScreen>& boxes,
                                     const Identity& now) {
    return std::find_if(ahead().begin(), ahead().end(),
                        [&](const Ahead& a) { return a.sameAs(path, boxes, now); });
}

std::vector<platform::FitScreen> asked(const std::vector<platform::FitScreen>& boxes) {
    return boxes.empty() ? std::vector<platform::FitScreen>{platform::FitScreen{}} : boxes;
}

// What `decoded` holds, when it is a picture of `path` for `boxes`; throws as
// LoadPicture does when it is none.
DecodedPicture checked(const std::string& path, const std::vector<platform::FitScreen>& boxes,
                       std::optional<DecodedPicture> decoded) {
    if (!decoded || decoded->fullSize.isEmpty() || decoded->images.size() != boxes.size())
        notLoadable(path);
    for (const QImage& image : decoded->images) {
        if (image.isNull()) notLoadable(path);
    }
    return std::move(*decoded);
}
}  // namespace

std::int32_t Picture::Width() const {
    if (isNull()) throw platform::Error(platform::err::InvalidPicture, "Invalid picture");
    return toHimetric(state_->fullSize.width());
}

std::int32_t Picture::Height() const {
    if (isNull()) throw platform::Error(platform::err::InvalidPicture, "Invalid picture");
    return toHimetric(state_->fullSize.height());
}

const QImage& Picture::pixels() const {
    static const QImage none;
    return isNull() || state_->images.empty() ? none : state_->images.front();
}

const std::vector<QImage>& Picture::images() const {
    static const std::vector<QImage> none;
    return isNull() ? none : state_->images;
}

std::size_t Picture::imageCount() const { return isNull() ? 0 : state_->sizes.size(); }

QSize Picture::imageSize(std::size_t i) const {
    return i < imageCount() ? state_->sizes[i] : QSize();
}

qint64 Picture::imageKey(std::size_t i) const { return i < imageCount() ? state_->keys[i] : 0; }

QSize Picture::fullSize() const { return isNull() ? QSize() : state_->fullSize; }

const std::string& Picture::taken() const {
    static const std::string none;
    return isNull() ? none : state_->taken;
}

void Picture::letGoOfPixels() {
    if (!isNull()) state_->images.clear();
}

platform::FitScreen fitWithin(QSize box) {
    if (!box.isValid() || box.isEmpty()) return {};
    return {box.width(), box.height(), 15, 1};
}

void setPictureDecoder(PictureDecoder* decoder) {
    cancelLater();
    readTimes().clear();
    ahead().clear();
    loaded().clear();
    installed = decoder;
}

void ReadAhead(const std::string& path, const std::vector<platform::FitScreen>& boxes) {
    ReadAhead({PictureAhead{path, boxes}});
}

std::uint32_t ReadAheadMarginMs(std::uint64_t bytes) {
    if (readTimes().empty()) return std::numeric_limits<std::uint32_t>::max();
    double longest = 0, perByte = 0;
    for (const ReadTime& t : readTimes()) {
        longest = std::max(longest, t.ms);
        if (t.bytes >= TimedBytes) perByte = std::max(perByte, t.ms / static_cast<double>(t.bytes));
    }
    // A larger file than those read takes longer, by the slowest byte.
    const double expected = std::max(longest, perByte * static_cast<double>(bytes));
    const double margin = MinReadAheadMarginMs + 3 * expected;
    return margin >= std::numeric_limits<std::uint32_t>::max()
               ? std::numeric_limits<std::uint32_t>::max()
               : static_cast<std::uint32_t>(std::ceil(margin));
}

void ReadAheadBy(const std::vector<PictureAhead>& pictures, std::uint32_t neededInMs) {
    cancelLater();
    std::uint64_t bytes = 0;
    for (const PictureAhead& p : pictures) {
        if (const std::optional<Identity> now = identityOf(p.path))
            bytes += static_cast<std::uint64_t>(now->size);
    }
    const std::uint32_t margin = ReadAheadMarginMs(bytes);
    if (margin >= neededInMs) {
        ReadAhead(pictures);
        return;
    }
    // What is not asked for again goes now, not when the new is read.
    std::erase_if(ahead(), [&](const Ahead& a) {
        return std::none_of(pictures.begin(), pictures.end(), [&](const PictureAhead& p) {
            return a.path == p.path && a.boxes == asked(p.boxes);
        });
    });
    const Scheduler::Id timer = scheduler().start(neededInMs - margin, [] {
        if (!later()) return;
        const std::vector<PictureAhead> due = std::move(later()->pictures);
        cancelLater();
        ReadAhead(due);
    });
    later() = Later{pictures, timer};
}

void ReadAhead(const std::vector<PictureAhead>& pictures) {
    cancelLater();
    const SteadyClock::time_point askedAt = SteadyClock::now();
    std::vector<Ahead> kept;
    std::vector<std::pair<Read, std::string>> fresh;
    for (const PictureAhead& picture : pictures) {
        const std::vector<platform::FitScreen> wanted = asked(picture.boxes);
        const std::optional<Identity> now = identityOf(picture.path);
        if (!now) continue;  // the load that asks for it says why
        if (loadedAs(picture.path, wanted, *now) != nullptr) continue;
        if (const auto there = aheadAs(picture.path, wanted, *now); there != ahead().end()) {
            kept.push_back(std::move(*there));
            ahead().erase(there);
            continue;
        }
        const auto same = [&](const auto& r) { return r.sameAs(picture.path, wanted, *now); };
        if (std::any_of(kept.begin(), kept.end(), same) ||
            std::any_of(fresh.begin(), fresh.end(), [&](const auto& f) { return same(f.first); }))
            continue;
        fresh.push_back({Read{picture.path, wanted, *now}, picture.path});
    }
    // What is not asked for again goes before the new is asked for.
    ahead() = std::move(kept);
    PictureDecoder* decoder = installed;
    for (const auto& [read, path] : fresh) {
        const OpenFile file(path);
        struct stat st {};
        if (!file.regular() || decoder == nullptr || fstat(file.fd(), &st) != 0) continue;
        try {
            std::unique_ptr<PendingPicture> pending = decoder->start(file.fd(), read.boxes);
            ahead().push_back(Ahead{{path, read.boxes, identityOf(st)},
                                    std::move(pending),
                                    askedAt,
                                    SteadyClock::now()});
        } catch (const std::exception&) {
            // The load reads it again, and fails as it will.
        }
    }
}

struct PictureLoad::Read {
    Identity identity;
};

PictureLoad::PictureLoad(std::string path, std::vector<platform::FitScreen> boxes)
    : path_(std::move(path)), boxes_(asked(boxes)) {}

PictureLoad::~PictureLoad() = default;

std::unique_ptr<PictureLoad> StartLoadingPicture(const std::string& path,
                                                 const std::vector<platform::FitScreen>& boxes) {
    std::unique_ptr<PictureLoad> load(new PictureLoad(path, boxes));
    // Loaded now, it is read now: not again later.
    if (later() && std::any_of(later()->pictures.begin(), later()->pictures.end(),
                               [&](const PictureAhead& p) { return p.path == path; }))
        cancelLater();
    try {
        if (const std::optional<Identity> now = identityOf(path)) {
            if (const Last* last = loadedAs(path, load->boxes_, *now)) {
                load->picture_ = last->picture;
                return load;
            }
            if (const auto there = aheadAs(path, load->boxes_, *now); there != ahead().end()) {
                noteReadTime(*there);
                load->read_ =
                    std::make_unique<PictureLoad::Read>(PictureLoad::Read{there->identity});
                load->pending_ = std::move(there->pending);
                load->readAhead_ = true;
                ahead().erase(there);
                return load;
            }
        }
        load->begin();
    } catch (const platform::Error& e) {
        load->fail(e);
    }
    return load;
}

void PictureLoad::begin() {
    // Read ahead as it was then, it is not the file it is now.
    std::erase_if(ahead(), [&](const Ahead& a) { return a.path == path_; });
    const OpenFile file(path_);
    PictureDecoder* decoder = installed;
    struct stat st {};
    if (!file.regular() || decoder == nullptr || fstat(file.fd(), &st) != 0) notLoadable(path_);
    read_ = std::make_unique<Read>(Read{identityOf(st)});
    try {
        pending_ = decoder->start(file.fd(), boxes_);
    } catch (const std::exception&) {
        // A decoder that breaks its word still only fails this one file.
        accept(std::nullopt, true);
    }
}

void PictureLoad::fail(const platform::Error& error) {
    pending_.reset();
    // With the directory gone, nothing read of it is of use any more.
    if (error.number() == platform::err::PathNotFound) {
        ahead().clear();
        loaded().clear();
    }
    error_ = error;
}

void PictureLoad::accept(std::optional<DecodedPicture> decoded, bool judged) {
    pending_.reset();
    try {
        // Unless no decoder could look at what was read ahead: it is asked
        // again.
        if (readAhead_ && !decoded && !judged) {
            readAhead_ = false;
            begin();
            return;
        }
        DecodedPicture picked = checked(path_, boxes_, std::move(decoded));
        Picture picture;
        picture.state_ = std::make_shared<Picture::State>();
        picture.state_->fullSize = picked.fullSize;
        for (const QImage& image : picked.images) {
            picture.state_->sizes.push_back(image.size());
            picture.state_->keys.push_back(image.cacheKey());
        }
        picture.state_->images = std::move(picked.images);
        picture.state_->taken = std::move(picked.taken);
        // Remembered as the picture loaded last.
        remember(Last{{path_, boxes_, read_->identity}, picture});
        picture_ = std::move(picture);
    } catch (const platform::Error& e) {
        fail(e);
    }
}

void PictureLoad::waitOnce() {
    std::optional<DecodedPicture> decoded = pending_->wait();
    const bool judged = pending_->judged();
    accept(std::move(decoded), judged);
}

void PictureLoad::settle() {
    while (pending_ && !picture_ && !error_ && pending_->ready()) waitOnce();
}

bool PictureLoad::ready() {
    settle();
    return picture_.has_value() || error_.has_value();
}

void PictureLoad::whenReady(std::function<void()> done) {
    done_ = std::move(done);
    armDone();
}

void PictureLoad::armDone() {
    if (ready()) {
        if (std::function<void()> done = std::exchange(done_, nullptr)) done();
        return;
    }
    // Asked again (begin) after a read ahead no decoder looked at, the new
    // decode is waited for the same way.
    pending_->whenReady([this] {
        // A decoder that cannot tell calls at once: its wait waits.
        if (pending_ && !pending_->ready()) waitOnce();
        armDone();
    });
}

Picture PictureLoad::take() {
    while (!ready()) waitOnce();
    if (error_) throw *error_;
    return *picture_;
}

Picture LoadPicture(const std::string& path, const std::vector<platform::FitScreen>& boxes) {
    return StartLoadingPicture(path, boxes)->take();
}

Picture LoadPicture(const std::string& path, QSize fitWithinBox) {
    return LoadPicture(path, std::vector<platform::FitScreen>{fitWithin(fitWithinBox)});
}

}  // namespace toolkit
