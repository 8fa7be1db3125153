// Conversion between code page 850, in which the logic keeps its texts, file
// names and file contents, and UTF-8, in which Qt's widgets and the Linux file
// system see them. Built on glibc's iconv ("CP850" <-> "UTF-8").
//
// Code page 850 is a single-byte code: every byte 0x01..0xFF has a character,
// so turning code page 850 into UTF-8 can only fail for want of room. The
// other way fails for characters code page 850 lacks (the euro sign, most
// of Unicode) and for malformed UTF-8; the strict forms refuse such a text
// whole, the lenient string form puts a substitute in their place.
//
// Thread-safe: each thread keeps its own conversion descriptors.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Buffer forms. They write a zero-terminated text into pszOut (cbOut bytes
// of room, terminator included) and return its length without the terminator,
// or -1 when the text cannot be converted or does not fit; then pszOut holds
// the empty text (when cbOut > 0), never a part of the conversion.
// A code page 850 character takes at most 3 bytes in UTF-8.
long Cp850ToUtf8(const char *pszCp850, char *pszOut, size_t cbOut);
long Utf8ToCp850(const char *pszUtf8, char *pszOut, size_t cbOut);

// String forms, for the window layer's widget texts. Cp850ToUtf8 never fails.
// Utf8ToCp850 puts chErsatz in place of each character code page 850 lacks
// and of each malformed byte; use the buffer form where a substitute would be
// wrong (a file name).
std::string Cp850ToUtf8(std::string_view sCp850);
std::string Utf8ToCp850(std::string_view sUtf8, char chErsatz = '?');

// Longest file name the file system takes, with its terminator (PATH_MAX).
enum { PL_CB_SYSPATH = 4096 };

// Turns a file name as the settings keep it (code page 850) into the name
// the file system knows, before the file is opened. The file system's names
// are taken as UTF-8, as Qt 6 takes them on Linux whatever the locale, so a
// name chosen in the file dialog finds its file again. 0 done; -1 the name
// does not fit into cbOut bytes (PL_CB_SYSPATH holds any name of the settings,
// whose 259 characters take at most 777 bytes).
int PlFileNameToSystem(const char *pszCp850, char *pszOut, size_t cbOut);
