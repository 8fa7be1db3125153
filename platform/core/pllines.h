// Reading a text file line by line through a buffer. The reads go through
// the file seam plFile (PlReadFull), so a read error a test injects reaches
// the reader. A line ends in LF or CR LF; a line longer than the caller's
// piece comes in pieces, as a line read into a buffer of fixed size gives it.
#pragma once
#include <cstddef>

// The reader reads the file in blocks of this size.
inline constexpr size_t CB_PL_LINES_BUFFER = 64 * 1024;

struct PlLines {
    int fd;
    size_t ulPos; // first unread byte in achBuffer
    size_t ulEnd; // end of the bytes read
    bool fEof;    // the file has no more bytes
    bool fFailed; // a read failed
    char achBuffer[CB_PL_LINES_BUFFER];
};

// Opens the file for reading. 0, or -1 with errno set.
int PlLinesOpen(PlLines *pLines, const char *pszName);
// The next piece of the file: the rest of the current line, at most cchPiece
// characters of it, where the line end counts as one character and is not
// returned (a line of cchPiece characters or more comes in pieces, the line
// end with the last). *ppch points to the piece's characters in the buffer,
// valid until the next call; *pcch is their number. False at the end of the
// file and once a read has failed (PlLinesFailed).
bool PlLinesNext(PlLines *pLines, size_t cchPiece, const char **ppch, size_t *pcch);
// Whether a read failed: the file was not read to its end.
bool PlLinesFailed(const PlLines *pLines);
void PlLinesClose(PlLines *pLines);
