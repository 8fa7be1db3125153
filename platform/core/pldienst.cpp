// sd_notify(3) and sd_watchdog_enabled(3) from libsystemd.
#include "pldienst.h"

#include <systemd/sd-daemon.h>

void PlDienstMelden(const std::string &sZustand)
{
    sd_notify(0, sZustand.c_str());
}

ULONG PlDienstWachhundMs()
{
    uint64_t usec = 0;
    // Only a positive result means a watchdog is asked of this process.
    if (sd_watchdog_enabled(0, &usec) <= 0)
        return 0;
    // Below one millisecond rounds up to 1, since 0 means none.
    return static_cast<ULONG>(usec / 1000 > 0 ? usec / 1000 : 1);
}
