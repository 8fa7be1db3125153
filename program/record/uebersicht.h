// The month at a glance: the figures of the overview ("Übersicht") for a
// chosen month and the eleven before it, made in one pass over the common
// call log with the record's own pairing of lines and reading of amounts,
// so that a month's sums equal the itemized record of that month. Months
// whose single calls a retention period removed come from "ZT48Monat.csv".
// No window code: the dialog, the printout and the command line draw these.
#pragma once
#include <string>
#include <vector>

#include "pltypes.h"

// Months the overview covers: the chosen one and the eleven before it.
enum { UEB_MONATE = 12, UEB_TLN = 9 /* 11..18 and one for a damaged number */, UEB_ZIELE = 10 };
// The index of the extensions' slot for calls whose number is none of 11..18.
enum { UEB_TLN_SONSTIGE = 8 };

// Calls, units and amount (in hundredths, summed as the record sums them).
struct tUebSumme {
    ULONG ulGespraeche;
    ULONG ulEinheiten;
    double dHundertstel;
};

// One of the destinations with the highest amount in the month.
struct tUebZiel {
    std::string sNummer; // as logged, without its padding
    std::string sName;   // code page 850; empty: none known
    tUebSumme tSumme;
};

struct tUebersicht {
    int iJahr, iMonat; // the chosen month
    // [extension 11..18, damaged][month: 0 eleven before .. 11 the chosen one]
    tUebSumme aTln[UEB_TLN][UEB_MONATE];
    tUebSumme aMonat[UEB_MONATE]; // the whole system per month
    // Calls of the chosen month by weekday (0 Monday .. 6 Sunday) and hour.
    ULONG aulWocheStunde[7][24];
    std::vector<tUebZiel> aZiele; // at most UEB_ZIELE, highest amount first, ties by number
    bool blMonatsdatei;           // sums came from "ZT48Monat.csv" too
};

// The figures of the month (iMonat 1..12 of iJahr) from "ZT48Tln.log" and
// "ZT48Monat.csv" in the working directory; names of extensions from
// tSetupDaten, names of destinations as the record finds them (speed-dial
// table when blKWGeladen, then the phone book the settings name; none for a
// shortened number). 0 done (a month without calls is all zeros); 1 the log
// cannot be opened or read and no monthly sums stand in for it.
ULONG UebersichtBerechnen(int iJahr, int iMonat, BOOL blKWGeladen, tUebersicht *pUeb);

// The slot of a call's extension text ("Tln 11": its last two characters
// give 11, slot 0); UEB_TLN_SONSTIGE for a damaged one.
int UebTlnSlot(const char *pszTlnNr);
// Month i of the overview (0 eleven before the chosen one .. 11 it) as year and month.
void UebMonat(const tUebersicht &u, int i, int *piJahr, int *piMonat);
// A month's name in German ("März"), code page 850.
PCSZ UebMonatsname(int iMonat);
// An amount in hundredths in German form, "1.234,56 DM" (code page 850).
std::string UebBetrag(double dHundertstel);
// The change from last month to this month in German form ("+12,5 %",
// "-3,0 %"), or "neu" when last month had no calls.
std::string UebAenderung(const tUebSumme &tVorher, const tUebSumme &tJetzt);
// The extension's label: "11 Name" with the name from the setup (code page
// 850), "sonstige" for damaged numbers.
std::string UebTlnName(int iTln);
// Whether the slot shows: every extension 11..18, the damaged slot only when
// it has calls in the two months compared.
bool UebTlnZeigen(const tUebersicht &u, int iTln);

// The overview as text (code page 850, lines ended by "\n"): for the
// standard output and the dialog's table.
std::string UebersichtText(const tUebersicht &u);
// The overview as CSV in the record's form (UTF-8 with a byte-order mark,
// ";", CR LF, decimal comma): one block per figure, each with a header row.
std::string UebersichtCsv(const tUebersicht &u);

// "MM.JJJJ" or "M.JJJJ" within the years the record accepts; false else.
bool UebMonatLesen(const char *psz, int *piJahr, int *piMonat);
