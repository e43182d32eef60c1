#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "ProductName.h"
#include "RuntimeDir.h"

int main(int argc, char** argv) {
    // Widgets without a display; tests fix the screen's size themselves.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    fixtures::nameTheProduct();
    const fixtures::RuntimeDir runtime;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
