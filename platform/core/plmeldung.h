// Messages of a program without a window on stderr: each line with its
// priority prefix ("<3>" error, "<4>" warning, "<6>" info) when stderr is the
// journal (JOURNAL_STREAM names stderr's device and inode), plain otherwise.
#pragma once

enum : int { MELDUNG_FEHLER = 3, MELDUNG_WARNUNG = 4, MELDUNG_INFO = 6 };

// Writes one message (printf's format, UTF-8 text, no line end) as one line,
// in one write: lines of two threads never mix. Control characters in it
// (line ends included) are written escaped ("\n", "\x1b"), so no name or
// text from outside can forge a line of the journal; several lines are
// several calls.
void PlMeldung(int iPrioritaet, const char *pszFormat, ...) __attribute__((format(printf, 2, 3)));

// Whether stderr is the journal; asked once, at the first message.
bool PlMeldungJournal();
