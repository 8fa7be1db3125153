// The lookup library's own strdel and prefix match.
#include "kwstr.h"

#include <cstring>

void strdel(char *source, int number)
{
    size_t cch = std::strlen(source);
    if (number < 0 || static_cast<size_t>(number) >= cch)
        return;
    std::memmove(source + number, source + number + 1, cch - static_cast<size_t>(number));
}

ULONG StrSearch(const char *pszSearch, const char *pszSource)
{
    // Compares in place what the work copy of at most 254 characters, with
    // its leading blanks removed and cut to the pattern's length, would hold:
    // the same answer without copying, for every record of a phone book.
    const size_t CCH_MAX = 254;
    if (*pszSearch == '\0')
        return 0;
    size_t i = 0;
    while (i < CCH_MAX && pszSource[i] == ' ')
        ++i;
    for (const char *p = pszSearch; *p != '\0'; ++p, ++i)
        if (i >= CCH_MAX || pszSource[i] != *p)
            return 0;
    return 1;
}
