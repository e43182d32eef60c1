/*
 * Names the product and settles the runtime directory before any test runs.
 */
#include <gtest/gtest.h>

#include "ProductName.h"
#include "RuntimeDir.h"

int main(int argc, char** argv) {
    fixtures::nameTheProduct();
    const fixtures::RuntimeDir runtime;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
