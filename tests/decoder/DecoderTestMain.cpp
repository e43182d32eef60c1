#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>

#include "RuntimeDir.h"

int main(int argc, char** argv) {
    // As the decoding runs on its own: a QGuiApplication (SVG text needs its
    // fonts) on the offscreen platform, no widgets.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const fixtures::RuntimeDir runtime;
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
