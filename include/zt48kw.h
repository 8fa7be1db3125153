// Exported interface of the lookup library libzt48kw.so: names for telephone
// numbers from the telephone system's speed-dial table (in its configurator
// file) and from the fax program's phone book. The program links the library
// when it is loaded; the exports carry a leading underscore (_KWReadFile ...).
//
// Texts are zero-terminated code page 850 bytes; file names are given as the
// settings keep them and converted to the file system's encoding here.
// All five are for the user-interface thread only; the phone book the library
// keeps between searches has a lock of its own, the speed-dial buffer none.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Size of the configurator file the library reads, and its speed-dial table.
enum {
    KW_CB_CFGFILE = 15212, // bytes read from the configurator file
    KW_CCH_NAME = 39,      // longest speed-dial name
    KW_CCH_PBKNAME = 122,  // longest phone-book name
    KW_NR_ERSTE = 700,     // speed-dial number of the first entry
    KW_NR_LETZTE = 899     // ... and of the last
};

// Ordinal 1. Reads the configurator file into the buffer of the last KWInit.
// 0 loaded and recognised; 1 cannot be opened (or no buffer held);
// 2 shorter than 15,212 bytes or unreadable; 3 not a configurator file.
uint32_t KWReadFile(const char *pszFileName) __asm__("_KWReadFile");

// Ordinal 2. Looks the number up in the speed-dial table of the loaded file;
// the first entry whose number begins the looked-up one (leading blanks of it
// skipped) wins. 0 found: pszName (room for KW_CCH_NAME + 1) holds the entry's
// name, *pusKWNr its speed-dial number 700..899. 1 not found (or no buffer):
// pszName is empty, *pusKWNr untouched.
uint32_t KWSearch(const char *pszSearchTelNr, char *pszName, uint16_t *pusKWNr) __asm__("_KWSearch");

// Ordinal 3. Obtains the buffer for the configurator file. 0 done; 1 no memory.
// Pair every KWInit with one KWKill.
uint32_t KWInit(void) __asm__("_KWInit");

// Ordinal 4. Releases the buffer if one is held. Always 0.
uint32_t KWKill(void) __asm__("_KWKill");

// Ordinal 5. Looks the number up in the fax program's phone book as the
// file stands (the book read last is kept while its file is unchanged: same
// device, inode, size and times); needs no buffer. pszName (room for KW_CCH_PBKNAME + 1)
// is emptied first and holds "field5 field1 field2" of the first matching
// record. 0 searched to the end or found (a name only when found); 1 cannot be
// opened or read; 2 a record has more than six fields; 3 a field is longer
// than 40 characters.
uint32_t KWSearchPbk(const char *pszFileName, const char *pszSearchString,
                     char *pszName) __asm__("_KWSearchPbk");

#ifdef __cplusplus
}
#endif
