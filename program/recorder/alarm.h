// The watch over the recording: four alarms (no line for too long within
// business hours, the port not open for too long, writing failed, too little
// free space), their settings in "ZT48.ini", and the thread that raises and
// ends them. No window: the window program and the service both run it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/statvfs.h>

#include "pltypes.h"

// ---------------------------------------------------------------------------
// Settings: section [Ueberwachung] of "ZT48.ini" in the working directory.

enum { TAGE_WOCHE = 7 };

// Business hours: the days (0 Monday .. 6 Sunday) and one time range in
// minutes after midnight. iBis may be 1440 (24:00); iVon > iBis runs across
// midnight into the next day, and that span belongs to the day it starts.
struct tGeschaeftszeit {
    bool afTag[TAGE_WOCHE];
    int iVon;
    int iBis;
};

struct tUeberwachung {
    ULONG ulOhneZeileMinuten; // 0: off
    tGeschaeftszeit tZeit;    // when "no line" time counts
    ULONG ulPortMinuten;      // 0: off
    ULONG ulFreiMB;           // 0: off
    std::string sBefehl;      // program run on each begin and end; empty: none
};

// Mo-Fr 08:00-18:00, 240 minutes without a line, 5 minutes without the
// port, 100 MB, no command.
tUeberwachung UeberwachungVorgabe();

// "Mo-Fr 08:00-18:00", "Mo,Mi,Fr 07:30-12:00", "Mo-So 00:00-24:00" (always),
// "Mo-Fr 22:00-06:00" (nights). Days as a list of single days and ranges
// (Mo Di Mi Do Fr Sa So, a range may wrap: Sa-Mo). false for anything else.
bool GeschaeftszeitLesen(const char *psz, tGeschaeftszeit *pt);
std::string GeschaeftszeitText(const tGeschaeftszeit &t);

// Reads the settings file: a missing file or key keeps the default; a bad
// value is named with its key in *pMeldungen (UTF-8, one line each) and its
// default used.
tUeberwachung UeberwachungLesen(const char *pszDatei, std::vector<std::string> *pMeldungen);

// Takes one setting as the file names it ("OhneZeileMinuten", "PortMinuten",
// "FreiMB": whole numbers 0 .. 1000000; "Geschaeftszeit"; "Befehl": empty
// or an absolute path) into *pt. false for a bad value (the default then in
// *pt, its text in *psVorgabe) or an unknown key (*psVorgabe empty).
bool UeberwachungWertLesen(const char *pszSchluessel, const char *pszWert, tUeberwachung *pt,
                           std::string *psVorgabe);

// Writes the settings as the whole file, replaced atomically. false with the
// cause in *pFehler (UTF-8).
bool UeberwachungSchreiben(const char *pszDatei, const tUeberwachung &t, std::string *pFehler);

// Replaces one section of the settings file (sText: its header, comment and
// keys) and keeps every other section and comment; the file is replaced
// atomically. false with the cause in *pFehler (UTF-8).
bool IniAbschnittSchreiben(const char *pszDatei, const char *pszAbschnitt, const std::string &sText,
                           std::string *pFehler);

// Seconds of business time between two moments (seconds since the epoch,
// local time's days and clock, daylight saving included).
int64_t GeschaeftsSekunden(const tGeschaeftszeit &t, int64_t llVon, int64_t llBis);

// The moment at which llSekunden of business time have passed since llVon;
// INT64_MAX when that does not happen within a year (no business days).
int64_t GeschaeftsFrist(const tGeschaeftszeit &t, int64_t llVon, int64_t llSekunden);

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
// by itself when its modification time has changed.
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
