// The watch over the recording: four alarms (no line for too long within
// business hours, the port not open for too long, writing failed, too little
// free space), and the thread that raises and ends them and runs the alarm
// command. Its settings: ueberwachung.h; business hours: geschaeftszeit.h.
// No window: the window program and the service both run it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/statvfs.h>

#include "geschaeftszeit.h"
#include "pltypes.h"
#include "ueberwachung.h"

// ---------------------------------------------------------------------------
// The alarms.

enum : ULONG { ALARM_KEINE_ZEILE = 0, ALARM_PORT, ALARM_SCHREIBEN, ALARM_PLATZ, ALARM_ANZ };

// "KEINE_ZEILE", "PORT", "SCHREIBEN", "PLATZ": the names of the command's
// environment and of the state.
const char *AlarmName(ULONG ulArt);

enum { CCH_ALARMTEXT = 240 };

struct tAlarm {
    ULONG ulArt;                // ALARM_
    int64_t llSeit;             // when it began, seconds since the epoch
    char szText[CCH_ALARMTEXT]; // what is wrong (UTF-8)
};

// Starts the watch's thread in the working directory (read "ZT48.ini" first);
// the reader's reports before the start are kept. Stops it again, waiting
// for the thread; alarms still active end without a word (the program ends).
void AlarmStarten();
void AlarmBeenden();

// The reader's reports; cheap, any thread, also while no watch runs.
void AlarmZeile();                                      // a line has come
void AlarmPort(BOOL fOffen, const char *pszUrsache);    // the port opened, or not (cause in CP850)
void AlarmSchreiben(BOOL fFehler, const char *pszText); // writing failed (text in CP850), or works again

// Reads "ZT48.ini" again (the settings dialog, the service's signal or
// socket request) and weighs the alarms anew. The thread also reads it again
// by itself as soon as it changes (inotify on the directory, and its
// identity looked at on every weighing). A file that may not be read leaves
// the settings in force. Never under a lock the reader takes.
//
// The command: at most one runs at a time; changes meanwhile are merged into
// the next run (its environment names the latest, ZT48_ZUSAMMENGEFASST how
// many changes it stands for); a command running longer than 60 s gets
// SIGTERM, 5 s later SIGKILL; the watch reaps it itself.
void AlarmEinstellungenLesen();

// The settings in force.
tUeberwachung AlarmEinstellungen();

// The alarms active now, in the order of their kinds.
std::vector<tAlarm> AlarmeAktiv();

// pfn is called on the watch's thread after each begin or end of an alarm
// (then AlarmeAktiv tells the new set); several may listen. Removing waits
// for no call: a listener must stay callable until AlarmBeenden.
void AlarmBeobachten(void (*pfn)());
void AlarmNichtMehrBeobachten(void (*pfn)());

// ISO 8601 local time with offset: "2026-12-17T09:05:00+01:00".
std::string AlarmIsoZeit(int64_t llZeit);

// ---------------------------------------------------------------------------
// Seams for tests.

// Weighs the alarms now (after the fixed clock was moved on) and returns
// once the thread has done so.
void AlarmPruefenJetzt();

// The free space query (statvfs by default).
void AlarmPlatzAbfrage(int (*pfn)(const char *pszPfad, struct statvfs *pst));

// Where the warnings go (UTF-8 lines without their newline): stderr by
// default, with a journal priority when stderr is the journal.
void AlarmAusgabe(void (*pfn)(const char *pszZeile));

// How long a command may run (ms) and how long it has after SIGTERM; 0 for
// the defaults of 60 s and 5 s.
void AlarmBefehlFristen(int iMsLauf, int iMsKill);
