// Helpers of the itemized call record tests: calls logged through the real
// evaluation, the lookup library's input files, and a German locale made in
// a private directory (LOCPATH), so no system setting is touched.
#pragma once
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "clock.h"
#include "kwtestfiles.h"
#include "plcodepage.h"
#include "spaltenzeile.h"
#include "tempdir.h"
#include "zt48com.h"

// One charged call as the telephone system prints it, handed to the
// evaluation line by line: it writes "Tln<n>.log" and "ZT48Tln.log".
// Ziel is the 13-character destination field, Betrag the 13-character amount.
inline void EvnAnruf(int iTln, const std::string &sDatum, const std::string &sZeit, const std::string &sZiel,
                     const std::string &sEinheiten, const std::string &sBetrag)
{
    Auswertung(
        Zeile(
            {{1, "Gespraech"}, {11, "Tln " + std::to_string(iTln)}, {20, sDatum}, {30, sZeit}, {45, sZiel}})
            .c_str());
    Auswertung(Zeile({{11, "Einheiten"}, {30, sEinheiten}, {45, sBetrag}}).c_str());
}

inline std::string Cp850(const char *pszUtf8)
{
    return Utf8ToCp850(std::string(pszUtf8));
}

// Makes de_DE.UTF-8 in sDir/locale with localedef (the Debian package
// "locales" brings its sources) and points LOCPATH there. False when it
// cannot be made; the tests then fail with the reason.
inline bool DeutschesLocaleAnlegen(const std::string &sDir)
{
    std::string sPfad = sDir + "/locale";
    std::string sBefehl =
        "mkdir -p '" + sPfad + "' && localedef -i de_DE -f UTF-8 '" + sPfad + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(sBefehl.c_str()) != 0)
        return false;
    return setenv("LOCPATH", sPfad.c_str(), 1) == 0;
}
