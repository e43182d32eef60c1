/*
 * Tells a file's format from its content and hands it to the JPEG, PNG or WebP decoder, which
 * either draws on a canvas or returns one image for Sizing to finish.
 */
#include "decoder/Light.h"

#include <new>

#include "decoder/Formats.h"
#include "decoder/JpegDecoder.h"
#include "decoder/PngDecoder.h"
#include "decoder/Sizing.h"
#include "decoder/Source.h"
#include "decoder/WebpDecoder.h"

namespace decoder {

Picture decodeLight(int fd, const std::vector<Box>& boxes, Canvas* canvas) {
    try {
        Source source(fd, MaxFileBytes);
        const Bytes head = source.head(HeadBytes);
        Sizing sizing(boxes);
        // Drawn where the caller says, else on images of their own.
        ImageCanvas own(boxes.empty() ? 1 : boxes.size());
        Canvas* drawOn = canvas != nullptr ? canvas : &own;
        Image largest;
        // The first match decides; the tail is read only once the JPEG, PNG, WebP and SVG tests on
        // the head have failed.
        if (isJpeg(head)) {
            largest = decodeJpeg(source, sizing, drawOn);
        } else if (isPng(head)) {
            largest = decodePng(source, sizing, drawOn);
        } else if (isWebp(head)) {
            largest = decodeWebp(source, sizing, drawOn);
        } else if (isSvg(head) || forOtherDecoders(head, source.tail(TailBytes))) {
            throw OtherFormat("a format for the other decoders");
        } else {
            throw NotAPicture("no decoder reads this file");
        }
        // The JPEG and PNG decoders return a null image once they have drawn, so the canvas is
        // asked, not `largest`.
        if (drawOn->drawn()) {
            if (canvas != nullptr) return {sizing.fullSize(), {}};
            return own.picture(sizing.fullSize());
        }
        // Reached when nothing was drawn, as for an interlaced PNG or a JPEG its EXIF orientation
        // turns.
        return sizing.finish(largest);
    } catch (const std::bad_alloc&) {
        // A picture too large for the memory there is is no picture to show.
        throw NotAPicture("out of memory");
    }
}

}  // namespace decoder
