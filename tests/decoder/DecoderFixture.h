// Picture files written to a temporary directory and decoded from a
// descriptor, as the toolkit hands them over.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "decoder/Decoder.h"

class DecoderFixture : public ::testing::Test {
  protected:
    // Writes `bytes` to the file `name` in the temporary directory.
    std::string save(const std::string& name, const QByteArray& bytes);
    // Decodes the file at `path`, opened read-only.
    decoder::Decoded decodeFile(const std::string& path, const std::vector<QSize>& boxes);
    // Decodes `bytes`, saved to a file of their own.
    decoder::Decoded decodeBytes(const QByteArray& bytes, const std::vector<QSize>& boxes = {{}});

    QTemporaryDir dir;
};

// The colours of the four quadrants of `image`, in reading order.
std::vector<QColor> quadrantsOf(const QImage& image);
// Whether `image`'s quadrants have `expected` colours, each channel within
// `tolerance`; the message says what was seen when they do not.
::testing::AssertionResult hasQuadrants(const QImage& image, const std::vector<QColor>& expected,
                                        int tolerance);
// The quadrant colours of a picture stored with `stored` quadrants, as it
// looks upright under EXIF orientation `orientation` (1 to 8).
std::vector<QColor> turned(const std::vector<QColor>& stored, int orientation);
// The mean absolute difference per channel, in steps of 1/255.
double meanDifference(const QImage& a, const QImage& b);
