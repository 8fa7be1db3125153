// The overview's figures: one pass over "ZT48Tln.log" through the record's
// own pairing of lines (EVNAnrufeLesen) and reading of units and amounts
// (ZahlLesen, EVNBetrag), so that no figure can differ from the record's
// sums; then the monthly sums that a retention period left behind.
#include "uebersicht.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "clock.h"
#include "evnbericht.h"
#include "evndaten.h"
#include "evnexport.h"
#include "pllines.h"
#include "util.h"
#include "zt48file.h"
#include "zt48kw.h"

namespace
{

constexpr USHORT TLN_ALLE = 10;
const char *const apszWochentag[7] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};

// Days since 1.1.1970 of a date of the proleptic Gregorian calendar.
long Tage(int y, int m, int d)
{
    // Moves January and February to the end of the previous year, so the year counts from 1 March
    // and a leap day falls on its last day. Traced for 1.1.1970: y 1969, era 4, yoe 369, doy 306,
    // doe 135080, and 4 × 146097 + 135080 − 719468 gives 0.
    y -= m <= 2;
    // Rounds the 400-year era down for negative years too, so yoe always stays within 0..399.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    // Day of the year counted from 1 March: March gives (153 × 0 + 2) / 5 = 0, and January gives
    // (153 × 10 + 2) / 5 = 306.
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int TageImMonat(int iJahr, int iMonat)
{
    static const int aiTage[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool blSchalt = (iJahr % 4 == 0 && iJahr % 100 != 0) || iJahr % 400 == 0;
    // iMonat must be 1..12. Every caller has checked the month before calling.
    return aiTage[iMonat - 1] + (iMonat == 2 && blSchalt ? 1 : 0);
}

int Zahl2(const char *pch)
{
    // Returns -1 unless both characters are digits. Every caller must pass at least two readable
    // characters.
    if (pch[0] < '0' || pch[0] > '9' || pch[1] < '0' || pch[1] > '9')
        return -1;
    return (pch[0] - '0') * 10 + (pch[1] - '0');
}

void Dazu(tUebSumme *pt, ULONG ulGespraeche, ULONG ulEinheiten, double dHundertstel)
{
    pt->ulGespraeche += ulGespraeche;
    pt->ulEinheiten += ulEinheiten;
    pt->dHundertstel += dHundertstel;
}

// What the pass gathers beside the overview.
struct tSammler {
    tUebersicht *pUeb;
    // The same month count that UebMonat yields for index 0, so a call's index is simply its own
    // count minus this one.
    long lErsterMonat; // year * 12 + month - 1 of month 0
    // Keyed by the destination text up to 14 bytes, padding blanks included; Ziele trims the
    // padding.
    std::unordered_map<std::string, tUebSumme> mapZiele;
};

bool Anruf(PVOID pv, const tDatentyp *ptDaten, PCSZ pszDatum)
{
    // Called by EVNAnrufeLesen for each call in the range; pszDatum is read as yyyymmdd. Every
    // path returns true, and a call that fits no month is only skipped.
    tSammler &s = *static_cast<tSammler *>(pv);
    tUebersicht &u = *s.pUeb;
    // A year cut to its tens digit names no month: the range test let the
    // call in, but it belongs to none of the twelve.
    if (std::strlen(pszDatum) != 8)
        return true;
    // The year is taken from the first four characters.
    const int iJahr = std::atoi(std::string(pszDatum, 4).c_str());
    const int iMonat = Zahl2(pszDatum + 4);
    // A garbled month passes the range test as text, but is no month.
    if (iMonat < 1 || iMonat > 12)
        return true;
    // Example: with the chosen month 3.2024, lErsterMonat is 24279. A call of 4.2023 gives 24279 −
    // 24279 = 0, and one of 3.2024 gives 11.
    const long lIndex = iJahr * 12L + iMonat - 1 - s.lErsterMonat;
    if (lIndex < 0 || lIndex >= UEB_MONATE)
        return true;
    const ULONG ulEinheiten = ZahlLesen(ptDaten->Einheiten);
    const double dBetrag = EVNBetrag(ptDaten->Betrag);
    // The same units and amount go to the extension's slot and to the month total, so the slots of
    // a month always add up to its total.
    Dazu(&u.aTln[UebTlnSlot(ptDaten->TlnNr)][lIndex], 1, ulEinheiten, dBetrag);
    Dazu(&u.aMonat[lIndex], 1, ulEinheiten, dBetrag);
    // Only index 11, the chosen month, feeds the weekday grid and the destinations.
    if (lIndex != UEB_MONATE - 1)
        return true;
    // The chosen month: weekday and hour, and the destinations.
    const int iTag = Zahl2(pszDatum + 6);
    // The hour is the first two characters of "hh:mm".
    const int iStunde = Zahl2(ptDaten->Uhrzeit);
    // Checking the day against the month's length means Tage only ever gets a real date. A bad day
    // or hour leaves the grid alone, but the call still counts for its destination.
    if (iTag >= 1 && iTag <= TageImMonat(iJahr, iMonat) && iStunde >= 0 && iStunde < 24) {
        // 1.1.1970 was a Thursday (3, counted from Monday).
        const long lWochentag = (Tage(iJahr, iMonat, iTag) % 7 + 7 + 3) % 7;
        ++u.aulWocheStunde[lWochentag][iStunde];
    }
    Dazu(&s.mapZiele[std::string(ptDaten->Ziel, strnlen(ptDaten->Ziel, sizeof ptDaten->Ziel))], 1,
         ulEinheiten, dBetrag);
    return true;
}

std::string Getrimmt(const std::string &s)
{
    // Trims blanks only. A text of blanks alone, or an empty one, gives an empty string.
    size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos)
        return std::string();
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// The name of a destination as the record finds it: the speed-dial table
// first, then the phone book; none for a shortened number.
std::string ZielName(const std::string &sZiel, BOOL blKWGeladen)
{
    // A number containing x or X counts as shortened and gets no name.
    if (sZiel.find_first_of("xX") != std::string::npos)
        return std::string();
    char szName[KW_CCH_PBKNAME + 1] = {};
    USHORT usKWNr = 0;
    // The speed-dial table is only asked when it is loaded, and only a result of 0 with a
    // non-empty name counts as a hit.
    if (blKWGeladen && KWSearch(sZiel.c_str(), szName, &usKWNr) == 0 && szName[0] != '\0')
        return szName;
    // The buffer is one byte longer than the settings field and zero-filled, so the file name ends
    // with a terminator even when it fills the whole field.
    char szPbk[sizeof tSetupDaten.szPbkFileName + 1] = {};
    std::memcpy(szPbk, tSetupDaten.szPbkFileName, sizeof tSetupDaten.szPbkFileName);
    // Cleared so that a name left behind by the speed-dial search cannot pass the test below.
    szName[0] = '\0';
    if (KWSearchPbk(szPbk, sZiel.c_str(), szName) == 0 && szName[0] != '\0')
        return szName;
    return std::string();
}

// The ten destinations with the highest amount, ties by number.
void Ziele(tSammler &s, BOOL blKWGeladen)
{
    std::vector<tUebZiel> a;
    a.reserve(s.mapZiele.size());
    for (const auto &[sZiel, tSumme] : s.mapZiele)
        a.push_back({Getrimmt(sZiel), sZiel, tSumme});
    auto vor = [](const tUebZiel &x, const tUebZiel &y) {
        // Compares rounded hundredths, so 500.0000001 and 499.9999999 tie at 500 and are ordered
        // by number.
        const long long llX = std::llround(x.tSumme.dHundertstel), llY = std::llround(y.tSumme.dHundertstel);
        if (llX != llY)
            return llX > llY;
        return x.sNummer < y.sNummer;
    };
    const size_t n = std::min<size_t>(a.size(), UEB_ZIELE);
    // Only the first n places get sorted; resize then throws away the unsorted rest.
    std::partial_sort(a.begin(), a.begin() + static_cast<long>(n), a.end(), vor);
    a.resize(n);
    // sName held the number as logged, for the lookup.
    for (tUebZiel &z : a)
        z.sName = ZielName(z.sName, blKWGeladen);
    s.pUeb->aZiele = std::move(a);
}

// Hundredths of "12,34" or "-0,50" (a point serves too); false for another form.
bool CsvBetrag(const std::string &s, double *pd)
{
    // Examples: "12,34" gives 1234, "-0,50" gives -50, "1,5" gives 150 and "7" gives 700. "1,234",
    // "1.", ",50" and "-" are rejected.
    std::string t = Getrimmt(s);
    bool blMinus = !t.empty() && t[0] == '-';
    if (blMinus)
        t.erase(0, 1);
    size_t k = t.find_first_of(",.");
    std::string sGanz = k == std::string::npos ? t : t.substr(0, k);
    std::string sTeil = k == std::string::npos ? "00" : t.substr(k + 1);
    if (sTeil.size() == 1)
        sTeil += '0';
    if (sGanz.empty() || sTeil.size() != 2 || sGanz.find_first_not_of("0123456789") != std::string::npos ||
        sTeil.find_first_not_of("0123456789") != std::string::npos || sGanz.size() > 15)
        return false;
    // Both parts hold only digits by now. The integer part is read as a double and has at most 15
    // digits.
    double d = std::atof(sGanz.c_str()) * 100 + std::atoi(sTeil.c_str());
    *pd = blMinus ? -d : d;
    return true;
}

bool CsvZahl(const std::string &s, ULONG *pul)
{
    std::string t = Getrimmt(s);
    // Only digits, and at most nine of them, so the value stays below 10⁹. A sign, an empty field
    // or a longer number is rejected.
    if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *pul = static_cast<ULONG>(std::strtoul(t.c_str(), nullptr, 10));
    return true;
}

// The fields of a CSV row (";", quotes as the record's CSV writes them).
std::vector<std::string> CsvFelder(std::string_view sZeile)
{
    // Starts with one empty field, so an empty row gives one empty field. Example: a;"b;c";"d""e"
    // gives a, b;c and d"e. An unclosed quote puts the rest of the row into one field.
    std::vector<std::string> a(1);
    bool blZitat = false;
    for (size_t i = 0; i < sZeile.size(); ++i) {
        char ch = sZeile[i];
        if (blZitat) {
            if (ch == '"' && i + 1 < sZeile.size() && sZeile[i + 1] == '"')
                a.back() += '"', ++i;
            else if (ch == '"')
                blZitat = false;
            else
                a.back() += ch;
        } else if (ch == '"') {
            blZitat = true;
        } else if (ch == ';') {
            a.emplace_back();
        } else {
            a.back() += ch;
        }
    }
    return a;
}

// Adds the sums of "ZT48Monat.csv" that fall into the twelve months. True
// when the file was there and read.
bool Monatsdatei(tSammler &s)
{
    // Static, so one reader object serves every call; it is closed after each complete read.
    static PlLines tLeser;
    // A file that cannot be opened gives false, and the overview then notes no monthly sums.
    if (PlLinesOpen(&tLeser, "ZT48Monat.csv") != 0)
        return false;
    const char *pch;
    size_t cch;
    while (PlLinesNext(&tLeser, 4096, &pch, &cch)) {
        std::string_view sZeile(pch, cch);
        // Drops the UTF-8 byte-order mark from a line that starts with it, so the first field
        // still reads as a number.
        if (sZeile.substr(0, 3) == "\xEF\xBB\xBF")
            sZeile.remove_prefix(3);
        std::vector<std::string> a = CsvFelder(sZeile);
        ULONG ulTln = 0, ulGespraeche = 0, ulEinheiten = 0;
        double dBetrag = 0;
        // The header and damaged rows are skipped: their sums are unknown.
        if (a.size() < 5 || !CsvZahl(a[0], &ulTln) || !CsvZahl(a[2], &ulGespraeche) ||
            !CsvZahl(a[3], &ulEinheiten) || !CsvBetrag(a[4], &dBetrag))
            continue;
        std::string sMonat = Getrimmt(a[1]);
        // Accepts exactly "yyyy-mm". Other forms, such as "2023-1", are skipped.
        if (sMonat.size() != 7 || sMonat[4] != '-')
            continue;
        // Zahl2 gives -1 for a month that is not two digits, and the test below then rejects it.
        int iJahr = std::atoi(sMonat.substr(0, 4).c_str()), iMonat = Zahl2(sMonat.c_str() + 5);
        long lIndex = iJahr * 12L + iMonat - 1 - s.lErsterMonat;
        if (iMonat < 1 || iMonat > 12 || lIndex < 0 || lIndex >= UEB_MONATE)
            continue;
        // Extension numbers TLN_ERSTE..TLN_LETZTE map to slots from 0; any other number goes to
        // the damaged slot.
        int iSlot = ulTln >= TLN_ERSTE && ulTln <= TLN_LETZTE ? static_cast<int>(ulTln) - TLN_ERSTE
                                                              : UEB_TLN_SONSTIGE;
        // These sums are added to what the log gave for the same month, so a month found in both
        // sources counts twice.
        Dazu(&s.pUeb->aTln[iSlot][lIndex], ulGespraeche, ulEinheiten, dBetrag);
        Dazu(&s.pUeb->aMonat[lIndex], ulGespraeche, ulEinheiten, dBetrag);
    }
    PlLinesClose(&tLeser);
    return true;
}

} // namespace

int UebTlnSlot(const char *pszTlnNr)
{
    // TlnNr may fill all seven bytes without a terminator, so the length is bounded. Example: "Tln
    // 11" gives its last two characters, "11". A text shorter than 2 characters, or with
    // non-digits at the end, goes to UEB_TLN_SONSTIGE.
    size_t cch = strnlen(pszTlnNr, 6);
    int i = cch >= 2 ? Zahl2(pszTlnNr + cch - 2) : -1;
    return i >= TLN_ERSTE && i <= TLN_LETZTE ? i - TLN_ERSTE : UEB_TLN_SONSTIGE;
}

void UebMonat(const tUebersicht &u, int i, int *piJahr, int *piMonat)
{
    // Example: the chosen month 3.2024 with i 0 gives l 24279, which is year 2023 and month 24279
    // % 12 + 1 = 4, April. With i 11 it gives March 2024.
    long l = u.iJahr * 12L + u.iMonat - 1 - (UEB_MONATE - 1) + i;
    *piJahr = static_cast<int>(l / 12);
    *piMonat = static_cast<int>(l % 12) + 1;
}

ULONG UebersichtBerechnen(int iJahr, int iMonat, BOOL blKWGeladen, tUebersicht *pUeb)
{
    *pUeb = tUebersicht{};
    pUeb->iJahr = iJahr;
    pUeb->iMonat = iMonat;
    tSammler s{pUeb, iJahr * 12L + iMonat - 1 - (UEB_MONATE - 1), {}};

    struct date tStart = {}, tEnde = {};
    int iErstesJahr, iErsterMonat;
    UebMonat(*pUeb, 0, &iErstesJahr, &iErsterMonat);
    tStart.da_year = iErstesJahr;
    tStart.da_mon = static_cast<char>(iErsterMonat);
    tStart.da_day = 1;
    tEnde.da_year = iJahr;
    tEnde.da_mon = static_cast<char>(iMonat);
    // The range ends on the chosen month's real last day, 29 in a leap February.
    tEnde.da_day = static_cast<char>(TageImMonat(iJahr, iMonat));

    ULONG ulRc = EVNAnrufeLesen(TLN_ALLE, tStart, tEnde, Anruf, &s);
    // The monthly file is read even after the pass failed, since its sums may stand alone.
    pUeb->blMonatsdatei = Monatsdatei(s);
    // Without the log the monthly sums alone may stand, but only when the
    // log is missing, not when it could not be read.
    if (ulRc == 1 && !(pUeb->blMonatsdatei && !EVNDateiVorhanden("ZT48Tln.log")))
        return 1;
    // Destinations come from the log's chosen month only, since the monthly file holds none.
    Ziele(s, blKWGeladen);
    return 0;
}

PCSZ UebMonatsname(int iMonat)
{
    static const char *const apsz[12] = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                                         "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
    // A month outside 1..12 gives an empty text.
    return iMonat >= 1 && iMonat <= 12 ? apsz[iMonat - 1] : "";
}

std::string UebBetrag(double dHundertstel)
{
    // Example: 123456.4 rounds to 123456 and becomes "1.234,56 DM". -0.4 rounds to 0 and shows no
    // minus sign.
    long long ll = std::llround(dHundertstel);
    // The magnitude is taken in unsigned arithmetic, so the most negative value cannot overflow.
    unsigned long long ull =
        ll < 0 ? 0ull - static_cast<unsigned long long>(ll) : static_cast<unsigned long long>(ll);
    std::string sGanz = std::to_string(ull / 100);
    // Inserts from the right, so inserting at a lower index cannot move the dots already placed.
    // Example: "1234567" gets a dot at 4, then at 1, giving "1.234.567".
    for (int i = static_cast<int>(sGanz.size()) - 3; i > 0; i -= 3)
        sGanz.insert(static_cast<size_t>(i), 1, '.');
    char sz[8];
    std::snprintf(sz, sizeof sz, ",%02llu DM", ull % 100);
    return (ll < 0 ? "-" : "") + sGanz + sz;
}

std::string UebAenderung(const tUebSumme &tVorher, const tUebSumme &tJetzt)
{
    // "-" when neither month had calls; "neu" when only this month had calls.
    if (tVorher.ulGespraeche == 0)
        return tJetzt.ulGespraeche == 0 ? "-" : "neu";
    const long long llVorher = std::llround(tVorher.dHundertstel),
                    llJetzt = std::llround(tJetzt.dHundertstel);
    // A month with calls but an amount rounding to 0 cannot serve as a base for a per cent.
    if (llVorher == 0)
        return llJetzt == 0 ? "0,0 %" : "neu";
    // In tenths of a per cent, rounded half away from zero.
    long long llZehntel =
        std::llround((static_cast<double>(llJetzt - llVorher) * 1000.0) / static_cast<double>(llVorher));
    char sz[32];
    unsigned long long ull = llZehntel < 0 ? 0ull - static_cast<unsigned long long>(llZehntel)
                                           : static_cast<unsigned long long>(llZehntel);
    std::snprintf(sz, sizeof sz, "%s%llu,%llu %%", llZehntel < 0 ? "-" : (llZehntel > 0 ? "+" : ""), ull / 10,
                  ull % 10);
    return sz;
}

std::string UebTlnName(int iTln)
{
    if (iTln == UEB_TLN_SONSTIGE)
        return "sonstige";
    // One byte longer and zero-filled, so a label filling its whole field still ends.
    char achBez[sizeof tSetupDaten.BezTln[0] + 1] = {};
    std::memcpy(achBez, tSetupDaten.BezTln[iTln], sizeof tSetupDaten.BezTln[0]);
    // Control characters become '?'. Zero bytes are left alone, so the label ends at the first
    // one.
    for (char &ch : achBez)
        if (ch != '\0' && (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F))
            ch = '?';
    std::string s = std::to_string(iTln + TLN_ERSTE);
    std::string sBez = Getrimmt(achBez);
    // A blank label leaves the number alone, as in "11".
    return sBez.empty() ? s : s + " " + sBez;
}

bool UebTlnZeigen(const tUebersicht &u, int iTln)
{
    // Compares index 11, the chosen month, and index 10, last month.
    return iTln != UEB_TLN_SONSTIGE || u.aTln[iTln][UEB_MONATE - 1].ulGespraeche != 0 ||
           u.aTln[iTln][UEB_MONATE - 2].ulGespraeche != 0;
}

bool UebMonatLesen(const char *psz, int *piJahr, int *piMonat)
{
    const char *pchPunkt = std::strchr(psz, '.');
    if (pchPunkt == nullptr)
        return false;
    // Splits at the first point. Examples: "3.2024" gives 3 and 2024; "03.24" and "3.20.24" fail
    // on the year.
    std::string sMonat(psz, static_cast<size_t>(pchPunkt - psz)), sJahr(pchPunkt + 1);
    if (sMonat.empty() || sMonat.size() > 2 || sJahr.size() != 4 ||
        sMonat.find_first_not_of("0123456789") != std::string::npos ||
        sJahr.find_first_not_of("0123456789") != std::string::npos)
        return false;
    int iMonat = std::atoi(sMonat.c_str()), iJahr = std::atoi(sJahr.c_str());
    if (iMonat < 1 || iMonat > 12 || iJahr < EVN_JAHR_ERSTES || iJahr > EVN_JAHR_LETZTES)
        return false;
    *piJahr = iJahr;
    *piMonat = iMonat;
    return true;
}

namespace
{
// A row of the text, formatted.
__attribute__((format(printf, 2, 3))) void Zeile(std::string *ps, const char *pszFormat, ...)
{
    char sz[512];
    va_list args;
    va_start(args, pszFormat);
    // Rows longer than 511 bytes are cut off.
    std::vsnprintf(sz, sizeof sz, pszFormat, args);
    va_end(args);
    *ps += sz;
}

std::string MonatText(int iJahr, int iMonat)
{
    return std::string(UebMonatsname(iMonat)) + " " + std::to_string(iJahr);
}

// A text padded to cch characters (code page 850: one byte a character).
std::string Breit(std::string s, size_t cch)
{
    if (s.size() > cch)
        s.resize(cch);
    // Cuts a longer text to cch bytes, so the columns stay aligned.
    return s + std::string(cch - s.size(), ' ');
}
} // namespace

std::string UebersichtText(const tUebersicht &u)
{
    std::string s;
    const int iJetzt = UEB_MONATE - 1, iVorher = UEB_MONATE - 2;
    int iVJahr, iVMonat;
    UebMonat(u, iVorher, &iVJahr, &iVMonat);
    Zeile(&s, "Übersicht %s\n\n", MonatText(u.iJahr, u.iMonat).c_str());
    Zeile(&s, "Kosten je Nebenstelle (Vormonat: %s)\n", MonatText(iVJahr, iVMonat).c_str());
    Zeile(&s, "%s Gespräche Einheiten          Betrag        Vormonat  Änderung\n",
          Breit("Nebenstelle", 24).c_str());
    // The damaged slot comes last and only shows when UebTlnZeigen allows it. Its calls count in
    // the total row either way.
    for (int t = 0; t < UEB_TLN; ++t) {
        if (!UebTlnZeigen(u, t))
            continue;
        const tUebSumme &j = u.aTln[t][iJetzt], &v = u.aTln[t][iVorher];
        Zeile(&s, "%s %9lu %9lu %15s %15s  %s\n", Breit(UebTlnName(t), 24).c_str(),
              static_cast<unsigned long>(j.ulGespraeche), static_cast<unsigned long>(j.ulEinheiten),
              UebBetrag(j.dHundertstel).c_str(), UebBetrag(v.dHundertstel).c_str(),
              UebAenderung(v, j).c_str());
    }
    const tUebSumme &j = u.aMonat[iJetzt], &v = u.aMonat[iVorher];
    Zeile(&s, "%s %9lu %9lu %15s %15s  %s\n", Breit("Gesamt", 24).c_str(),
          static_cast<unsigned long>(j.ulGespraeche), static_cast<unsigned long>(j.ulEinheiten),
          UebBetrag(j.dHundertstel).c_str(), UebBetrag(v.dHundertstel).c_str(), UebAenderung(v, j).c_str());

    Zeile(&s, "\nZwölf Monate\n%s Gespräche Einheiten          Betrag\n", Breit("Monat", 24).c_str());
    // Oldest month first, the chosen month last.
    for (int i = 0; i < UEB_MONATE; ++i) {
        int iJ, iM;
        UebMonat(u, i, &iJ, &iM);
        const tUebSumme &m = u.aMonat[i];
        Zeile(&s, "%s %9lu %9lu %15s\n", Breit(MonatText(iJ, iM), 24).c_str(),
              static_cast<unsigned long>(m.ulGespraeche), static_cast<unsigned long>(m.ulEinheiten),
              UebBetrag(m.dHundertstel).c_str());
    }

    Zeile(&s, "\nDie zehn teuersten Ziele\nRang Telefonnummer  %s Gespräche Einheiten          Betrag\n",
          Breit("Name", 24).c_str());
    if (u.aZiele.empty())
        s += "(keine Gespräche)\n";
    for (size_t i = 0; i < u.aZiele.size(); ++i) {
        const tUebZiel &z = u.aZiele[i];
        Zeile(&s, "%4zu %s %s %9lu %9lu %15s\n", i + 1, Breit(z.sNummer, 14).c_str(),
              Breit(z.sName, 24).c_str(), static_cast<unsigned long>(z.tSumme.ulGespraeche),
              static_cast<unsigned long>(z.tSumme.ulEinheiten), UebBetrag(z.tSumme.dHundertstel).c_str());
    }

    // One header with hours 0..23, then one row per weekday, Monday first, as in aulWocheStunde.
    s += "\nGespräche nach Wochentag und Stunde\nStunde";
    for (int h = 0; h < 24; ++h)
        Zeile(&s, " %3d", h);
    s += "\n";
    for (int w = 0; w < 7; ++w) {
        Zeile(&s, "%-6s", apszWochentag[w]);
        for (int h = 0; h < 24; ++h)
            Zeile(&s, " %3lu", static_cast<unsigned long>(u.aulWocheStunde[w][h]));
        s += "\n";
    }
    if (u.blMonatsdatei)
        s += "\nMonatssummen aus ZT48Monat.csv eingerechnet.\n";
    return s;
}

namespace
{
std::string Zahl(unsigned long ul)
{
    return std::to_string(ul);
}
// The amount as the CSV has it: decimal comma, no currency.
std::string CsvBetragText(double dHundertstel)
{
    // Rounds like UebBetrag but without thousands dots or a currency. Example: 123456 gives
    // "1234,56" and -50 gives "-0,50".
    long long ll = std::llround(dHundertstel);
    unsigned long long ull =
        ll < 0 ? 0ull - static_cast<unsigned long long>(ll) : static_cast<unsigned long long>(ll);
    char sz[40];
    std::snprintf(sz, sizeof sz, "%s%llu,%02llu", ll < 0 ? "-" : "", ull / 100, ull % 100);
    return sz;
}
void CsvZeile(std::string *ps, const std::vector<std::pair<std::string, bool>> &a)
{
    // Each pair is a text and the flag passed to EVNCsvFeld; only the last field of a row is
    // marked as the last.
    for (size_t i = 0; i < a.size(); ++i)
        EVNCsvFeld(ps, a[i].first, i + 1 == a.size(), a[i].second);
}
} // namespace

std::string UebersichtCsv(const tUebersicht &u)
{
    std::string s = "\xEF\xBB\xBF";
    const int iJetzt = UEB_MONATE - 1, iVorher = UEB_MONATE - 2;
    char szMonat[16];
    // The same "yyyy-mm" form that Monatsdatei reads.
    std::snprintf(szMonat, sizeof szMonat, "%04d-%02d", u.iJahr, u.iMonat);
    CsvZeile(&s, {{"Nebenstelle", true},
                  {"Name der Nebenstelle", true},
                  {"Monat", true},
                  {"Gespräche", true},
                  {"Einheiten", true},
                  {"Betrag", true},
                  {"Gespräche Vormonat", true},
                  {"Einheiten Vormonat", true},
                  {"Betrag Vormonat", true},
                  {"Änderung", true}});
    for (int t = 0; t < UEB_TLN; ++t) {
        if (!UebTlnZeigen(u, t))
            continue;
        const tUebSumme &j = u.aTln[t][iJetzt], &v = u.aTln[t][iVorher];
        std::string sName = UebTlnName(t);
        std::string sNr = t == UEB_TLN_SONSTIGE ? "" : std::to_string(t + TLN_ERSTE);
        // The label without its number and blank: "11 Empfang" gives "Empfang", and a bare number
        // gives an empty text.
        std::string sBez = sName.size() > sNr.size() && !sNr.empty() ? sName.substr(sNr.size() + 1) : "";
        // The damaged slot shows "sonstige" in the number column, with the flag that the text
        // columns use.
        CsvZeile(&s, {{t == UEB_TLN_SONSTIGE ? sName : sNr, t == UEB_TLN_SONSTIGE},
                      {sBez, true},
                      {szMonat, true},
                      {Zahl(j.ulGespraeche), false},
                      {Zahl(j.ulEinheiten), false},
                      {CsvBetragText(j.dHundertstel), false},
                      {Zahl(v.ulGespraeche), false},
                      {Zahl(v.ulEinheiten), false},
                      {CsvBetragText(v.dHundertstel), false},
                      {UebAenderung(v, j), false}});
    }
    // A CR LF between the blocks.
    s += "\r\n";
    CsvZeile(&s, {{"Monat", true}, {"Gespräche", true}, {"Einheiten", true}, {"Betrag", true}});
    for (int i = 0; i < UEB_MONATE; ++i) {
        int iJ, iM;
        UebMonat(u, i, &iJ, &iM);
        char sz[16];
        std::snprintf(sz, sizeof sz, "%04d-%02d", iJ, iM);
        const tUebSumme &m = u.aMonat[i];
        CsvZeile(&s, {{sz, true},
                      {Zahl(m.ulGespraeche), false},
                      {Zahl(m.ulEinheiten), false},
                      {CsvBetragText(m.dHundertstel), false}});
    }
    s += "\r\n";
    CsvZeile(&s, {{"Rang", true},
                  {"Telefonnummer", true},
                  {"Name", true},
                  {"Gespräche", true},
                  {"Einheiten", true},
                  {"Betrag", true}});
    for (size_t i = 0; i < u.aZiele.size(); ++i) {
        const tUebZiel &z = u.aZiele[i];
        // Ranks count from 1 in the order of aZiele.
        CsvZeile(&s, {{Zahl(i + 1), false},
                      {z.sNummer, true},
                      {z.sName, true},
                      {Zahl(z.tSumme.ulGespraeche), false},
                      {Zahl(z.tSumme.ulEinheiten), false},
                      {CsvBetragText(z.tSumme.dHundertstel), false}});
    }
    s += "\r\n";
    std::vector<std::pair<std::string, bool>> aKopf = {{"Wochentag", true}};
    for (int h = 0; h < 24; ++h)
        aKopf.push_back({std::to_string(h) + " Uhr", true});
    CsvZeile(&s, aKopf);
    for (int w = 0; w < 7; ++w) {
        std::vector<std::pair<std::string, bool>> a = {{apszWochentag[w], true}};
        for (int h = 0; h < 24; ++h)
            a.push_back({Zahl(u.aulWocheStunde[w][h]), false});
        CsvZeile(&s, a);
    }
    return s;
}
