// The service manager's side of a program run as a service: readiness,
// status, watchdog and stop told through libsystemd's sd_notify. Without a
// service manager (NOTIFY_SOCKET unset) every call does nothing.
#pragma once
#include <string>

#include "pltypes.h"

// Sends one or more "KEY=value" lines as they are.
void PlDienstMelden(const std::string &sZustand);

// The watchdog interval the service manager asks for, in milliseconds; 0
// when it asks for none (or asks it of another process).
ULONG PlDienstWachhundMs();
