// The buffered line reader over the file seam.
#include "pllines.h"

#include <cstring>

#include "plfile.h"

namespace
{
// Reads on until the buffer is full or the file ends; the unread rest moves
// to the front first.
void Refill(PlLines *pLines)
{
    const size_t cbRest = pLines->ulEnd - pLines->ulPos;
    std::memmove(pLines->achBuffer, pLines->achBuffer + pLines->ulPos, cbRest);
    pLines->ulPos = 0;
    pLines->ulEnd = cbRest;
    const size_t cbFree = CB_PL_LINES_BUFFER - cbRest;
    const ssize_t n = PlReadFull(pLines->fd, pLines->achBuffer + cbRest, cbFree);
    if (n < 0) {
        pLines->fFailed = true;
        pLines->fEof = true;
        return;
    }
    pLines->ulEnd += static_cast<size_t>(n);
    // Fewer bytes than asked for: the file has ended.
    if (static_cast<size_t>(n) < cbFree)
        pLines->fEof = true;
}
} // namespace

int PlLinesOpen(PlLines *pLines, const char *pszName)
{
    pLines->ulPos = pLines->ulEnd = 0;
    pLines->fEof = pLines->fFailed = false;
    pLines->fd = PlOpenRead(pszName);
    return pLines->fd < 0 ? -1 : 0;
}

bool PlLinesNext(PlLines *pLines, size_t cchPiece, const char **ppch, size_t *pcch)
{
    // One piece spans at most cchPiece + 1 bytes: the characters before a
    // line end of CR LF.
    const size_t cbWindow = cchPiece + 1;
    if (pLines->ulEnd - pLines->ulPos < cbWindow && !pLines->fEof)
        Refill(pLines);
    const size_t cbHave = pLines->ulEnd - pLines->ulPos;
    if (cbHave == 0 || pLines->fFailed)
        return false;

    const char *pch = pLines->achBuffer + pLines->ulPos;
    const char *pchLf =
        static_cast<const char *>(std::memchr(pch, '\n', cbHave < cbWindow ? cbHave : cbWindow));
    size_t cch;
    if (pchLf != nullptr) {
        const size_t ulLf = static_cast<size_t>(pchLf - pch);
        cch = ulLf > 0 && pch[ulLf - 1] == '\r' ? ulLf - 1 : ulLf;
        if (cch < cchPiece) {
            pLines->ulPos += ulLf + 1;
        } else {
            cch = cchPiece; // the line end comes with the next piece
            pLines->ulPos += cch;
        }
    } else {
        cch = cbHave < cchPiece ? cbHave : cchPiece;
        pLines->ulPos += cch;
    }
    *ppch = pch;
    *pcch = cch;
    return true;
}

bool PlLinesFailed(const PlLines *pLines)
{
    return pLines->fFailed;
}

void PlLinesClose(PlLines *pLines)
{
    if (pLines->fd >= 0)
        PlClose(pLines->fd);
    pLines->fd = -1;
}
