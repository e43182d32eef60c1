// For a test that checks what only the superuser can look at (another
// process's memory, a helper that is not dumpable, a user of its own).
// Without root it skips itself, and CTest counts it skipped; in a run that
// is to check everything as root (KOVA_TESTS_NEED_ROOT=1, as CI runs the
// suite), it fails instead, so that nothing is left unchecked there.
//   if (geteuid() != 0) KOVA_SKIP_WITHOUT_ROOT() << "only root reads ...";
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace fixtures {

inline bool rootTestsMustRun() {
    const char* must = std::getenv("KOVA_TESTS_NEED_ROOT");
    return must != nullptr && std::strcmp(must, "1") == 0;
}

}  // namespace fixtures

// Returns from the test (or its SetUp) as GTEST_SKIP() does, the message
// streamed after it.
#define KOVA_SKIP_WITHOUT_ROOT()                                         \
    return GTEST_MESSAGE_("needs root, which this run has not: ",        \
                          ::fixtures::rootTestsMustRun()                 \
                              ? ::testing::TestPartResult::kFatalFailure \
                              : ::testing::TestPartResult::kSkip)
