#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "decoder/Decoder.h"
#include "decoder/QtImages.h"
#include "decoder/helper/Decoders.h"

namespace helper {

void prepareDecoders(char* argv0) {
    // Fonts for SVG text, without a display: the offscreen platform. The
    // application lives as long as the process.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_QPA_OFFSCREEN_NO_GLX", "1", 1);
    static int qtArgc = 1;
    static char* qtArgv[] = {argv0, nullptr};
    static QGuiApplication app(qtArgc, qtArgv);
    try {
        decoder::prepare();
    } catch (const std::exception& e) {
        // That decoder's files are no pictures; the others still are.
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, e.what());
    }
}

// Qt's images are made whole, then copied into their slots: no canvas.
decoder::Picture decodeFile(int fd, const std::vector<decoder::Box>& boxes, decoder::Canvas*) {
    const decoder::Decoded decoded = decoder::decode(fd, boxes);
    decoder::Picture picture{decoder::fromQt(decoded.fullSize), {}};
    for (const QImage& image : decoded.images) {
        const QImage::Format format =
            image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
        picture.images.push_back(decoder::fromQt(image.convertToFormat(format)));
        if (picture.images.back().null()) throw decoder::NotAPicture("out of memory");
    }
    return picture;
}

}  // namespace helper
