// The run-time library's current date and time, read from the system clock
// (clock_gettime + localtime_r). Tests may fix the clock to a given moment.
#pragma once
#include <cstdint>

// Current date as the run-time library gives it: note day before month.
struct date {
    int32_t da_year; // full year, for instance 1996
    int8_t da_day;   // 1..31
    int8_t da_mon;   // 1..12
};

// Current time of day as the run-time library gives it.
struct time {
    uint8_t ti_min;
    uint8_t ti_hour;
    uint8_t ti_hund; // hundredths of a second
    uint8_t ti_sec;
};

// A date record for the given day.
inline struct date DatumVon(int iJahr, int iMon, int iTag)
{
    struct date t = {};
    t.da_year = iJahr;
    t.da_mon = static_cast<int8_t>(iMon);
    t.da_day = static_cast<int8_t>(iTag);
    return t;
}

// Fill the records from the (possibly fixed) local clock.
void getdate(struct date *pDatum);
void gettime(struct time *pZeit);

// The same clock as seconds since the epoch (the fixed moment taken as local
// time), for ages and deadlines.
int64_t ClockSekunden();

// Test seam: make getdate/gettime answer the given local moment until
// ClockUseSystem is called.
void ClockSetFixed(int iYear, int iMon, int iDay, int iHour, int iMin, int iSec = 0);
void ClockUseSystem();
