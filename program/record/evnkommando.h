// The itemized call record from the command line: "zt48 --bericht ...".
// Builds the same record as dialog 405 from the logs and the settings of
// the current directory, with no window, display, port, lock or print
// library, so it can run from cron beside a running recorder.
#pragma once

// The call, its options and its exit codes, as --bericht --hilfe prints
// them; code page 850 like every text of the logic.
extern const char szEvnKommandoHilfe[];

// Exit codes, one per kind of failure.
enum {
    EVNK_OK = 0,
    EVNK_AUFRUF = 2,     // wrong call: unknown option, missing or malformed value
    EVNK_ENDDATUM = 3,   // the start lies after the end: "Enddatum ungültig"
    EVNK_KEINLOG = 4,    // "Keine Log-Datei vorhanden"
    EVNK_SPEICHER = 5,   // "Nicht genuegend Speicher"
    EVNK_KEINEDATEN = 6, // "Keine oder fehlerhafte Daten für diesen Zeitraum"
    EVNK_FEHLER = 7,     // "Fehler in Funktion GetEvnDaten"
    EVNK_AUSGABE = 8,    // the file or the standard output cannot be written
    EVNK_LUECKE = 9,     // written, but lines of the range are missing from the log
};

// Runs "zt48 --bericht VON BIS [--nebenstelle N] [--ziel ZIFFERN] [--namen]
// [--csv|--xlsx] [--datei NAME]" (argv[1] is "--bericht"). The record goes to the
// standard output (text: UTF-8 with line feeds, the field's text; CSV: the
// table) or, with --datei, replaces that file atomically as "Speichern" does
// (text: UTF-8 with CR LF). Errors go to the standard error output in UTF-8.
// Returns one of the EVNK_ codes.
int EvnKommando(int argc, char **argv);
