// kill -9 of a running recorder at random moments while charge lines stream
// in through a pseudo-terminal, and what the files say afterwards. Shared by
// the kill test and the serial benchmark.
#pragma once
#include <string>

struct tKillErgebnis {
    int iKills = 0;
    long lGesendet = 0;         // lines written into the line
    long lVerloren = 0;         // whole lines taken from the kernel and never logged
    long lZerrissen = 0;        // lines in assembly at a kill (their rest logged as a fragment)
    long lDoppelt = 0;          // lines logged twice
    long lBruchAusgewertet = 0; // fragments evaluated: lines in the call logs that were never sent so
    long lVerlorenMax = 0;      // most whole lines lost at one kill (as seen between two logged lines)
    int iAbgerissen = 0;        // logs found ending in a torn line right after a kill
    int iTempMax = 0;           // temporaries seen at once after a kill
    int iTempEnde = 0;          // temporaries left after a clean end
    std::string sFehler;        // first broken file (a log with a fragment, a data file of a wrong size ...)
};

// Runs pszLeser (tests/kill/leser.cpp) iKills times in the working directory
// and kills it at a random moment each time, with lines arriving at
// iZeilenProSek meanwhile (0: as fast as the line takes them); then runs it
// once more to the end of the stream.
tKillErgebnis KillLauf(const char *pszLeser, int iKills, int iZeilenProSek, unsigned uSeed, int iFsyncMs = 0);
