#include <gtest/gtest.h>

#include "ProductName.h"

int main(int argc, char** argv) {
    fixtures::nameTheProduct();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
