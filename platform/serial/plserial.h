// Serial devices for the link to the telephone system: open a port by its
// device name, set its bit rate and line control, ask how many characters
// wait in its receive queue, wait for characters, read and close. Built on
// POSIX open/read/close, termios, ioctl(FIONREAD), poll and an eventfd as the
// waiting thread's wake-up; a handle is the file descriptor.
//
// Port names "COM1" .. "COM4" (any letter case) stand for a directory entry of
// that name in the working directory when one exists (usually a link, for
// instance COM1 -> /dev/ttyUSB0, or a pseudo-terminal in tests), otherwise for
// /dev/ttyS0 .. /dev/ttyS3. The meaning is fixed when a name is first
// resolved and kept for the run: a name that once meant an entry keeps
// meaning it while the entry is gone (the open then finds no device), and a
// name that meant the machine's port means the entry as soon as one appears.
// Other names are opened as paths.
//
// A port is always used raw: no flow control, receiver on, modem lines
// ignored, no translation of any byte, and reads never wait. Opened with
// OPEN_SHARE_DENYREADWRITE it is held exclusively: an advisory lock (flock)
// on the open device, which every other exclusive open, root's included,
// respects and which ends with its holder however it ends (kill -9 too);
// on a real serial port also TIOCEXCL (other users' opens fail; the kernel
// clears it with the last close). A pseudo-terminal never gets TIOCEXCL:
// its master's holder keeps the terminal, and with it the flag of a holder
// that was killed, so the next recorder would be refused for good.
//
// Results: 0 done, otherwise one of the ERROR_ values below (our own values).
// The errno behind a failure stays readable through PlSerialErrno.
#pragma once
#include <cstddef>

#include "pltypes.h"

typedef ULONG HFILE;
typedef ULONG *PULONG;

// A handle that names no device: what a failed open leaves behind.
constexpr HFILE HFILE_NONE = 0xFFFFFFFFu;

// Flags of our own; only their meaning matters to the callers.
enum : ULONG {
    FILE_NORMAL = 0x0000,

    // What to do when the file exists or does not.
    OPEN_ACTION_FAIL_IF_NEW = 0x0000,
    OPEN_ACTION_OPEN_IF_EXISTS = 0x0001,

    // Access, sharing and inheritance.
    OPEN_ACCESS_READONLY = 0x0000,
    OPEN_ACCESS_READWRITE = 0x0002,
    OPEN_SHARE_DENYREADWRITE = 0x0010,
    OPEN_SHARE_DENYNONE = 0x0040,
    OPEN_FLAGS_NOINHERIT = 0x0080,
    OPEN_FLAGS_SEQUENTIAL = 0x0100,
    OPEN_FLAGS_FAIL_ON_ERROR = 0x2000,

    // What DosOpen reports it did.
    FILE_EXISTED = 0x0001
};

// Device I/O control: the serial category and the functions the link uses.
enum : ULONG {
    IOCTL_ASYNC = 0x01,
    ASYNC_SETBAUDRATE = 0x41,  // parameter: USHORT bit rate
    ASYNC_SETLINECTRL = 0x42,  // parameter: LINECONTROL
    ASYNC_GETINQUECOUNT = 0x68 // data: RXQUEUE
};

// Results of our own.
enum : ULONG {
    ERROR_INVALID_FUNCTION = 1,   // unknown category or function
    ERROR_FILE_NOT_FOUND = 2,     // no such device
    ERROR_ACCESS_DENIED = 5,      // the device refuses to be opened
    ERROR_INVALID_HANDLE = 6,     // the handle names no open device
    ERROR_INVALID_DATA = 13,      // a parameter's length or value is not accepted
    ERROR_BAD_COMMAND = 22,       // the handle is not a serial device
    ERROR_READ_FAULT = 30,        // the device reported a read error
    ERROR_GEN_FAILURE = 31,       // the device did not take the setting
    ERROR_SHARING_VIOLATION = 32, // another program holds the device
    ERROR_OPEN_FAILED = 110       // any other reason an open failed
};

#pragma pack(push, 1)
// Line control block (function 0x42).
struct LINECONTROL {
    UCHAR bDataBits; // 5 .. 8
    UCHAR bParity;   // 0 none, 1 odd, 2 even, 3 mark, 4 space
    UCHAR bStopBits; // 0 one stop bit, 2 two stop bits
};
// Receive queue state (function 0x68).
struct RXQUEUE {
    USHORT cch; // characters waiting
    USHORT cb;  // size of the queue
};
#pragma pack(pop)
static_assert(sizeof(LINECONTROL) == 3 && sizeof(RXQUEUE) == 4);

// Size of the receive queue as reported by function 0x68: the line
// discipline's read buffer; the kernel holds more behind it.
constexpr USHORT CB_RXQUEUE = 4096;

// Opens an existing device by name (open(2) with O_NOCTTY | O_NONBLOCK |
// O_CLOEXEC; never O_CREAT). Only OPEN_ACTION_OPEN_IF_EXISTS is supported as
// the action: nothing is ever created. On failure *phf is HFILE_NONE.
// cbFile, ulAttribute and pEaBuf are taken for the caller's sake and unused.
// With OPEN_SHARE_DENYREADWRITE a device that another holder keeps (EBUSY,
// or its lock taken) gives ERROR_SHARING_VIOLATION and nothing stays open.
ULONG DosOpen(PCSZ pszFileName, HFILE *phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute,
              ULONG fsOpenFlags, ULONG fsOpenMode, PVOID pEaBuf);

// Device I/O control of a serial device (tcgetattr/tcsetattr, FIONREAD).
// Category IOCTL_ASYNC only; every function first checks that the handle is a
// terminal (ERROR_BAD_COMMAND otherwise) and that the parameter and data
// lengths fit (ERROR_INVALID_DATA). The lengths used are returned through
// pcbParmLen and pcbDataLen when those are given.
//   0x41: sets input and output speed (standard rates 110 .. 57600) and puts
//         the line in raw mode; the setting is read back to check it.
//   0x42: sets character size, parity (mark and space through CMSPAR) and
//         stop bits; read back as well.
//   0x68: characters waiting (FIONREAD, at most 0xFFFF) and CB_RXQUEUE.
//         A device that hung up or went away (the USB adapter pulled, the
//         pseudo-terminal's master closed: EIO, POLLHUP, POLLERR) gives
//         ERROR_READ_FAULT, so the caller can tell it from an idle line.
ULONG DosDevIOCtl(HFILE hDevice, ULONG ulCategory, ULONG ulFunction, PVOID pParams, ULONG cbParmLenMax,
                  PULONG pcbParmLen, PVOID pData, ULONG cbDataLenMax, PULONG pcbDataLen);

// Reads up to cb bytes (read(2)); never waits: with nothing waiting it
// reports 0 bytes read and returns 0.
ULONG DosRead(HFILE hFile, PVOID pBuffer, ULONG cb, PULONG pcbActual);

// Closes the handle (close(2)); an exclusive hold ends with it (TIOCNXCL
// first, so that a terminal someone else keeps open can be opened again).
ULONG DosClose(HFILE hFile);

// A wake-up for a thread that waits on a port (an eventfd): any thread may
// set it; the waiting thread's PlPortWarten returns and clears it. A set
// wake-up stays set until then, so one set between the waiter's look at its
// work and its wait is never lost. 0 created into *phWecker (kept for the
// process's life), else ERROR_OPEN_FAILED and *phWecker is HFILE_NONE.
ULONG PlWeckerAnlegen(HFILE *phWecker);
ULONG PlWeckerSetzen(HFILE hWecker); // 0, or ERROR_INVALID_HANDLE

// What ended a PlPortWarten (bits).
enum : ULONG {
    PLW_ZEIT = 0x0,    // the time ran out
    PLW_ZEICHEN = 0x1, // characters wait on the port, or it hung up or went away (a read tells which)
    PLW_WECKER = 0x2   // the wake-up was set (and is now clear)
};
// Waiting for ever.
constexpr ULONG PL_WARTEN_IMMER = 0xFFFFFFFFu;

// Sleeps until characters wait on hPort, the wake-up hWecker is set, or
// ulMs milliseconds have passed; *pulGrund gets the PLW_ bits. Either handle
// may be HFILE_NONE (not waited on). The port must not be closed by another
// thread during the wait: that neither ends the wait nor lets the device go
// before it returns (set the wake-up and wait for the waiter first). Returns
// 0, or ERROR_INVALID_HANDLE when the wait itself fails.
ULONG PlPortWarten(HFILE hPort, HFILE hWecker, ULONG ulMs, PULONG pulGrund);

// The errno behind the last failed call of this layer on the calling
// thread (ENOTTY for a device that is no terminal, EBUSY for one held by
// another program ...).
int PlSerialErrno();

// The device a port name resolves to, for messages: the target of the
// working directory's link COM1 .. COM4 (resolved to an absolute path when
// it exists; the entry's absolute place when it is gone), else /dev/ttyS0 ..
// /dev/ttyS3, else the name itself.
void PlPortGeraet(PCSZ pszName, char *pszGeraet, size_t cbGeraet);

// TRUE when pszName has meant the machine's port so far and an entry of that
// name has appeared in the working directory: the port in use is no longer
// the one the name means, and should be opened again.
BOOL PlPortEintragErschienen(PCSZ pszName);

// TRUE while pszName means the machine's port (no entry of that name has
// been seen in the working directory): only then can an entry appear that
// takes its place.
BOOL PlPortMaschine(PCSZ pszName);

// Forgets what the names meant, as at the start of a run (tests, a new
// working directory).
void PlPortBedeutungVergessen();

// Test seam: pfnMelden hears the path of every open this layer makes, before
// it is made (on the opening thread); nullptr for none.
void PlSerialOeffnenMelden(void (*pfnMelden)(const char *pszPfad));

// The name of the group that owns the device, for the advice on access
// rights; FALSE when the device or its group cannot be found.
BOOL PlGeraetGruppe(PCSZ pszGeraet, char *pszGruppe, size_t cbGruppe);

// Whether the device is a pseudo-terminal (whose rights its creator sets,
// not udev).
BOOL PlGeraetPseudoTerminal(PCSZ pszGeraet);

// The name of the user this process runs as (its number when it has none).
void PlBenutzerName(char *pszName, size_t cbName);

// Who owns the device: "user:group" (numbers where a name is unknown) and
// its permission bits (07777). FALSE when the device cannot be looked at.
BOOL PlGeraetRechte(PCSZ pszGeraet, char *pszBesitzer, size_t cbBesitzer, ULONG *pulModus);

// Whether the kernel knows the serial device class pszKlasse ("ttyUSB",
// "ttyACM"), i.e. its driver is loaded or built in: from /proc/devices, or,
// where a service sees no more of /proc than its processes, from the bus
// or driver the class comes with in /sys. A service whose device list names
// classes may open a device of a class missing at its start only after a
// restart.
BOOL PlSerielleKlasseDa(PCSZ pszKlasse);
