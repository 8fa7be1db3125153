// Text and date helpers used to cut fixed columns out of the telephone
// system's lines, to reshape dates and to filter destination numbers.
#include "util.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <locale.h>

#include "plcodepage.h"

void strmid(char *dest, const char *source, int start, int anzahl)
{
    // A negative count yields an empty dest rather than a huge size_t length.
    if (anzahl < 0)
        anzahl = 0;
    // Column start is 1-based, so the copy begins at source + start - 1; strmid(d, "ABCDEF", 2, 3)
    // gives "BCD". memmove lets dest overlap source.
    std::memmove(dest, source + start - 1, static_cast<size_t>(anzahl));
    dest[anzahl] = '\0';
}

void strdel(char *source, int number)
{
    size_t cch = std::strlen(source);
    if (number < 0 || static_cast<size_t>(number) >= cch)
        return;
    // The move runs from number + 1 through the terminator, so the string stays terminated; "abc"
    // with number 1 moves "c\0" and leaves "ac".
    std::memmove(source + number, source + number + 1, cch - static_cast<size_t>(number));
}

void strins(char *source, char zeichen, int number)
{
    size_t cch = std::strlen(source);
    if (number < 0 || static_cast<size_t>(number) > cch)
        return;
    // The move includes the terminator, and number == cch is allowed and appends the character.
    std::memmove(source + number + 1, source + number, cch + 1 - static_cast<size_t>(number));
    source[number] = zeichen;
}

ULONG DateToStr(char *pszDatum, struct date tDatum, USHORT usMode)
{
    (void)usMode;
    // The fields are printed unpadded, so the zeros are inserted afterwards. Month first, so that
    // the day's position 6 is right. 2024-3-7 gives "202437", then "2024037", then "20240307". The
    // positions hold only for a four-digit year.
    std::sprintf(pszDatum, "%d%d%d", tDatum.da_year, tDatum.da_mon, tDatum.da_day);
    if (tDatum.da_mon < 10)
        strins(pszDatum, '0', 4);
    if (tDatum.da_day < 10)
        strins(pszDatum, '0', 6);
    return 0;
}

ULONG StrSearch(const char *pszSearch, const char *pszSource)
{
    enum { CB_WORK = 255 };
    if (*pszSearch == '\0')
        return 1;
    size_t cchSearch = std::strlen(pszSearch);
    if (cchSearch >= CB_WORK)
        return 0; // longer than any source the work copy can hold
    // Blanks are skipped before the copy so that a long run of them cannot
    // push the number out of the work buffer.
    while (*pszSource == ' ')
        ++pszSource;
    char szWork[CB_WORK];
    std::strncpy(szWork, pszSource, CB_WORK - 1);
    szWork[CB_WORK - 1] = '\0';
    // The copy is cut to the search's length, so strcmp compares a prefix. A shorter source ends
    // early (strncpy zero-filled the rest) and does not match.
    szWork[cchSearch] = '\0';
    return std::strcmp(szWork, pszSearch) == 0 ? 1 : 0;
}

ULONG ZahlLesen(const char *psz)
{
    while (*psz == ' ')
        ++psz;
    ULONG ulZahl = 0;
    // "  42x" gives 42; "-5" gives 0.
    for (; *psz >= '0' && *psz <= '9'; ++psz)
        ulZahl = ulZahl * 10 + static_cast<ULONG>(*psz - '0');
    return ulZahl;
}

std::string FehlerUrsache(int iErrno)
{
    switch (iErrno) {
    case EACCES:
    case EPERM:
        return "keine Berechtigung";
    case ENOENT:
        return "nicht vorhanden";
    case EISDIR:
        return "ist ein Verzeichnis";
    case ENOTDIR:
        return "ein Teil des Pfads ist kein Verzeichnis";
    case ENOSPC:
        return "kein Platz mehr auf dem Datenträger";
    case EDQUOT:
        return "Speicherkontingent erschöpft";
    case EBUSY:
    case ETXTBSY:
        return "in Benutzung";
    case EROFS:
        return "Dateisystem nur lesbar";
    case EEXIST:
        return "schon vorhanden";
    case ENAMETOOLONG:
        return "Name zu lang";
    case ELOOP:
        return "zu viele symbolische Verknüpfungen";
    case EIO:
        return "Ein-/Ausgabefehler";
    case ENXIO:
    case ENODEV:
        return "Gerät nicht vorhanden";
    case ENOMEM:
        return "nicht genug Speicher";
    case EMFILE:
    case ENFILE:
        return "zu viele offene Dateien";
    case ECONNREFUSED:
        return "niemand nimmt die Verbindung an";
    default:
        break;
    }
    // The C locale keeps the text independent of the process's setlocale. If newlocale fails, the
    // text is "Fehler" with the number.
    locale_t lc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    std::string s = lc ? strerror_l(iErrno, lc) : "Fehler " + std::to_string(iErrno);
    if (lc)
        freelocale(lc);
    return s;
}

std::string FehlerText(int iErrno)
{
    // The causes above are code page 850, so they are converted here.
    return Cp850ToUtf8(FehlerUrsache(iErrno));
}
