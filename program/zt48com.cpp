// The serial link to the telephone system: opening and configuring the port,
// polling it for characters, and the reader thread that assembles the
// characters into lines and hands each line to the evaluation.
#include "zt48com.h"

#include "plthread.h"
#include "zt48file.h"

HFILE hfCOM = HFILE_NONE;
std::mutex mtxCOM;
std::atomic<BOOL> blStopCom{FALSE};
std::atomic<BOOL> blComLogAktiv{FALSE};

namespace
{
// Longest line the telephone system sends; a longer one is cut into pieces.
enum { CCH_ZEILE = 80 };

// Milliseconds between two passes of the reader.
enum { MS_PAUSE = 20 };

// State of the reader thread alone.
char cRx;                      // the character read last
char cRxString[CCH_ZEILE + 1]; // the line being assembled
USHORT usRxAnz;                // characters in cRxString

// Characters taken from the port in one poll: what waits in the receive
// queue, read at once rather than one system call per character.
char achRx[CCH_DURCHGANG];

// One poll of the port in force. Under mtxCOM, so the setup dialog cannot
// close the handle between the query and the read.
ULONG ZeichenHolen(char *pachZiel, ULONG cbMax)
{
    std::lock_guard<std::mutex> lock(mtxCOM);
    return ComRead(hfCOM, pachZiel, cbMax);
}

// Adds one received character to the line; a carriage return or the 80th
// character ends the line, and a line that is not empty is evaluated.
void ZeichenAnfuegen(char c)
{
    // Only 0x20 .. 0x7F are kept: control characters and the upper half
    // are noise on this line.
    if (static_cast<signed char>(c) >= ' ')
        cRxString[usRxAnz++] = c;
    cRxString[usRxAnz] = '\0';
    if (c == '\r' || usRxAnz >= CCH_ZEILE) {
        if (cRxString[0] != '\0')
            Auswertung(cRxString);
        usRxAnz = 0;
    }
}

// Closes the port in force, if any; the reader's last word on the port.
void ComSchliessen()
{
    std::lock_guard<std::mutex> lock(mtxCOM);
    if (hfCOM != HFILE_NONE)
        DosClose(hfCOM);
    hfCOM = HFILE_NONE;
}
} // namespace

// Opens the port and sets 9600 8N1 (or what the caller asks), step by step,
// each failed step reported by its number.
ULONG ComOpen(HFILE *phfCOM, PCSZ pszCOM, USHORT usBPS, UCHAR bPDatabits, char cPParity, UCHAR bPStopbits)
{
    ULONG ulAction = 0;
    if (DosOpen(pszCOM, phfCOM, &ulAction, 0, FILE_NORMAL,
                OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                OPEN_FLAGS_FAIL_ON_ERROR | OPEN_FLAGS_NOINHERIT | OPEN_FLAGS_SEQUENTIAL |
                    OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE,
                nullptr) != 0)
        return 1;

    ULONG cbParm = sizeof(usBPS);
    if (DosDevIOCtl(*phfCOM, IOCTL_ASYNC, ASYNC_SETBAUDRATE, &usBPS, sizeof(usBPS), &cbParm, nullptr, 0,
                    nullptr) != 0)
        return 2;

    // A letter or count the line cannot have is refused before anything of
    // the line's characteristics is touched.
    LINECONTROL tComParm;
    tComParm.bDataBits = bPDatabits;
    switch (cPParity) {
    case 'N':
        tComParm.bParity = 0;
        break;
    case 'O':
        tComParm.bParity = 1;
        break;
    case 'E':
        tComParm.bParity = 2;
        break;
    case 'M':
        tComParm.bParity = 3;
        break;
    case 'S':
        tComParm.bParity = 4;
        break;
    default:
        return 3;
    }
    switch (bPStopbits) {
    case 1:
        tComParm.bStopBits = 0;
        break;
    case 2:
        tComParm.bStopBits = 2;
        break;
    default:
        return 3;
    }
    cbParm = sizeof(tComParm);
    if (DosDevIOCtl(*phfCOM, IOCTL_ASYNC, ASYNC_SETLINECTRL, &tComParm, sizeof(tComParm), &cbParm, nullptr, 0,
                    nullptr) != 0)
        return 3;
    return 0;
}

// Replaces the port in force while the reader may be polling it.
ULONG ComPortWechseln(PCSZ pszCOM, USHORT usBPS, UCHAR bPDatabits, char cPParity, UCHAR bPStopbits)
{
    std::lock_guard<std::mutex> lock(mtxCOM);
    if (hfCOM != HFILE_NONE)
        DosClose(hfCOM);
    hfCOM = HFILE_NONE;
    return ComOpen(&hfCOM, pszCOM, usBPS, bPDatabits, cPParity, bPStopbits);
}

// Asks the receive queue first, so that the read never waits.
ULONG ComRead(HFILE hfPort, char *pachZiel, ULONG cbMax)
{
    RXQUEUE rx = {};
    ULONG cbData = sizeof(rx);
    if (cbMax == 0 ||
        DosDevIOCtl(hfPort, IOCTL_ASYNC, ASYNC_GETINQUECOUNT, nullptr, 0, nullptr, &rx, sizeof(rx),
                    &cbData) != 0 ||
        rx.cch == 0)
        return 0;
    ULONG cbGelesen = 0;
    if (DosRead(hfPort, pachZiel, rx.cch < cbMax ? rx.cch : cbMax, &cbGelesen) != 0)
        return 0;
    return cbGelesen;
}

// One character at most.
UCHAR CharComRead(HFILE hfPort, char *pComChar)
{
    return ComRead(hfPort, pComChar, 1) == 1 ? 1 : 0;
}

// The reader thread. A pass takes everything waiting, not one character:
// the telephone system prints a stored backlog back to back when the link
// returns, and a reader slower than the line loses lines once the kernel's
// buffers are full (there is no flow control). The cap per pass keeps a pass,
// and so the way to a stop, short while a backlog keeps streaming in.
ULONG ComLog()
{
    blComLogAktiv = TRUE;
    cRxString[0] = '\0';
    usRxAnz = 0;
    do {
        DosSleep(MS_PAUSE);
        ULONG cchDurchgang = 0, cch;
        while (cchDurchgang < CCH_DURCHGANG &&
               (cch = ZeichenHolen(achRx, CCH_DURCHGANG - cchDurchgang)) > 0) {
            for (ULONG i = 0; i < cch; ++i) {
                cRx = achRx[i];
                ZeichenAnfuegen(cRx);
            }
            cchDurchgang += cch;
        }
        DurchgangEnde(); // the pass's lines reach the disk together
    } while (blStopCom == FALSE);
    ComSchliessen();
    blComLogAktiv = FALSE;
    return 0;
}

// Thread entry: the reader takes no argument.
void StartLog(void *pArg)
{
    (void)pArg;
    ComLog();
}
