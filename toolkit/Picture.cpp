#include "toolkit/Picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "platform/Error.h"
#include "toolkit/App.h"
#include "toolkit/PictureDecoder.h"

namespace toolkit {
namespace {
std::atomic<PictureDecoder*> installed{nullptr};

std::int32_t toHimetric(int pixels) {
    const double inches = pixels * twipsPerPixel() / 1440.0;
    return static_cast<std::int32_t>(std::lround(inches * 2540.0));
}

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
    std::vector<QSize> boxes;
    Identity identity;
    bool sameAs(const std::string& p, const std::vector<QSize>& b, const Identity& i) const {
        return path == p && boxes == b && identity == i;
    }
};

struct Ahead : Read {
    std::unique_ptr<PendingPicture> pending;
};
struct Last : Read {
    Picture picture;
};

std::optional<Ahead>& ahead() {
    static std::optional<Ahead> held;
    return held;
}
std::optional<Last>& last() {
    static std::optional<Last> held;
    return held;
}

std::vector<QSize> asked(const std::vector<QSize>& boxes) {
    return boxes.empty() ? std::vector<QSize>{QSize()} : boxes;
}

// What `decoded` holds, when it is a picture of `path` for `boxes`; throws as
// LoadPicture does when it is none.
DecodedPicture checked(const std::string& path, const std::vector<QSize>& boxes,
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
    return toHimetric(fullSize_.width());
}

std::int32_t Picture::Height() const {
    if (isNull()) throw platform::Error(platform::err::InvalidPicture, "Invalid picture");
    return toHimetric(fullSize_.height());
}

const QImage& Picture::pixels() const {
    static const QImage none;
    return images_.empty() ? none : images_.front();
}

QSize fitDown(QSize full, QSize box) {
    if (full.width() <= box.width() && full.height() <= box.height()) return full;
    return full.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

void setPictureDecoder(PictureDecoder* decoder) {
    ahead().reset();
    last().reset();
    installed = decoder;
}

void ReadAhead(const std::string& path, const std::vector<QSize>& boxes) {
    const std::vector<QSize> wanted = asked(boxes);
    const std::optional<Identity> now = identityOf(path);
    if (!now) return;  // the load that asks for it says why
    if (last() && last()->sameAs(path, wanted, *now)) return;
    if (ahead() && ahead()->sameAs(path, wanted, *now)) return;
    ahead().reset();
    const OpenFile file(path);
    PictureDecoder* decoder = installed;
    struct stat st {};
    if (!file.regular() || decoder == nullptr || fstat(file.fd(), &st) != 0) return;
    try {
        ahead() = Ahead{{path, wanted, identityOf(st)}, decoder->start(file.fd(), wanted)};
    } catch (const std::exception&) {
        // The load reads it again, and fails as it will.
    }
}

Picture LoadPicture(const std::string& path, const std::vector<QSize>& boxes) {
    try {
        const std::vector<QSize> wanted = asked(boxes);
        // Remembered as the picture loaded last.
        auto accept = [&](const Identity& identity, std::optional<DecodedPicture> decoded) {
            DecodedPicture picked = checked(path, wanted, std::move(decoded));
            Picture picture;
            picture.fullSize_ = picked.fullSize;
            picture.images_ = std::move(picked.images);
            picture.taken_ = std::move(picked.taken);
            last() = Last{{path, wanted, identity}, picture};
            return picture;
        };
        if (const std::optional<Identity> now = identityOf(path)) {
            if (last() && last()->sameAs(path, wanted, *now)) return last()->picture;
            if (ahead() && ahead()->sameAs(path, wanted, *now)) {
                const Ahead read = std::move(*ahead());
                ahead().reset();
                std::optional<DecodedPicture> decoded = read.pending->wait();
                // Unless no decoder could look at it then: it is asked again.
                if (decoded || read.pending->judged())
                    return accept(read.identity, std::move(decoded));
            }
        }
        // Read ahead as it was then, it is not the file it is now.
        if (ahead() && ahead()->path == path) ahead().reset();
        const OpenFile file(path);
        PictureDecoder* decoder = installed;
        struct stat st {};
        if (!file.regular() || decoder == nullptr || fstat(file.fd(), &st) != 0) notLoadable(path);
        std::optional<DecodedPicture> decoded;
        try {
            decoded = decoder->start(file.fd(), wanted)->wait();
        } catch (const std::exception&) {
            // A decoder that breaks its word still only fails this one file.
        }
        return accept(identityOf(st), std::move(decoded));
    } catch (const platform::Error& e) {
        // With the directory gone, nothing read of it is of use any more.
        if (e.number() == platform::err::PathNotFound) {
            ahead().reset();
            last().reset();
        }
        throw;
    }
}

Picture LoadPicture(const std::string& path, QSize fitWithin) {
    return LoadPicture(path, std::vector<QSize>{fitWithin});
}

}  // namespace toolkit
