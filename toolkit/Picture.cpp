#include "toolkit/Picture.h"

#include <sys/stat.h>

#include <QImageIOHandler>
#include <QImageReader>
#include <QString>
#include <cmath>

#include "platform/Error.h"
#include "toolkit/App.h"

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

    // The reader scales before it turns the picture upright, so the size it
    // is asked for is in the file's own orientation.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    Picture picture;
    if (stored.isValid()) {
        picture.fullSize_ = turned ? stored.transposed() : stored;
        if (fitWithin.isValid()) {
            const QSize decode = fitDown(picture.fullSize_, fitWithin);
            if (decode != picture.fullSize_) {
                reader.setScaledSize(turned ? decode.transposed() : decode);
            }
        }
    }
    QImage image = reader.read();
    if (image.isNull()) notLoadable(path);
    if (!stored.isValid()) picture.fullSize_ = image.size();
    picture.pixels_ = std::move(image);
    return picture;
}

}  // namespace toolkit
