#include "toolkit/Picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <exception>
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

void setPictureDecoder(PictureDecoder* decoder) { installed = decoder; }

Picture LoadPicture(const std::string& path, const std::vector<QSize>& boxes) {
    const std::vector<QSize> asked = boxes.empty() ? std::vector<QSize>{QSize()} : boxes;
    const OpenFile file(path);
    PictureDecoder* decoder = installed;
    if (!file.regular() || decoder == nullptr) notLoadable(path);
    std::optional<DecodedPicture> decoded;
    try {
        decoded = decoder->decode(file.fd(), asked);
    } catch (const std::exception&) {
        // A decoder that breaks its word still only fails this one file.
    }
    if (!decoded || decoded->fullSize.isEmpty() || decoded->images.size() != asked.size())
        notLoadable(path);
    for (const QImage& image : decoded->images) {
        if (image.isNull()) notLoadable(path);
    }
    Picture picture;
    picture.fullSize_ = decoded->fullSize;
    picture.images_ = std::move(decoded->images);
    return picture;
}

Picture LoadPicture(const std::string& path, QSize fitWithin) {
    return LoadPicture(path, std::vector<QSize>{fitWithin});
}

}  // namespace toolkit
