// Text and date helpers on zero-terminated single-byte strings in
// caller-owned buffers.
#pragma once
#include "clock.h"
#include "pltypes.h"

// Copies exactly anzahl bytes from source, starting at the 1-based column
// start, into dest and terminates it. The caller guarantees anzahl + 1 bytes
// in dest and start + anzahl - 1 readable bytes in source.
void strmid(char *dest, const char *source, int start, int anzahl);

// Removes the character at 0-based position number (nothing at the end).
void strdel(char *source, int number);

// Inserts zeichen before 0-based position number; needs one free byte.
void strins(char *source, char zeichen, int number);

// Writes the date as eight digits YYYYMMDD (room for 9 bytes). Always 0.
ULONG DateToStr(char *pszDatum, struct date tDatum, USHORT usMode);

// 1 when pszSource, after its leading blanks, begins with pszSearch
// (an empty pszSearch matches everything), else 0.
ULONG StrSearch(const char *pszSearch, const char *pszSource);

// A whole number as the telephone system prints it: leading blanks skipped,
// reading stops at the first character that is not a digit (a sign too), no
// digit gives 0.
ULONG ZahlLesen(const char *psz);

#include <string>

// A system error (errno) in the user's words, code page 850: the common
// causes in German, a rarer one as the C library names it (in the C locale).
std::string FehlerUrsache(int iErrno);
// The same as UTF-8, for stderr and the journal.
std::string FehlerText(int iErrno);
