// Extraction of an itemized call record from the call logs that the
// evaluation writes: the two lines of each call are paired, the call's date
// is tested against the range, and each call within it joins the call list.
#include "evndaten.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "plfile.h"
#include "util.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

tVbgDatentyp tTmpVbgDaten = {};

namespace
{
constexpr USHORT TLN_ALLE = 10;         // the number that stands for all extensions
constexpr ULONG EVN_MAX_ANZ = 500;      // nodes of the list: at most 499 calls
constexpr size_t CCH_STUECK = 79;       // characters one read takes at most, line feed included
constexpr size_t CB_ZEILE = 81;         // line buffer
constexpr size_t CCH_DATUM_MIN = 26;    // a date needs columns up to the tens digit of its year
constexpr size_t CB_PUFFER = 64 * 1024; // the log is read in blocks of this size
constexpr size_t CCH_FELDER = 57;       // a line this long holds every field whole

// The log read as text mode did: CR LF arrives as one line feed, and each
// read takes at most CCH_STUECK characters, so a longer line comes in pieces.
struct tLogLeser {
    int fd;
    size_t ulPos;                   // first unread byte in achPuffer
    size_t ulEnde;                  // end of the bytes read
    bool blEnde;                    // the file has no more bytes
    bool blFehler;                  // a read failed
    char achPuffer[CB_PUFFER + 32]; // the keyword search reads a little past a piece
};

// Reads on until the buffer is full or the file ends; the unread rest moves
// to the front first.
void Nachladen(tLogLeser *pLeser)
{
    size_t cbRest = pLeser->ulEnde - pLeser->ulPos;
    std::memmove(pLeser->achPuffer, pLeser->achPuffer + pLeser->ulPos, cbRest);
    pLeser->ulPos = 0;
    pLeser->ulEnde = cbRest;
    while (pLeser->ulEnde < CB_PUFFER && !pLeser->blEnde) {
        ssize_t n = plFile.pRead(pLeser->fd, pLeser->achPuffer + pLeser->ulEnde, CB_PUFFER - pLeser->ulEnde);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            pLeser->blFehler = true;
            pLeser->blEnde = true;
        } else if (n == 0) {
            pLeser->blEnde = true;
        } else {
            pLeser->ulEnde += static_cast<size_t>(n);
        }
    }
}

// The next piece of the log without its line feed: *ppch points to its
// characters in the buffer, *pcch is their number. False at the end.
bool NaechstesStueck(tLogLeser *pLeser, const char **ppch, size_t *pcch)
{
    // One piece spans at most 80 bytes: 78 characters and CR LF.
    constexpr size_t CB_FENSTER = CCH_STUECK + 1;
    if (pLeser->ulEnde - pLeser->ulPos < CB_FENSTER && !pLeser->blEnde)
        Nachladen(pLeser);
    size_t cbDa = pLeser->ulEnde - pLeser->ulPos;
    if (cbDa == 0 || pLeser->blFehler)
        return false;

    const char *pch = pLeser->achPuffer + pLeser->ulPos;
    size_t cbFenster = cbDa < CB_FENSTER ? cbDa : CB_FENSTER;
    const char *pchLf = static_cast<const char *>(std::memchr(pch, '\n', cbFenster));
    size_t cch;
    if (pchLf != nullptr) {
        size_t ulLf = static_cast<size_t>(pchLf - pch);
        cch = ulLf > 0 && pch[ulLf - 1] == '\r' ? ulLf - 1 : ulLf;
        if (cch + 1 <= CCH_STUECK) {
            pLeser->ulPos += ulLf + 1;
        } else {
            cch = CCH_STUECK; // the line feed comes with the next piece
            pLeser->ulPos += cch;
        }
    } else {
        cch = cbDa < CCH_STUECK ? cbDa : CCH_STUECK;
        pLeser->ulPos += cch;
    }
    *ppch = pch;
    // A zero byte ends the text, as it ended the line that was read.
    const char *pchNull = static_cast<const char *>(std::memchr(pch, '\0', cch));
    *pcch = pchNull != nullptr ? static_cast<size_t>(pchNull - pch) : cch;
    return true;
}

// Looks for both keywords in one pass over the piece, 16 columns at a time: a
// keyword can only begin where its first letter stands and its last letter
// stands where it must, and only those places are compared whole. Reads up
// to 24 bytes past the piece (the buffer has room behind its end).
void Schluesselwoerter(const char *pch, size_t cch, bool *pblTln, bool *pblEinheiten)
{
    bool blTln = false, blEinheiten = false;
#if defined(__SSE2__)
    const __m128i vT = _mm_set1_epi8('T'), vE = _mm_set1_epi8('E'), vN = _mm_set1_epi8('n');
    for (size_t i = 0; i + 3 <= cch; i += 16) {
        __m128i vAnfang = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pch + i));
        __m128i vTlnEnde = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pch + i + 2));
        __m128i vEinheitenEnde = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pch + i + 8));
        unsigned uTln = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(vAnfang, vT), _mm_cmpeq_epi8(vTlnEnde, vN))));
        unsigned uEinheiten = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(vAnfang, vE), _mm_cmpeq_epi8(vEinheitenEnde, vN))));
        for (; uTln != 0; uTln &= uTln - 1) {
            size_t ul = i + static_cast<size_t>(__builtin_ctz(uTln));
            if (ul + 3 <= cch && pch[ul + 1] == 'l')
                blTln = true;
        }
        for (; uEinheiten != 0; uEinheiten &= uEinheiten - 1) {
            size_t ul = i + static_cast<size_t>(__builtin_ctz(uEinheiten));
            if (ul + 9 <= cch && std::memcmp(pch + ul, "Einheiten", 9) == 0)
                blEinheiten = true;
        }
    }
#else
    blTln = memmem(pch, cch, "Tln", 3) != nullptr;
    blEinheiten = memmem(pch, cch, "Einheiten", 9) != nullptr;
#endif
    *pblTln = blTln;
    *pblEinheiten = blEinheiten;
}

// The piece as a zero-terminated line, zero bytes behind its end, so that a
// field reaching past the end of the line holds nothing but zeros.
void ZeileHolen(char szZeile[CB_ZEILE], const char *pch, size_t cch)
{
    std::memcpy(szZeile, pch, cch);
    std::memset(szZeile + cch, 0, CB_ZEILE - cch);
}

// The logged date dd.mm.yy of a call's first line (columns 20 to 27) as
// YYYYMMDD, years whose tens digit is 9 in the 1990s, all others in the
// 2000s. The steps the record format was defined with (cut the 8 columns,
// insert 19 or 20 before the year, delete both dots, append month and day,
// delete the first four characters) come down to this reordering; a line
// that ends in column 26 gives a year of one digit, as those steps did.
// The line holds at least CCH_DATUM_MIN characters.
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

ULONG GetEVNDaten(USHORT usTlnNr, struct date tStartDatum, struct date tEndDatum)
{
    char szLogName[32];
    if (usTlnNr == TLN_ALLE)
        std::strcpy(szLogName, "ZT48Tln.log");
    else
        std::snprintf(szLogName, sizeof(szLogName), "Tln%d.log", static_cast<int>(usTlnNr));

    // The reader carries a large buffer; the extraction runs on the window
    // thread only, so one instance will do.
    static tLogLeser tLeser;
    tLeser.fd = PlOpenRead(szLogName);
    if (tLeser.fd < 0)
        return 1;
    tLeser.ulPos = tLeser.ulEnde = 0;
    tLeser.blEnde = tLeser.blFehler = false;

    if (listinit(EVN_MAX_ANZ) != 0) {
        PlClose(tLeser.fd);
        return 2;
    }

    char szStart[16], szEnde[16];
    DateToStr(szStart, tStartDatum, 0);
    DateToStr(szEnde, tEndDatum, 0);
    const bool blAchtStellig = std::strlen(szStart) == 8 && std::strlen(szEnde) == 8;

    BOOL blGueltig = 0;
    BOOL blGefunden = 0;
    bool blVoll = false; // the list has no room left
    char szZeile[CB_ZEILE];
    char szDatum[16];
    const char *pch;
    size_t cch;
    while (NaechstesStueck(&tLeser, &pch, &cch)) {
        bool blErste, blZweite;
        Schluesselwoerter(pch, cch, &blErste, &blZweite);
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
                Feld(tTmpVbgDaten.TlnNr, pszZeile, 11);
                Feld(tTmpVbgDaten.Datum, pszZeile, 20);
                Feld(tTmpVbgDaten.Uhrzeit, pszZeile, 30);
                Feld(tTmpVbgDaten.Ziel, pszZeile, 45);
            }
        }
        if (blZweite && blGueltig) {
            blGueltig = 0;
            blGefunden = 1;
            Feld(tTmpVbgDaten.Einheiten, pszZeile, 30);
            Feld(tTmpVbgDaten.Betrag, pszZeile, 45);
            // Calls beyond the list's room are left out; once it is full,
            // none can join any more.
            if (!blVoll) {
                tDatentyp tDaten;
                std::memcpy(&tDaten, &tTmpVbgDaten, sizeof(tDaten));
                blVoll = ListAppend(&tDaten) != 0;
            }
        }
    }
    bool blFehler = tLeser.blFehler;
    PlClose(tLeser.fd);

    // A log that could not be read to its end would give an incomplete record.
    if (blFehler) {
        listkill();
        return 1;
    }
    if (!blGefunden) {
        listkill();
        return 3;
    }
    return 0;
}
