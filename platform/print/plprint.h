// The system profile's default printer, the print queues and printer device
// contexts, over CUPS. The scheduler is whichever one libcups is pointed at
// (CUPS_SERVER, client.conf, cupsSetServer); queues are CUPS destinations.
//
// Driver data: each queue carries a DRIVDATA record of one fixed size that
// holds the CUPS options its jobs get (cupsParseOptions syntax, for instance
// "media=iso_a4_210x297mm sides=one-sided"). Every context opened with it
// takes its form (the "media" option) and sends its options with each job.
#pragma once
#include <cstddef>

#include "plgpi.h"
#include "pltypes.h"

// ---- System profile ---------------------------------------------------------

typedef ULONG HINI;
enum : ULONG { HINI_PROFILE = 0 }; // the user and the system profile together

// Reads a profile entry into pBuffer (at most cchBufferMax bytes, terminator
// included) and returns its length with the terminator, 0 when there is no
// such entry and no default. The one entry known is "PM_SPOOLER" / "QUEUE":
// the CUPS default destination (cupsGetDefault2: LPDEST, PRINTER, lpoptions,
// then the scheduler's default), answered as "name;".
ULONG PrfQueryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault, PVOID pBuffer,
                            ULONG cchBufferMax);

// Test seam: make "PM_SPOOLER" / "QUEUE" answer pszValue exactly as given
// (fPresent false: there is no such entry) until PlPrfUseCups is called.
void PlPrfSetSpoolerQueue(const char *pszValue, bool fPresent = true);
void PlPrfUseCups();

// ---- The print service ------------------------------------------------------

// Whether the print service (the CUPS scheduler libcups is pointed at)
// answers: 0 it does; 1 it does not, and pszText (cbText bytes, code page
// 850) says so for the user, to follow "Drucken nicht möglich: ": "kein
// Druckdienst erreichbar unter ADRESSE." and on a second line what to do.
ULONG PlSplServiceProblem(PSZ pszText, ULONG cbText);

// ---- Print queues -----------------------------------------------------------

#pragma pack(push, 4)
// A queue's job properties. cb counts the whole record.
struct DRIVDATA {
    LONG cb;
    LONG lVersion;         // DRIVDATA_VERSION
    char szDeviceName[32]; // the printer's make and model, cut to 31 characters
    char abGeneralData[1]; // the job's CUPS options, zero-terminated
};
#pragma pack(pop)
typedef DRIVDATA *PDRIVDATA;

enum : LONG {
    DRIVDATA_VERSION = 0x5A540001,          // our own
    CB_DRIVDATA_OPTIONEN = 2048,            // room for the options
    CB_DRIVDATA = 40 + CB_DRIVDATA_OPTIONEN // every queue's cb
};
static_assert(offsetof(DRIVDATA, abGeneralData) == 40, "DRIVDATA header is 40 bytes");

// One print queue, as the level-3 enumeration gives it.
struct PRQINFO3 {
    char *pszName;       // the destination's name
    char *pszComment;    // its description ("printer-info") in code page 850, may be empty
    char *pszPrinters;   // its printers, comma-separated: the destination itself
    char *pszDriverName; // "driver.device": "CUPS." and the make and model
    PDRIVDATA pDriverData;
};

enum : ULONG {
    ERROR_INVALID_LEVEL = 124,  // a level or an argument the enumeration does not offer
    ERROR_MORE_DATA = 234,      // the buffer is too small; *pcbNeeded says how large
    NERR_SPOOLER_UNAVAIL = 2161 // the scheduler cannot be asked (our value)
};

// Enumerates the queues at level 3 (only level offered; pszComputerName must
// be null), in name order. The records come first, then the strings and
// driver data they point to, all inside pBuf. With cbBuf too small (0 to
// size) the answer is ERROR_MORE_DATA and *pcbNeeded the bytes needed; with
// no queue at all, 0 with nothing returned.
ULONG SplEnumQueue(PCSZ pszComputerName, ULONG ulLevel, PVOID pBuf, ULONG cbBuf, ULONG *pcReturned,
                   ULONG *pcTotal, ULONG *pcbNeeded, PVOID pReserved);

// ---- Device contexts --------------------------------------------------------

// What a context is opened with; an information context uses the first three.
struct DEVOPENSTRUC {
    PCSZ pszLogAddress; // queue name
    PCSZ pszDriverName; // driver name (the part before '.'), not checked
    PDRIVDATA pdriv;    // the queue's driver data, or null for its defaults
    PCSZ pszDataType;   // "PM_Q_STD" or "PM_Q_RAW": both give a PDF job
    PCSZ pszComment;    // the job's comment: not kept by CUPS
    PCSZ pszQueueProcName;
    PCSZ pszQueueProcParams; // "COP=n": n copies
    PCSZ pszSpoolerParams;
    PCSZ pszNetworkParams;
};

// A form (CUPS media size): size and clip limits in millimetres, the
// printable area in pels.
struct HCINFO {
    char szFormname[32]; // CUPS media name, cut to 31 characters
    LONG cx;             // width
    LONG cy;             // height
    LONG xLeftClip;      // printable area, from the lower-left corner
    LONG yBottomClip;
    LONG xRightClip;
    LONG yTopClip;
    LONG xPels;        // printable width in pels
    LONG yPels;        // printable height in pels
    LONG flAttributes; // HCAPS_CURRENT on the form the context prints on
};

enum : LONG {
    OD_QUEUED = 2, // a job on the queue
    OD_INFO = 6,   // queries only

    HCAPS_CURRENT = 0x0001,
    DQHC_ERROR = -1,

    DEV_ERROR = 0,
    DEV_OK = 1,
    DEVESC_ERROR = -1,
    DEVESC_STARTDOC = 8150,
    DEVESC_ENDDOC = 8151,
    DEVESC_ABORTDOC = 8153,
    DEVESC_NEWFRAME = 16300,
};

// Every printer context's resolution.
inline constexpr LONG PL_PELS_PER_INCH = 300;

// Device capability indices for DevQueryCaps. 0, 5, 6 and 41 are the
// positions the logic relies on; the others are our own.
enum : LONG {
    CAPS_FAMILY = 0,                // PL_FAMILY_PRINTER
    CAPS_HEIGHT = 4,                // printable height in pels
    CAPS_WIDTH = 5,                 // printable width in pels
    CAPS_HEIGHT_IN_CHARS = 6,       // character lines of the default font
    CAPS_WIDTH_IN_CHARS = 7,        // characters of the default font per line
    CAPS_VERTICAL_RESOLUTION = 8,   // pels per metre
    CAPS_HORIZONTAL_RESOLUTION = 9, // pels per metre
    CAPS_CHAR_HEIGHT = 10,          // default font's line pitch in pels
    CAPS_CHAR_WIDTH = 11,           // default font's advance in pels
    CAPS_COLORS = 12,               // colours the device shows
    CAPS_VERTICAL_FONT_RES = 13,    // pels per inch
    CAPS_HORIZONTAL_FONT_RES = 14,  // pels per inch
    CAPS_PAGE_WIDTH = 15,           // whole sheet in pels
    CAPS_PAGE_HEIGHT = 16,
    CAPS_DEVICE_POLYSET_POINTS = 41, // 0: no limit
    CAPS_COUNT = 42,

    PL_FAMILY_PRINTER = 6 // our own value
};

// Opens a context on the queue pdopData->pszLogAddress (a CUPS destination):
// OD_INFO for queries (lCount >= 3), OD_QUEUED for a job (lCount 9; fewer
// leaves the rest unset). pszToken must be "*". 0 when the destination is
// unknown, its media cannot be learned (cupsCopyDestInfo), or the window
// system does not run (WinInitialize): fonts and pages are painted with Qt.
HDC DevOpenDC(HAB hab, LONG lType, PCSZ pszToken, LONG lCount, const DEVOPENSTRUC *pdopData, HDC hdcComp);
// Closes a context: a document still open is discarded, an associated space
// is left without a device. DEV_OK, or DEV_ERROR for a handle that is not open.
LONG DevCloseDC(HDC hdc);
// Capabilities lStart .. lStart+lCount-1 (of CAPS_COUNT) into alArray.
BOOL DevQueryCaps(HDC hdc, LONG lStart, LONG lCount, LONG *alArray);
// lForms 0: the number of forms. Otherwise fills up to lForms forms from
// lStartForm and returns how many. DQHC_ERROR on failure. Exactly one form
// is current: the driver data's "media", else the destination's default.
LONG DevQueryHardcopyCaps(HDC hdc, LONG lStartForm, LONG lForms, HCINFO *phciHcInfo);
// Printer escapes on a queued context:
// - DEVESC_STARTDOC: pbInData holds the document name (lInCount bytes of
//   code page 850); opens the PDF in a temporary file and its first page.
//   The name is the PDF's title, whole, and the CUPS job's name, cut to the
//   255 bytes an IPP name holds.
// - DEVESC_NEWFRAME: starts the next page.
// - DEVESC_ENDDOC: finishes the PDF and hands it to CUPS as one job
//   (cupsCreateDestJob, cupsStartDestDocument, cupsFinishDestDocument; a
//   failed submission cancels the job). The CUPS job id, cut to 16 bits,
//   goes to pbOutData when *plOutCount >= 2.
// - DEVESC_ABORTDOC: discards the PDF; nothing reaches CUPS.
// DEV_OK, or DEVESC_ERROR (also for an escape out of order).
LONG DevEscape(HDC hdc, LONG lCode, LONG lInCount, const void *pbInData, LONG *plOutCount, void *pbOutData);

// ---- Job properties ---------------------------------------------------------

enum : LONG {
    DPDM_ERROR = -1, // the dialog could not run, or the arguments are wrong
    DPDM_NONE = 0,   // the user cancelled: the driver data are unchanged
};
enum : ULONG { DPDM_POSTJOBPROP = 0 }; // show the job-properties dialog

// The job-properties dialog of the printer pszName (a CUPS destination; a
// printer list is not split here). pszDriverName and pszDeviceName are not
// checked. With pDrivData null it answers the size of the printer's driver
// data (CB_DRIVDATA), DPDM_ERROR for an unknown destination. Otherwise it
// shows a modal dialog (template DLG_JOBPROP of the window layer, so the test
// responder answers it) with the destination's CUPS options where it offers
// a choice: media, orientation, sides, print quality and copies. OK writes the
// choices into pDrivData's options in place and answers DEV_OK; Cancel leaves
// them and answers DPDM_NONE. DPDM_ERROR when the record is not a driver data
// record of CB_DRIVDATA, the destination cannot be asked, no window system
// runs (WinInitialize), or the choices do not fit into the options.
LONG DevPostDeviceModes(HAB hab, PDRIVDATA pDrivData, PCSZ pszDriverName, PCSZ pszDeviceName, PCSZ pszName,
                        ULONG flOptions);

// The job-properties dialog's template id and its controls' ids (our own).
enum : ULONG {
    DLG_JOBPROP = 0x7A01,
    DID_JP_MEDIA = 0x7A10,       // list box of media
    DID_JP_ORIENTATION = 0x7A11, // list box: portrait, landscape
    DID_JP_SIDES = 0x7A12,       // list box of the sides offered
    DID_JP_QUALITY = 0x7A13,     // list box of the print qualities offered
    DID_JP_COPIES = 0x7A14,      // spin button
};

// For tests: how many device contexts are open in the process.
ULONG PlOpenDeviceContexts();
