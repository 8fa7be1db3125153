// The business-hours calendar: days and a time range, local time with its
// change of daylight saving.
#include "geschaeftszeit.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <strings.h>

namespace
{
const char *const apszTag[TAGE_WOCHE] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};

constexpr int64_t TAG = 86400;
constexpr int64_t JAHR = 400 * TAG;

// Midnight of the local day that contains llZeit, moved by iTage days.
int64_t Mitternacht(int64_t llZeit, int iTage, int *piWochentag)
{
    time_t t = static_cast<time_t>(llZeit);
    struct tm tm;
    localtime_r(&t, &tm);
    tm.tm_mday += iTage;
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    tm.tm_isdst = -1;
    time_t tMitte = mktime(&tm);
    if (piWochentag != nullptr)
        *piWochentag = (tm.tm_wday + 6) % 7;
    return static_cast<int64_t>(tMitte);
}

// A local moment: the day of llMitternacht, iMinuten after its midnight
// (1440 and more run into the next day), daylight saving taken into account.
int64_t Zeitpunkt(int64_t llMitternacht, int iMinuten)
{
    time_t t = static_cast<time_t>(llMitternacht);
    struct tm tm;
    localtime_r(&t, &tm);
    tm.tm_hour = 0;
    tm.tm_min = iMinuten;
    tm.tm_sec = 0;
    tm.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&tm));
}

// The business span that starts on the day iTage from llZeit's day; false
// when that day has none.
bool Spanne(const tGeschaeftszeit &t, int64_t llZeit, int iTage, int64_t *pllAnf, int64_t *pllEnde)
{
    int iWochentag = 0;
    int64_t llMitte = Mitternacht(llZeit, iTage, &iWochentag);
    if (!t.afTag[iWochentag] || t.iVon == t.iBis)
        return false;
    *pllAnf = Zeitpunkt(llMitte, t.iVon);
    *pllEnde = Zeitpunkt(llMitte, t.iVon < t.iBis ? t.iBis : t.iBis + 1440);
    return *pllEnde > *pllAnf;
}

// Reads "HH:MM" (24:00 only as bEnde) into minutes.
bool UhrzeitLesen(const char *&p, bool fEnde, int *piMin)
{
    if (!(p[0] >= '0' && p[0] <= '9' && p[1] >= '0' && p[1] <= '9' && p[2] == ':' && p[3] >= '0' &&
          p[3] <= '9' && p[4] >= '0' && p[4] <= '9'))
        return false;
    int h = (p[0] - '0') * 10 + (p[1] - '0');
    int m = (p[3] - '0') * 10 + (p[4] - '0');
    if (m > 59 || h > 24 || (h == 24 && (m != 0 || !fEnde)))
        return false;
    *piMin = h * 60 + m;
    p += 5;
    return true;
}

int TagLesen(const char *&p)
{
    for (int i = 0; i < TAGE_WOCHE; ++i)
        if (strncasecmp(p, apszTag[i], 2) == 0) {
            p += 2;
            return i;
        }
    return -1;
}
} // namespace

bool GeschaeftszeitLesen(const char *psz, tGeschaeftszeit *pt)
{
    tGeschaeftszeit t = {};
    const char *p = psz;
    while (*p == ' ' || *p == '\t')
        ++p;
    for (;;) {
        int iVon = TagLesen(p);
        if (iVon < 0)
            return false;
        int iBis = iVon;
        if (*p == '-') {
            ++p;
            iBis = TagLesen(p);
            if (iBis < 0)
                return false;
        }
        for (int i = iVon;; i = (i + 1) % TAGE_WOCHE) {
            t.afTag[i] = true;
            if (i == iBis)
                break;
        }
        if (*p != ',')
            break;
        ++p;
    }
    if (*p != ' ' && *p != '\t')
        return false;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (!UhrzeitLesen(p, false, &t.iVon) || *p++ != '-' || !UhrzeitLesen(p, true, &t.iBis))
        return false;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p != '\0' || t.iVon == t.iBis)
        return false;
    *pt = t;
    return true;
}

std::string GeschaeftszeitText(const tGeschaeftszeit &t)
{
    // Days as runs: Mo-Fr, Mo,Mi,Fr.
    std::string s;
    for (int i = 0; i < TAGE_WOCHE;) {
        if (!t.afTag[i]) {
            ++i;
            continue;
        }
        int j = i;
        while (j + 1 < TAGE_WOCHE && t.afTag[j + 1])
            ++j;
        if (!s.empty())
            s += ",";
        s += apszTag[i];
        if (j > i)
            s += std::string("-") + apszTag[j];
        i = j + 1;
    }
    char sz[32];
    std::snprintf(sz, sizeof sz, " %02d:%02d-%02d:%02d", t.iVon / 60, t.iVon % 60, t.iBis / 60, t.iBis % 60);
    return (s.empty() ? std::string("-") : s) + sz;
}

int64_t GeschaeftsSekunden(const tGeschaeftszeit &t, int64_t llVon, int64_t llBis)
{
    if (llBis <= llVon)
        return 0;
    llVon = std::max(llVon, llBis - JAHR);
    int64_t llSumme = 0;
    // From the day before: a span across midnight may have begun then.
    for (int i = -1;; ++i) {
        int64_t llAnf, llEnde;
        if (Mitternacht(llVon, i, nullptr) >= llBis)
            break;
        if (!Spanne(t, llVon, i, &llAnf, &llEnde))
            continue;
        int64_t a = std::max(llAnf, llVon), b = std::min(llEnde, llBis);
        if (b > a)
            llSumme += b - a;
    }
    return llSumme;
}

int64_t GeschaeftsFrist(const tGeschaeftszeit &t, int64_t llVon, int64_t llSekunden)
{
    if (llSekunden <= 0)
        return llVon;
    int64_t llRest = llSekunden;
    for (int i = -1; i < 400; ++i) {
        int64_t llAnf, llEnde;
        if (!Spanne(t, llVon, i, &llAnf, &llEnde))
            continue;
        int64_t a = std::max(llAnf, llVon);
        if (llEnde <= a)
            continue;
        if (llEnde - a >= llRest)
            return a + llRest;
        llRest -= llEnde - a;
    }
    return INT64_MAX;
}
