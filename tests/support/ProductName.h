// The product named in a test program as the programs name it, so that
// what a test writes lands where the real programs read (the end-to-end
// tests start them on the test's own files).
#pragma once

#include "UserDirs.h"

namespace fixtures {

// The name saver/main.cpp and options/main.cpp give the product.
inline constexpr char ProductName[] = "kova";

inline void nameTheProduct() { platform::setProductName(ProductName); }

}  // namespace fixtures
