// Current date and time over clock_gettime and localtime_r, with a fixed
// moment for tests.
#include "clock.h"

#include <ctime>
#include <mutex>

namespace
{
// Shared by ClockNow, ClockSekunden, ClockSetFixed and ClockUseSystem, so a test fixing the clock
// never leaves a reader with a half-set moment.
std::mutex mtxClock;
bool blFixed = false;
struct tm tmFixed = {};

// Local broken-down time of now, or the fixed moment.
struct tm ClockNow(long *plNanos)
{
    std::lock_guard<std::mutex> lock(mtxClock);
    if (blFixed) {
        *plNanos = 0;
        return tmFixed;
    }
    struct timespec ts = {};
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tmNow = {};
    localtime_r(&ts.tv_sec, &tmNow);
    *plNanos = ts.tv_nsec;
    return tmNow;
}
} // namespace

void getdate(struct date *pDatum)
{
    long lNanos;
    struct tm tmNow = ClockNow(&lNanos);
    // tm_year counts from 1900 and tm_mon from 0: tm_year 96, tm_mon 0 give 1996, month 1.
    pDatum->da_year = tmNow.tm_year + 1900;
    pDatum->da_day = static_cast<int8_t>(tmNow.tm_mday);
    pDatum->da_mon = static_cast<int8_t>(tmNow.tm_mon + 1);
}

void gettime(struct time *pZeit)
{
    long lNanos;
    struct tm tmNow = ClockNow(&lNanos);
    pZeit->ti_hour = static_cast<uint8_t>(tmNow.tm_hour);
    pZeit->ti_min = static_cast<uint8_t>(tmNow.tm_min);
    pZeit->ti_sec = static_cast<uint8_t>(tmNow.tm_sec);
    // Nanoseconds to hundredths: 987654321 divided by 10000000 gives 98.
    pZeit->ti_hund = static_cast<uint8_t>(lNanos / 10000000);
}

int64_t ClockSekunden()
{
    {
        // Locked only for the fixed check; reading the system clock needs no shared state.
        std::lock_guard<std::mutex> lock(mtxClock);
        if (blFixed) {
            struct tm tm = tmFixed;
            // -1 lets mktime decide daylight saving itself, so the fixed moment counts as local
            // time.
            tm.tm_isdst = -1;
            return static_cast<int64_t>(mktime(&tm));
        }
    }
    struct timespec ts = {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec);
}

void ClockSetFixed(int iYear, int iMon, int iDay, int iHour, int iMin, int iSec)
{
    std::lock_guard<std::mutex> lock(mtxClock);
    // Cleared first so no field of an earlier fixed moment remains.
    tmFixed = {};
    tmFixed.tm_year = iYear - 1900;
    tmFixed.tm_mon = iMon - 1;
    tmFixed.tm_mday = iDay;
    tmFixed.tm_hour = iHour;
    tmFixed.tm_min = iMin;
    tmFixed.tm_sec = iSec;
    blFixed = true;
}

void ClockUseSystem()
{
    std::lock_guard<std::mutex> lock(mtxClock);
    blFixed = false;
}
