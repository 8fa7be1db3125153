// The recorder's start, its rereading of the settings and its end, as the
// window program and the service share them: the data files cleaned up and
// loaded, the port of the settings opened, the reader thread started.
#pragma once
#include <cstddef>

#include "pltypes.h"

// Resets the reader's flags, removes stale temporaries, cuts torn log lines,
// sets the start-up values and loads "ZT48Vgb.Dat", "ZT48Geb.Dat" and
// "ZT48Cfg.Dat" from the working directory. 1 when a data file could not be
// read (the text for the user in pszFehler), otherwise 0.
ULONG AufzeichnungVorbereiten(char *pszFehler, size_t cbFehler);

// For a viewer: the start-up values and the three data files loaded, nothing
// written, nothing cleaned up.
void AnzeigeVorbereiten();

// Starts the watch over the recording (its alarms, "ZT48.ini"), opens the
// settings' port and starts the reader, which runs whether or not
// the port opens (it tries again every MS_WIEDERHOLUNG). 0 the port is open;
// otherwise ComOpen's result, the cause in pszUrsache (also on stderr).
// *piThread the reader thread's identifier, 0 when it cannot be started
// (said on stderr: then nothing records).
ULONG AufzeichnungStarten(char *pszUrsache, size_t cbUrsache, int *piThread);

// Reads "ZT48Cfg.Dat" and "ZT48.ini" again; a port other than the one in force is opened
// in its place (the reader drops the line the old port cut). The state's
// clients then hear of it. 0 when the port in force is open or opened,
// otherwise ComOpen's result. Not on the reader's thread.
ULONG AufzeichnungNeuLesen();

// Stops the reader: its pass is finished, the port closed; then the log
// writer after its last round (what it cannot write is said); then the watch.
void AufzeichnungBeenden(int iThread);

// The one start-up after the lock, for the window program and zt48d alike:
// the state's clients hear of every change the reader makes (pfnAenderung;
// ZustandAenderung when nullptr), the state socket is served in the role
// given (pfnNeuLesen hands a client's NEU-LESEN on), then the watch and the
// reader start as AufzeichnungStarten says. Its result and *piThread as there.
ULONG AufzeichnungHochfahren(ULONG ulRolle, void (*pfnAenderung)(), void (*pfnNeuLesen)(), char *pszUrsache,
                             size_t cbUrsache, int *piThread);

// Its end: the reader and the watch stop (AufzeichnungBeenden), then the state
// socket goes.
void AufzeichnungHerunterfahren(int iThread);
