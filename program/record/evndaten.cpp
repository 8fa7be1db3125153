// Extraction of an itemized call record from the call logs that the
// evaluation writes: the two lines of each call are paired, the call's date
// is tested against the range, and each call within it joins the call list.
#include "evndaten.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "pllines.h"
#include "util.h"

tVbgDatentyp tTmpVbgDaten = {};

namespace
{
constexpr USHORT TLN_ALLE = 10;      // the number that stands for all extensions
constexpr ULONG EVN_MAX_ANZ = 500;   // nodes of the list's first region; it grows beyond
constexpr size_t CCH_STUECK = 79;    // characters one read takes at most, line feed included
constexpr size_t CB_ZEILE = 81;      // line buffer
constexpr size_t CCH_DATUM_MIN = 26; // a date needs columns up to the tens digit of its year
constexpr size_t CCH_FELDER = 57;    // a line this long holds every field whole

// The next piece of the log: a line, or at most CCH_STUECK characters of a
// longer one, line end included, so that a longer line comes in pieces. A
// zero byte ends the text, as it ends the line that is read. False at the
// end of the log or when reading it failed.
bool NaechstesStueck(PlLines *pLeser, const char **ppch, size_t *pcch)
{
    if (!PlLinesNext(pLeser, CCH_STUECK, ppch, pcch))
        return false;
    if (const void *pvNull = std::memchr(*ppch, '\0', *pcch))
        *pcch = static_cast<size_t>(static_cast<const char *>(pvNull) - *ppch);
    return true;
}

// The piece as a zero-terminated line, zero bytes behind its end, so that a
// field reaching past the end of the line holds nothing but zeros.
void ZeileHolen(char szZeile[CB_ZEILE], const char *pch, size_t cch)
{
    std::memcpy(szZeile, pch, cch);
    std::memset(szZeile + cch, 0, CB_ZEILE - cch);
}

// The logged date dd.mm.yy of a call's first line (columns 20 to 27) as
// YYYYMMDD, so that dates compare as texts: years whose tens digit is 9 lie
// in the 1990s, all others in the 2000s. A line that ends in column 26 holds
// only the tens digit of its year and gives seven digits (05.03.9 becomes
// 1990305), which the range test compares all the same. The line holds at
// least CCH_DATUM_MIN characters.
void LogDatum(char szDatum[16], const char *pch, size_t cch)
{
    const char *pchDatum = pch + 19;
    const bool bl90er = pchDatum[6] == '9';
    char *p = szDatum;
    *p++ = bl90er ? '1' : '2';
    *p++ = bl90er ? '9' : '0';
    *p++ = pchDatum[6];
    if (cch >= CCH_DATUM_MIN + 1)
        *p++ = pchDatum[7];
    *p++ = pchDatum[3];
    *p++ = pchDatum[4];
    *p++ = pchDatum[0];
    *p++ = pchDatum[1];
    *p = '\0';
}
// Whether the converted date lies in the range, compared byte-wise; texts of
// eight characters each compare as a block.
inline bool ImBereich(const char *pszDatum, const char *pszStart, const char *pszEnde, bool blAchtStellig)
{
    if (blAchtStellig)
        return std::memcmp(pszDatum, pszStart, 8) >= 0 && std::memcmp(pszDatum, pszEnde, 8) <= 0;
    return std::strcmp(pszDatum, pszStart) >= 0 && std::strcmp(pszDatum, pszEnde) <= 0;
}

// Cuts the field that begins in column iSpalte into a record's text, which
// takes as many characters as it has bytes but one (strmid with a length
// fixed by the record).
template <size_t N> inline void Feld(char (&achFeld)[N], const char *pszZeile, int iSpalte)
{
    std::memcpy(achFeld, pszZeile + iSpalte - 1, N - 1);
    achFeld[N - 1] = '\0';
}
} // namespace

namespace
{
// The log of the extension (10: of all extensions).
void LogName(char (&szLogName)[32], USHORT usTlnNr)
{
    if (usTlnNr == TLN_ALLE)
        std::strcpy(szLogName, "ZT48Tln.log");
    else
        std::snprintf(szLogName, sizeof(szLogName), "Tln%d.log", static_cast<int>(usTlnNr));
}

// The pairing of the two lines of each call, for the record and for every
// other reader of the calls, so that they cannot differ: each call of the
// range goes to pfnAnruf with its date as YYYYMMDD; an answer of false stops
// the reading. Whether a call was found in *pblGefunden, whether pfnAnruf
// stopped it in *pblGestoppt.
void Paaren(PlLines *pLeser, struct date tStartDatum, struct date tEndDatum, PFNEVNLOGANRUF pfnAnruf,
            PVOID pvAnruf, bool *pblGefunden, bool *pblGestoppt)
{
    char szStart[16], szEnde[16];
    DateToStr(szStart, tStartDatum, 0);
    DateToStr(szEnde, tEndDatum, 0);
    const bool blAchtStellig = std::strlen(szStart) == 8 && std::strlen(szEnde) == 8;

    BOOL blGueltig = 0;
    char szZeile[CB_ZEILE];
    char szDatum[16];
    char szGueltig[16] = {}; // the date of the pending call
    const char *pch;
    size_t cch;
    while (NaechstesStueck(pLeser, &pch, &cch)) {
        const std::string_view sZeile(pch, cch);
        const bool blErste = sZeile.find("Tln") != std::string_view::npos;
        const bool blZweite = sZeile.find("Einheiten") != std::string_view::npos;
        if (!blErste && !(blZweite && blGueltig))
            continue;
        // Fields are cut from the buffer when the line holds them whole,
        // otherwise from a zero-filled copy.
        const char *pszZeile = pch;
        if (cch < CCH_FELDER) {
            ZeileHolen(szZeile, pch, cch);
            pszZeile = szZeile;
        }
        // A line that ends before the year's tens digit has no date to
        // convert: it counts as outside every range.
        if (blErste && cch >= CCH_DATUM_MIN) {
            LogDatum(szDatum, pch, cch);
            if (ImBereich(szDatum, szStart, szEnde, blAchtStellig && cch > CCH_DATUM_MIN)) {
                blGueltig = 1;
                std::memcpy(szGueltig, szDatum, sizeof szGueltig);
                Feld(tTmpVbgDaten.TlnNr, pszZeile, 11);
                Feld(tTmpVbgDaten.Datum, pszZeile, 20);
                Feld(tTmpVbgDaten.Uhrzeit, pszZeile, 30);
                Feld(tTmpVbgDaten.Ziel, pszZeile, 45);
            }
        }
        if (blZweite && blGueltig) {
            blGueltig = 0;
            *pblGefunden = true;
            Feld(tTmpVbgDaten.Einheiten, pszZeile, 30);
            Feld(tTmpVbgDaten.Betrag, pszZeile, 45);
            tDatentyp tDaten;
            std::memcpy(&tDaten, &tTmpVbgDaten, sizeof(tDaten));
            if (!pfnAnruf(pvAnruf, &tDaten, szGueltig)) {
                *pblGestoppt = true;
                return;
            }
        }
    }
}

// Appends the call to the call list; false when no memory is left.
bool InDieListe(PVOID, const tDatentyp *ptDaten, PCSZ)
{
    return ListAppend(ptDaten) == 0;
}

// The reader carries a large buffer; the extraction runs on the window
// thread only, so one instance will do.
PlLines tLeser;
} // namespace

ULONG GetEVNDaten(USHORT usTlnNr, struct date tStartDatum, struct date tEndDatum)
{
    char szLogName[32];
    LogName(szLogName, usTlnNr);
    if (PlLinesOpen(&tLeser, szLogName) != 0)
        return 1;

    if (listinit(EVN_MAX_ANZ) != 0) {
        PlLinesClose(&tLeser);
        return 2;
    }

    // A call that finds no memory would be missing from the record and its
    // sums: the record is given up rather than cut.
    bool blGefunden = false, blVoll = false;
    Paaren(&tLeser, tStartDatum, tEndDatum, InDieListe, nullptr, &blGefunden, &blVoll);
    const bool blFehler = PlLinesFailed(&tLeser);
    PlLinesClose(&tLeser);

    // A log that could not be read to its end would give an incomplete record.
    if (blFehler) {
        listkill();
        return 1;
    }
    if (blVoll) {
        listkill();
        return 2;
    }
    if (!blGefunden) {
        listkill();
        return 3;
    }
    return 0;
}

ULONG EVNAnrufeLesen(USHORT usTlnNr, struct date tStartDatum, struct date tEndDatum, PFNEVNLOGANRUF pfnAnruf,
                     PVOID pvAnruf)
{
    char szLogName[32];
    LogName(szLogName, usTlnNr);
    if (PlLinesOpen(&tLeser, szLogName) != 0)
        return 1;
    bool blGefunden = false, blGestoppt = false;
    Paaren(&tLeser, tStartDatum, tEndDatum, pfnAnruf, pvAnruf, &blGefunden, &blGestoppt);
    const bool blFehler = PlLinesFailed(&tLeser);
    PlLinesClose(&tLeser);
    if (blFehler)
        return 1;
    return blGestoppt ? 2 : 0;
}
