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
    enum { CB_WORK = 255 };
    if (*pszSearch == '\0')
        return 0;
    size_t cchSearch = std::strlen(pszSearch);
    if (cchSearch >= CB_WORK)
        return 0; // longer than any text the work copy can hold
    char szWork[CB_WORK];
    size_t cchSource = strnlen(pszSource, CB_WORK - 1);
    std::memcpy(szWork, pszSource, cchSource);
    szWork[cchSource] = '\0';
    while (szWork[0] == ' ')
        strdel(szWork, 0);
    szWork[cchSearch] = '\0';
    return std::strcmp(szWork, pszSearch) == 0 ? 1 : 0;
}
