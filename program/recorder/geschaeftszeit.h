// The business-hours calendar of the watch: the days and the time range in
// which a silent line counts, read and written as "Mo-Fr 08:00-18:00", and
// the business time between two moments in local time.
#pragma once
#include <cstdint>
#include <string>

enum { TAGE_WOCHE = 7 };

// Business hours: the days (0 Monday .. 6 Sunday) and one time range in
// minutes after midnight. iBis may be 1440 (24:00); iVon > iBis runs across
// midnight into the next day, and that span belongs to the day it starts.
struct tGeschaeftszeit {
    bool afTag[TAGE_WOCHE];
    int iVon;
    int iBis;
};

// "Mo-Fr 08:00-18:00", "Mo,Mi,Fr 07:30-12:00", "Mo-So 00:00-24:00" (always),
// "Mo-Fr 22:00-06:00" (nights). Days as a list of single days and ranges
// (Mo Di Mi Do Fr Sa So, a range may wrap: Sa-Mo). false for anything else.
bool GeschaeftszeitLesen(const char *psz, tGeschaeftszeit *pt);
std::string GeschaeftszeitText(const tGeschaeftszeit &t);

// Seconds of business time between two moments (seconds since the epoch,
// local time's days and clock, daylight saving included).
int64_t GeschaeftsSekunden(const tGeschaeftszeit &t, int64_t llVon, int64_t llBis);

// The moment at which llSekunden of business time have passed since llVon;
// INT64_MAX when that does not happen within a year (no business days).
int64_t GeschaeftsFrist(const tGeschaeftszeit &t, int64_t llVon, int64_t llSekunden);
