// The settings file "ZT48.ini": section [Ueberwachung] (the watch's alarms)
// read and checked, and any section's keys written back into the file with
// its comments, its order and every other section and key kept.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "geschaeftszeit.h"
#include "pltypes.h"

// The settings file's name in the working directory, and the longest one
// read (a larger file is refused, never read in part).
#define UEBERWACHUNG_DATEI "ZT48.ini"
enum { CB_EINSTELLUNGEN_MAX = 64 * 1024 };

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

// Reads the settings file: a missing file or key keeps the default; a bad
// value is named with its key in *pMeldungen (UTF-8, one line each) and its
// default used; unknown sections and keys are named too. A file that is no
// regular file, a link or larger than CB_EINSTELLUNGEN_MAX is refused
// (named) and the defaults are used. Never waits: opened as the program's
// other files are.
tUeberwachung UeberwachungLesen(const char *pszDatei, std::vector<std::string> *pMeldungen);

// The same from the file's text.
tUeberwachung UeberwachungAusText(const std::string &sText, std::vector<std::string> *pMeldungen);

// Takes one setting as the file names it ("OhneZeileMinuten", "PortMinuten",
// "FreiMB": whole numbers 0 .. 1000000; "Geschaeftszeit"; "Befehl": empty
// or the absolute path of a regular file owned by root or this process's
// user that nobody else may write) into *pt. false for a bad value (the
// default then in *pt, its text and the reason in *psVorgabe) or an unknown
// key (*psVorgabe empty).
bool UeberwachungWertLesen(const char *pszSchluessel, const char *pszWert, tUeberwachung *pt,
                           std::string *psVorgabe);

// Why pszPfad may not be the alarm command (UTF-8), or "" when it may: a
// regular file owned by root or this process's user, writable by nobody
// else (as sshd demands of the commands it runs).
std::string BefehlPruefen(const char *pszPfad);

// The settings as the keys of [Ueberwachung], in the file's order.
std::vector<std::pair<std::string, std::string>> UeberwachungSchluessel(const tUeberwachung &t);

// Writes the settings into [Ueberwachung] of the file (IniDateiSetzen).
bool UeberwachungSchreiben(const char *pszDatei, const tUeberwachung &t, std::string *pFehler);

// The text of an INI file with the keys of one section set: a key there is
// changed in its place (a repeated key once), a missing key follows the
// section's last key, a missing section is added at the end. Comments,
// blank lines, the order and every other section and key stay as they are.
std::string IniAbschnittSetzen(const std::string &sText, const char *pszAbschnitt,
                               const std::vector<std::pair<std::string, std::string>> &werte);

// Sets keys of one section in the file pszDatei as IniAbschnittSetzen does,
// replaced whole as the program's other files are (a temporary beside it,
// flushed, renamed, the directory flushed). A file that is no regular file
// or too large is refused, never replaced. A new file starts with the
// comment pszKopf (when given). false with the cause in *pFehler (UTF-8).
bool IniDateiSetzen(const char *pszDatei, const char *pszAbschnitt,
                    const std::vector<std::pair<std::string, std::string>> &werte, std::string *pFehler,
                    const char *pszKopf = nullptr);
