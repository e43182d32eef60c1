// The monitors' power, through the X server's DPMS extension: put to sleep
// while the show is blanked, where the server has DPMS and it is switched
// on (a user who switched it off with `xset -dpms` keeps it off). Any
// input wakes the monitors again; the X server does that by itself. No
// setting of the server's is changed, so a saver that is killed leaves
// nothing to put back.
#pragma once

namespace platform {

class MonitorPower {
  public:
    // Asks the server to turn the monitors off. False where there is no X
    // server, no DPMS, DPMS is off or cannot turn these monitors off.
    static bool sleep();
    // Asks for them on again, where DPMS is on.
    static void wake();
};

}  // namespace platform
