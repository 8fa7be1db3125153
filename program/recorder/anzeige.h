// What the main window shows of the recording: one snapshot of its state and
// the lines it is shown in.
#pragma once
#include "alarm.h"
#include "pltypes.h"
#include "zt48com.h"
#include "zt48file.h"

enum { CCH_DATENSCHUTZ = 200 };

// The state at one moment: the serial link as the reader sees it, and
// whether its lines are written.
struct tAnzeigetyp {
    tComZustandtyp tCom;
    BOOL fReaderAktiv; // the reader thread runs
    tSchreibZustand tSchreib;
    int64_t llJetzt; // the moment of the snapshot, for the age of the last line
    ULONG cAlarme;   // the alarms active, in aAlarme
    tAlarm aAlarme[ALARM_ANZ];
    char szDatenschutz[CCH_DATENSCHUTZ]; // the privacy rule in force, empty when none
};

enum { ANZEIGE_ZEILEN = 6 + ALARM_ANZ, CCH_ANZEIGEZEILE = 400 };

// Takes the snapshot; the reader tells the window of the next change again
// from here on.
void AnzeigeAbfragen(tAnzeigetyp *pt);

// The snapshot as lines of text (code page 850): first each active alarm
// ("Alarm seit " when, then its text; afAlarm[i] TRUE for such a line when
// afAlarm is given), then the port and its device,
// its state ("offen, noch keine Zeile" until a first line has come, then
// "empfängt" with the age of the last line), the lines received since the start with the time of the last,
// the last line, the fragments received but not evaluated when there were
// any ("Bruchstücke seit Start: N"), and, while writing fails, what fails and how many lines
// are missing from the logs; once writing works again, the lines given up
// since the start or since they were last acknowledged, until acknowledged; and the privacy
// rule when one is in force. Returns the number of lines filled (at most cZeilenMax).
ULONG AnzeigeZeilen(const tAnzeigetyp *pt, char aszZeilen[][CCH_ANZEIGEZEILE], ULONG cZeilenMax,
                    BOOL *afAlarm = nullptr);
