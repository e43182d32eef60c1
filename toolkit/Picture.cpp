#include "toolkit/Picture.h"

#include <sys/stat.h>

#include <QImageIOHandler>
#include <QImageReader>
#include <QString>
#include <QTransform>
#include <cmath>
#include <utility>

#include "platform/Error.h"
#include "toolkit/App.h"
#include "toolkit/JpegDecoder.h"

namespace toolkit {
namespace {
std::int32_t toHimetric(int pixels) {
    const double inches = pixels * twipsPerPixel() / 1440.0;
    return static_cast<std::int32_t>(std::lround(inches * 2540.0));
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Turns `image` the way Qt's readers do for an EXIF orientation: mirrored
// first, then a quarter clockwise.
QImage turnedUpright(QImage image, QImageIOHandler::Transformations turn) {
    using T = QImageIOHandler::Transformation;
    const bool across = turn.testFlag(T::TransformationMirror);
    const bool down = turn.testFlag(T::TransformationFlip);
    if (across || down) image = std::move(image).mirrored(across, down);
    if (turn.testFlag(T::TransformationRotate90))
        image = image.transformed(QTransform().rotate(90));
    return image;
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
}  // namespace

std::int32_t Picture::Width() const {
    if (isNull()) throw platform::Error(platform::err::InvalidPicture, "Invalid picture");
    return toHimetric(fullSize_.width());
}

std::int32_t Picture::Height() const {
    if (isNull()) throw platform::Error(platform::err::InvalidPicture, "Invalid picture");
    return toHimetric(fullSize_.height());
}

QSize fitDown(QSize full, QSize box) {
    if (full.width() <= box.width() && full.height() <= box.height()) return full;
    return full.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

Picture LoadPicture(const std::string& path, QSize fitWithin) {
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(true);
    QSize stored = reader.size();
    if (!reader.canRead()) notLoadable(path);

    // Pictures are decoded in the file's own orientation and turned upright
    // after, so the size asked of a decoder is the upright size transposed
    // for a quarter turn.
    const QImageIOHandler::Transformations turn = reader.transformation();
    const bool turned = turn.testFlag(QImageIOHandler::TransformationRotate90);
    Picture picture;
    if (stored.isValid()) {
        picture.fullSize_ = turned ? stored.transposed() : stored;
        const QSize decode =
            fitWithin.isValid() ? fitDown(picture.fullSize_, fitWithin) : picture.fullSize_;
        // Straight to the fitted size, without Qt's scaled read's full-size
        // intermediate; a file libjpeg refuses gets Qt's reader below, which
        // also says why it fails.
        if (reader.format() == "jpeg") {
            QImage image = decodeJpeg(path, turned ? decode.transposed() : decode);
            if (!image.isNull()) {
                picture.pixels_ = turnedUpright(std::move(image), turn);
                return picture;
            }
        }
        if (decode != picture.fullSize_)
            reader.setScaledSize(turned ? decode.transposed() : decode);
    }
    QImage image = reader.read();
    if (image.isNull()) notLoadable(path);
    if (!stored.isValid()) picture.fullSize_ = image.size();
    picture.pixels_ = std::move(image);
    return picture;
}

}  // namespace toolkit
