// The print library's private state, shared by its source files: the state
// flags, the queue table, the open context and the lock.
#pragma once
#include "plsem.h"
#include "zt48prt.h"

// State flags; at most one of fListDisplayed, fQueryInfo, fJobStarted is 1.
extern ULONG fInitialized;
extern ULONG fListDisplayed; // setup mode (printer selection)
extern ULONG fQueryInfo;     // information mode
extern ULONG fJobStarted;    // job mode
extern ULONG fListBox;       // setup mode works with the caller's list box
extern ULONG fRequestMutex;  // SpoolSetDef takes the lock itself
extern ULONG fAssoc;         // the open context's space was lent by the caller

extern HAB habApp;
extern PVOID pBuf;       // the queue table: records, then strings and driver data
extern ULONG ulNumOfQs;  // records in the queue table
extern ULONG ulDefIndex; // the default queue's position in it
extern DEVOPENSTRUC dopData;
extern HDC hdcPrn;    // the context open at the moment
extern HPS hpsPrn;    // its space
extern HDC hdcScreen; // a lent space's previous context
extern HMTX hmtxExec; // the library lock
extern HWND hwndList; // the caller's list box in setup mode

// The working copy of a driver string: 1024 characters and the terminator.
enum { CCH_DRIVER_NAME = 1025 };
extern char szDriverName[CCH_DRIVER_NAME];

// The library lock, held for one entry: taken when the guard is made and
// released when it goes out of scope. Held() is false when it could not be
// taken (no lock yet, or the wait failed): the entry then refuses. A guard
// made with fTake false takes nothing, for an entry the lock holder calls.
class LibraryLock
{
  public:
    explicit LibraryLock(bool fTake = true)
        : fHeld(fTake && hmtxExec != 0 && DosRequestMutexSem(hmtxExec, SEM_INDEFINITE_WAIT) == 0)
    {
    }
    ~LibraryLock()
    {
        if (fHeld)
            DosReleaseMutexSem(hmtxExec);
    }
    LibraryLock(const LibraryLock &) = delete;
    LibraryLock &operator=(const LibraryLock &) = delete;
    bool Held() const { return fHeld; }

  private:
    bool fHeld;
};

// The library is initialised and in none of the three modes.
inline bool SpoolIdle()
{
    return fInitialized == 1 && fListDisplayed == 0 && fQueryInfo == 0 && fJobStarted == 0;
}

// The queue chosen in setup mode: the list box's first selected item, or
// the current default without a list box. -1 when nothing is selected or
// the position lies outside the queue table.
LONG ChosenPosition();
// Fills the first three fields of dopData from the queue record and opens
// an information context on it into hdcPrn. 0 on failure.
HDC OpenInfoContext(const PRQINFO3 *pQueue);
// Copies the record's driver string into szDriverName, cut at its first '.'.
void CutDriverName(const PRQINFO3 *pQueue);
// Gives the open context's space back: a created one is destroyed, a lent
// one goes back onto hdcScreen. FALSE when a lent one cannot.
BOOL ReturnPresentationSpace();
// Provides the space for the open context hdcPrn: the caller's lent one
// (fAssoc) or a new one written to *phps. FALSE when it cannot; the
// context is then closed and a lent space is back on its device.
BOOL ProvidePresentationSpace(HPS *phps, ULONG ulOptions);
