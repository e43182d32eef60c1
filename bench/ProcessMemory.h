// The process's resident memory, as the kernel counts it.
#pragma once

namespace bench {

// Resident memory now (VmRSS), in KiB; 0 when it cannot be read.
long residentKiB();
// The most resident memory since the start or the last resetPeak (VmHWM),
// in KiB; 0 when it cannot be read.
long peakResidentKiB();
// The same of another process of this user, `pid`.
long peakResidentKiB(int pid);
// The CPU time `pid` has used so far, all its threads, user and system.
double cpuSeconds(int pid);
// Hands freed heap back to the system and starts the peak again from the
// memory resident now, so a benchmark can measure one stretch of work.
// False when the kernel does not allow it; the peak then counts from the
// start of the process.
bool resetPeak();

inline double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

}  // namespace bench
