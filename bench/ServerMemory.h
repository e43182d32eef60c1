// What the X server's memory grows by while it draws for a show: its
// anonymous resident memory (RssAnon: pixmaps, its heap) from a look before
// the show on. Shared memory it maps for a moment (a client's picture
// segment, handed over to be copied) is the client's, counted there, and
// left out here.
#pragma once

#include <sys/types.h>

namespace bench {

class ServerMemory {
  public:
    // Follows the server `pid` (0: none, every figure 0); the first look is
    // taken now.
    explicit ServerMemory(pid_t pid);

    // Reads the server's memory again.
    void look();
    // Its growth since the first look at the last look, and the largest;
    // in KiB, never below 0.
    long growthKiB() const { return growthKiB_; }
    long peakGrowthKiB() const { return peakGrowthKiB_; }

  private:
    long anonKiB() const;

    pid_t pid_;
    long startKiB_ = 0;
    long growthKiB_ = 0;
    long peakGrowthKiB_ = 0;
};

}  // namespace bench
