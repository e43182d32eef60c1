// What the X server spends on a show: the growth of its anonymous resident
// memory (RssAnon: pixmaps, its heap) from a look before the show on, the
// shared memory it maps or holds that it did not before (a client's
// memfd or MIT-SHM segment it paints from), and its CPU.
#pragma once

#include <sys/types.h>

#include "SharedMemory.h"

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
    // The shared memory it held at the last look that it did not hold at
    // the first: each object once; a client's, which the client may hold
    // too.
    const SharedMemory& shared() const { return shared_; }
    // Its user and system CPU since the first look, now, in milliseconds.
    double cpuMs() const;

  private:
    long anonKiB() const;
    unsigned long long cpuTicks() const;

    pid_t pid_;
    long startKiB_ = 0;
    long growthKiB_ = 0;
    long peakGrowthKiB_ = 0;
    unsigned long long startTicks_ = 0;
    SharedMemory shared_;
};

}  // namespace bench
