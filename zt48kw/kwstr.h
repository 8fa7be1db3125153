// The lookup library's own text helpers. They behave as the program's
// strdel and StrSearch, but here an empty pattern never matches, so a free
// speed-dial entry or an empty phone-book number finds nothing. Kept out of
// the export map: the program's helpers of the same names stay its own.
#pragma once
#include "pltypes.h"

// Removes the character at 0-based position number (nothing at the end).
void strdel(char *source, int number);

// 1 when pszSource, after its leading blanks, begins with pszSearch; 0 when
// it does not or when pszSearch is empty. Looks at no more than the first
// 254 characters of pszSource.
ULONG StrSearch(const char *pszSearch, const char *pszSource);
