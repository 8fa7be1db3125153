// Exported interface of the print-spooling library libZT48PRT.so: the
// default queue's record, its current form and its device capabilities, and
// the entries that initialise the library, let the user choose the default
// queue and edit job properties, open information contexts and run print
// jobs on the default queue. Every entry answers 1 for done and 0 for
// refused or failed. The ELF names carry a leading underscore (_SpoolInitialize).
#pragma once
#include "plgpi.h"
#include "plprint.h"
#include "plwin.h"

extern "C" {

// The default queue's record; its pointers stay valid until SpoolTerminate.
extern PRQINFO3 prqInfoDef __asm__("_prqInfoDef");
// The default queue's current form.
extern HCINFO hcInfoDef __asm__("_hcInfoDef");
// The default queue's device capabilities 0 .. 41 (CAPS_WIDTH, CAPS_HEIGHT_IN_CHARS ...).
extern LONG alCaps[CAPS_COUNT] __asm__("_alCaps");

// Takes the snapshot of the queues and publishes the default queue. With
// *pfIni nonzero the queue whose driver data matches *pDriverData becomes the
// default and gets *pDriverData; *pfIni is 0 on return when the system's
// default queue was taken instead.
ULONG SpoolInitialize(HAB hab, PDRIVDATA pDriverData, ULONG *pfIni) __asm__("_SpoolInitialize");
// Releases the queue table; the library is uninitialised again.
ULONG SpoolTerminate(void) __asm__("_SpoolTerminate");
// Enters setup mode: fills the caller's list box (or none, hwndListBox 0)
// with one item per queue in table order and selects the default queue.
ULONG SpoolBeginSetup(HWND hwndListBox) __asm__("_SpoolBeginSetup");
// Ends setup mode; the list box keeps its items.
ULONG SpoolEndSetup(void) __asm__("_SpoolEndSetup");
// In setup mode: shows the job-properties dialog of the selected queue and
// keeps the edited driver data in the queue table; the default queue's
// published records are refreshed from it.
ULONG SpoolJobProp(void) __asm__("_SpoolJobProp");
// Opens a job on the default queue: a created space (fAssocPS 0, written to
// *phpsPrinter) or the caller's lent one, in pels, with the document started.
ULONG SpoolBeginSpool(PCSZ pszComment, PCSZ pszDocName, PCSZ pszQueueProcParams, ULONG ulOptions,
                      HPS *phpsPrinter, BOOL fAssocPS) __asm__("_SpoolBeginSpool");
// Ends the document and hands the job to the spooler; *pusJobId gets its id.
// 0 when the spooler refused the job: nothing is printed, *pusJobId keeps its
// value, and the library is idle (SpoolIsJobStarted answers 0), so the caller
// reports the loss and may start the job afresh. 0 also when no job is open
// or pusJobId is null (nothing changes), and when a lent space cannot be
// given back: the job has reached the spooler but job mode stays until an
// end or abort gives the space back.
ULONG SpoolEndSpool(USHORT *pusJobId) __asm__("_SpoolEndSpool");
// Discards the job.
ULONG SpoolAbortSpool(void) __asm__("_SpoolAbortSpool");
// Opens an information context on the default queue (space as for a job).
ULONG SpoolBeginInfo(HPS *phpsPrinterInfo, ULONG ulOptions, BOOL fAssocPS) __asm__("_SpoolBeginInfo");
// Closes the information context and gives the space back.
ULONG SpoolEndInfo(void) __asm__("_SpoolEndInfo");
// Ends the job's page and starts the next.
ULONG SpoolNewFrame(void) __asm__("_SpoolNewFrame");
// In setup mode: makes the chosen queue the default and refreshes the exports.
ULONG SpoolSetDef(void) __asm__("_SpoolSetDef");
// 1 while a job is open (read without the lock).
ULONG SpoolIsJobStarted(void) __asm__("_SpoolIsJobStarted");
}
