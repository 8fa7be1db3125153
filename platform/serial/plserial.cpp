// Serial devices over POSIX: port names, open, termios settings, receive
// count, waiting on a port with a wake-up, read and close.
#include "plserial.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <strings.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{
// The errno behind the last failure, per thread: the reader and the window
// thread open ports independently.
thread_local int iLetzterErrno = 0;

ULONG Fehler(ULONG ulRc, int iErrno)
{
    iLetzterErrno = iErrno;
    return ulRc;
}

// Descriptors this layer set exclusive, so that a close undoes only its own
// TIOCEXCL.
std::mutex mtxExklusiv;
std::set<int> exklusiv;

// What each of COM1 .. COM4 means in this run. The working directory's entry
// of that name wins over the machine's own serial port, so a USB adapter or a
// pseudo-terminal can be linked in without touching /dev; once an entry has
// been seen the name keeps meaning it, also while it is gone (the adapter
// pulled, the simulator ended): a reader must never slip onto the machine's
// port unnoticed. The machine's port is meant only until an entry appears.
enum Bedeutung { UNBEKANNT, EINTRAG, MASCHINE };
std::mutex mtxBedeutung;
Bedeutung aBedeutung[4] = {UNBEKANNT, UNBEKANNT, UNBEKANNT, UNBEKANNT};

// Whom to tell of each path opened (the test seam); nullptr for none.
std::atomic<void (*)(const char *)> pfnOeffnenMelden{nullptr};

// 1 .. 4 for COM1 .. COM4 in any letter case, else 0.
int ComNummer(PCSZ pszName)
{
    if (strlen(pszName) == 4 && strncasecmp(pszName, "COM", 3) == 0 && pszName[3] >= '1' && pszName[3] <= '4')
        return pszName[3] - '0';
    return 0;
}

// Only a missing entry means none; one that cannot be looked at is still the
// one meant, and its open names the cause.
bool EintragDa(PCSZ pszName)
{
    struct stat st;
    return !(lstat(pszName, &st) != 0 && errno == ENOENT);
}

void PortPfad(PCSZ pszName, char *pszPfad, size_t cbPfad)
{
    int iNr = ComNummer(pszName);
    if (iNr != 0) {
        std::lock_guard<std::mutex> lock(mtxBedeutung);
        Bedeutung &b = aBedeutung[iNr - 1];
        if (b != EINTRAG)
            b = EintragDa(pszName) ? EINTRAG : MASCHINE;
        if (b == MASCHINE) {
            std::snprintf(pszPfad, cbPfad, "/dev/ttyS%d", iNr - 1);
            return;
        }
    }
    std::snprintf(pszPfad, cbPfad, "%s", pszName);
}

// A pseudo-terminal's slave side (a network serial server, the simulator):
// its exclusive flag lives in the terminal, which the master's holder keeps,
// so a holder killed before its close leaves it set, and the next recorder
// would find its own port "in use" for good. Unix98 slaves have the majors
// 136 .. 143, the old BSD ones 3.
bool PseudoTerminal(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    unsigned int uMajor = major(st.st_rdev);
    return (uMajor >= 136 && uMajor <= 143) || uMajor == 3;
}

int Fd(HFILE h)
{
    return h > 0x7FFFFFFFu ? -1 : static_cast<int>(h);
}

// A standard bit rate as termios knows it; B0 when there is none.
speed_t Geschwindigkeit(USHORT usBPS)
{
    static const struct {
        USHORT usBPS;
        speed_t speed;
    } raten[] = {{110, B110},     {150, B150},     {300, B300},    {600, B600},
                 {1200, B1200},   {2400, B2400},   {4800, B4800},  {9600, B9600},
                 {19200, B19200}, {38400, B38400}, {57600, B57600}};
    for (const auto &r : raten)
        if (r.usBPS == usBPS)
            return r.speed;
    return B0;
}

// The telephone system only talks: no flow control in either direction,
// modem lines ignored, no byte translated or swallowed, reads never wait.
void Roh(struct termios *pt)
{
    pt->c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                          IXOFF | IXANY | IUCLC | IMAXBEL);
    pt->c_oflag &= ~static_cast<tcflag_t>(OPOST);
    pt->c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    pt->c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    pt->c_cflag |= CREAD | CLOCAL;
    pt->c_cc[VMIN] = 0;
    pt->c_cc[VTIME] = 0;
}

// Applies the settings and reads them back: tcsetattr succeeds when any part
// of a change was taken, so the part that matters is checked.
ULONG Setzen(int fd, const struct termios *pt, tcflag_t cflagMaske)
{
    if (tcsetattr(fd, TCSANOW, pt) != 0)
        return ERROR_GEN_FAILURE;
    struct termios tIst;
    if (tcgetattr(fd, &tIst) != 0)
        return ERROR_GEN_FAILURE;
    if ((tIst.c_cflag & cflagMaske) != (pt->c_cflag & cflagMaske) || cfgetispeed(&tIst) != cfgetispeed(pt) ||
        cfgetospeed(&tIst) != cfgetospeed(pt))
        return ERROR_GEN_FAILURE;
    return 0;
}

ULONG BitRateSetzen(int fd, const void *pParams)
{
    USHORT usBPS;
    std::memcpy(&usBPS, pParams, sizeof(usBPS));
    speed_t speed = Geschwindigkeit(usBPS);
    if (speed == B0)
        return ERROR_INVALID_DATA;
    struct termios t;
    if (tcgetattr(fd, &t) != 0)
        return ERROR_BAD_COMMAND;
    Roh(&t);
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0)
        return ERROR_INVALID_DATA;
    return Setzen(fd, &t, CREAD | CLOCAL | CRTSCTS);
}

ULONG LinieSetzen(int fd, const void *pParams)
{
    LINECONTROL lc;
    std::memcpy(&lc, pParams, sizeof(lc));
    tcflag_t cflag;
    switch (lc.bDataBits) {
    case 5:
        cflag = CS5;
        break;
    case 6:
        cflag = CS6;
        break;
    case 7:
        cflag = CS7;
        break;
    case 8:
        cflag = CS8;
        break;
    default:
        return ERROR_INVALID_DATA;
    }
    switch (lc.bParity) {
    case 0:
        break;
    case 1:
        cflag |= PARENB | PARODD;
        break;
    case 2:
        cflag |= PARENB;
        break;
    case 3:
        cflag |= PARENB | PARODD | CMSPAR;
        break;
    case 4:
        cflag |= PARENB | CMSPAR;
        break;
    default:
        return ERROR_INVALID_DATA;
    }
    switch (lc.bStopBits) {
    case 0:
        break;
    case 2:
        cflag |= CSTOPB;
        break;
    default:
        return ERROR_INVALID_DATA;
    }
    struct termios t;
    if (tcgetattr(fd, &t) != 0)
        return ERROR_BAD_COMMAND;
    const tcflag_t maske = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
    t.c_cflag = (t.c_cflag & ~maske) | cflag;
    // A character with a parity error arrives as a zero byte, which the
    // reader drops, instead of as a wrong character.
    if (lc.bParity != 0)
        t.c_iflag |= INPCK;
    else
        t.c_iflag &= ~static_cast<tcflag_t>(INPCK);
    return Setzen(fd, &t, maske);
}

// A hung-up terminal answers FIONREAD with EIO; one that still answers may
// report the hang-up only through poll. poll also moves bytes the other side
// has written but the kernel not yet queued, so the count is current.
ULONG EmpfangAbfragen(int fd, void *pData)
{
    int iAnz = 0;
    if (ioctl(fd, FIONREAD, &iAnz) != 0)
        return Fehler(ERROR_READ_FAULT, errno);
    if (iAnz == 0) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 0) == 1) {
            if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))
                return Fehler(ERROR_READ_FAULT, (pfd.revents & POLLNVAL) ? EBADF : EIO);
            if (ioctl(fd, FIONREAD, &iAnz) != 0)
                return Fehler(ERROR_READ_FAULT, errno);
        }
    }
    RXQUEUE rx;
    rx.cch = static_cast<USHORT>(iAnz < 0 ? 0 : iAnz > 0xFFFF ? 0xFFFF : iAnz);
    rx.cb = CB_RXQUEUE;
    std::memcpy(pData, &rx, sizeof(rx));
    return 0;
}
} // namespace

ULONG DosOpen(PCSZ pszFileName, HFILE *phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute,
              ULONG fsOpenFlags, ULONG fsOpenMode, PVOID pEaBuf)
{
    (void)cbFile;
    (void)ulAttribute;
    (void)pEaBuf;
    if (phf == nullptr)
        return Fehler(ERROR_INVALID_DATA, EINVAL);
    *phf = HFILE_NONE;
    if (pszFileName == nullptr || fsOpenFlags != OPEN_ACTION_OPEN_IF_EXISTS)
        return Fehler(ERROR_INVALID_DATA, EINVAL);

    char szPfad[4096];
    PortPfad(pszFileName, szPfad, sizeof(szPfad));
    if (auto pfn = pfnOeffnenMelden.load())
        pfn(szPfad);
    int iFlags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    iFlags |= (fsOpenMode & OPEN_ACCESS_READWRITE) ? O_RDWR : O_RDONLY;
    int fd;
    do
        fd = open(szPfad, iFlags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        switch (errno) {
        case ENOENT:
        case ENOTDIR:
        case ENXIO:
        case ENODEV:
            return Fehler(ERROR_FILE_NOT_FOUND, errno);
        case EACCES:
        case EPERM:
            return Fehler(ERROR_ACCESS_DENIED, errno);
        case EBUSY: // a terminal another user holds with TIOCEXCL
            return Fehler(ERROR_SHARING_VIOLATION, errno);
        default:
            return Fehler(ERROR_OPEN_FAILED, errno);
        }
    }
    if (fsOpenMode & OPEN_SHARE_DENYREADWRITE) {
        // The lock first: TIOCEXCL does not stop root, the lock stops every
        // exclusive holder, and the kernel drops it with the holder, however
        // it ends. TIOCEXCL keeps out programs that take no lock too, but
        // only a real serial port loses it with its last close: a
        // pseudo-terminal (and a device that is no terminal) keeps the lock
        // alone.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int iErrno = errno == EWOULDBLOCK ? EBUSY : errno;
            close(fd);
            return Fehler(iErrno == EBUSY ? ERROR_SHARING_VIOLATION : ERROR_OPEN_FAILED, iErrno);
        }
        if (!PseudoTerminal(fd) && ioctl(fd, TIOCEXCL) == 0) {
            std::lock_guard<std::mutex> lock(mtxExklusiv);
            exklusiv.insert(fd);
        }
    }
    *phf = static_cast<HFILE>(fd);
    if (pulAction != nullptr)
        *pulAction = FILE_EXISTED;
    return 0;
}

ULONG DosDevIOCtl(HFILE hDevice, ULONG ulCategory, ULONG ulFunction, PVOID pParams, ULONG cbParmLenMax,
                  PULONG pcbParmLen, PVOID pData, ULONG cbDataLenMax, PULONG pcbDataLen)
{
    int fd = Fd(hDevice);
    if (fd < 0 || fcntl(fd, F_GETFD) < 0)
        return Fehler(ERROR_INVALID_HANDLE, EBADF);
    if (ulCategory != IOCTL_ASYNC)
        return Fehler(ERROR_INVALID_FUNCTION, EINVAL);

    ULONG cbParm = 0, cbData = 0;
    switch (ulFunction) {
    case ASYNC_SETBAUDRATE:
        cbParm = sizeof(USHORT);
        break;
    case ASYNC_SETLINECTRL:
        cbParm = sizeof(LINECONTROL);
        break;
    case ASYNC_GETINQUECOUNT:
        cbData = sizeof(RXQUEUE);
        break;
    default:
        return ERROR_INVALID_FUNCTION;
    }
    if ((cbParm > 0 && (pParams == nullptr || cbParmLenMax < cbParm)) ||
        (cbData > 0 && (pData == nullptr || cbDataLenMax < cbData)))
        return Fehler(ERROR_INVALID_DATA, EINVAL);
    // A terminal that hung up fails isatty with EIO: gone, not "no terminal".
    if (!isatty(fd))
        return errno == ENOTTY || errno == EINVAL ? Fehler(ERROR_BAD_COMMAND, ENOTTY)
                                                  : Fehler(ERROR_READ_FAULT, errno);

    ULONG ulRc;
    switch (ulFunction) {
    case ASYNC_SETBAUDRATE:
        ulRc = BitRateSetzen(fd, pParams);
        break;
    case ASYNC_SETLINECTRL:
        ulRc = LinieSetzen(fd, pParams);
        break;
    default:
        ulRc = EmpfangAbfragen(fd, pData);
        break;
    }
    if (pcbParmLen != nullptr)
        *pcbParmLen = cbParm;
    if (pcbDataLen != nullptr)
        *pcbDataLen = ulRc == 0 ? cbData : 0;
    if (ulRc != 0 && ulRc != ERROR_READ_FAULT)
        iLetzterErrno = ulRc == ERROR_INVALID_DATA ? EINVAL : EIO;
    return ulRc;
}

ULONG DosRead(HFILE hFile, PVOID pBuffer, ULONG cb, PULONG pcbActual)
{
    if (pcbActual != nullptr)
        *pcbActual = 0;
    int fd = Fd(hFile);
    if (fd < 0)
        return ERROR_INVALID_HANDLE;
    if (pBuffer == nullptr && cb > 0)
        return ERROR_INVALID_DATA;
    ssize_t n;
    do
        n = read(fd, pBuffer, cb);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return Fehler(errno == EBADF ? ERROR_INVALID_HANDLE : ERROR_READ_FAULT, errno);
    }
    if (pcbActual != nullptr)
        *pcbActual = static_cast<ULONG>(n);
    return 0;
}

ULONG DosClose(HFILE hFile)
{
    int fd = Fd(hFile);
    if (fd < 0)
        return Fehler(ERROR_INVALID_HANDLE, EBADF);
    {
        std::lock_guard<std::mutex> lock(mtxExklusiv);
        if (exklusiv.erase(fd) > 0)
            ioctl(fd, TIOCNXCL);
    }
    // Linux releases the descriptor even when close reports EINTR: never retry.
    if (close(fd) != 0 && errno == EBADF)
        return ERROR_INVALID_HANDLE;
    return 0;
}

ULONG PlWeckerAnlegen(HFILE *phWecker)
{
    *phWecker = HFILE_NONE;
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0)
        return Fehler(ERROR_OPEN_FAILED, errno);
    *phWecker = static_cast<HFILE>(fd);
    return 0;
}

ULONG PlWeckerSetzen(HFILE hWecker)
{
    int fd = Fd(hWecker);
    const uint64_t u = 1;
    // EAGAIN: the counter is full, so the wake-up is set anyway.
    if (fd < 0 || (write(fd, &u, sizeof u) != static_cast<ssize_t>(sizeof u) && errno != EAGAIN))
        return Fehler(ERROR_INVALID_HANDLE, fd < 0 ? EBADF : errno);
    return 0;
}

ULONG PlPortWarten(HFILE hPort, HFILE hWecker, ULONG ulMs, PULONG pulGrund)
{
    *pulGrund = PLW_ZEIT;
    pollfd afd[2];
    nfds_t n = 0;
    int iPort = -1, iWecker = -1;
    if (Fd(hPort) >= 0) {
        iPort = static_cast<int>(n);
        afd[n++] = pollfd{Fd(hPort), POLLIN, 0};
    }
    if (Fd(hWecker) >= 0) {
        iWecker = static_cast<int>(n);
        afd[n++] = pollfd{Fd(hWecker), POLLIN, 0};
    }
    int iMs = ulMs == PL_WARTEN_IMMER ? -1 : ulMs > INT_MAX ? INT_MAX : static_cast<int>(ulMs);
    int iRc;
    do
        iRc = poll(n > 0 ? afd : nullptr, n, iMs);
    while (iRc < 0 && errno == EINTR);
    if (iRc < 0)
        return Fehler(ERROR_INVALID_HANDLE, errno);
    if (iPort >= 0 && afd[iPort].revents != 0)
        *pulGrund |= PLW_ZEICHEN;
    if (iWecker >= 0 && afd[iWecker].revents != 0) {
        uint64_t u;
        if (read(afd[iWecker].fd, &u, sizeof u) < 0 && errno != EAGAIN)
            return Fehler(ERROR_INVALID_HANDLE, errno);
        *pulGrund |= PLW_WECKER;
    }
    return 0;
}

int PlSerialErrno()
{
    return iLetzterErrno;
}

void PlPortGeraet(PCSZ pszName, char *pszGeraet, size_t cbGeraet)
{
    if (cbGeraet == 0)
        return;
    char szPfad[4096];
    PortPfad(pszName != nullptr ? pszName : "", szPfad, sizeof(szPfad));
    char szEcht[PATH_MAX];
    if (realpath(szPfad, szEcht) != nullptr) {
        std::snprintf(pszGeraet, cbGeraet, "%s", szEcht);
        return;
    }
    // A link to a device that is gone: where it pointed.
    ssize_t n = readlink(szPfad, szEcht, sizeof(szEcht) - 1);
    if (n > 0) {
        szEcht[n] = '\0';
        std::snprintf(pszGeraet, cbGeraet, "%s", szEcht);
        return;
    }
    // An entry of the working directory that is gone: where it belongs.
    char szDir[PATH_MAX];
    if (szPfad[0] != '/' && getcwd(szDir, sizeof szDir) != nullptr) {
        std::snprintf(pszGeraet, cbGeraet, "%s/%s", szDir, szPfad);
        return;
    }
    std::snprintf(pszGeraet, cbGeraet, "%s", szPfad);
}

BOOL PlPortEintragErschienen(PCSZ pszName)
{
    int iNr = pszName != nullptr ? ComNummer(pszName) : 0;
    if (iNr == 0)
        return FALSE;
    std::lock_guard<std::mutex> lock(mtxBedeutung);
    return aBedeutung[iNr - 1] == MASCHINE && EintragDa(pszName) ? TRUE : FALSE;
}

BOOL PlPortMaschine(PCSZ pszName)
{
    int iNr = pszName != nullptr ? ComNummer(pszName) : 0;
    if (iNr == 0)
        return FALSE;
    std::lock_guard<std::mutex> lock(mtxBedeutung);
    return aBedeutung[iNr - 1] == MASCHINE ? TRUE : FALSE;
}

void PlPortBedeutungVergessen()
{
    std::lock_guard<std::mutex> lock(mtxBedeutung);
    for (Bedeutung &b : aBedeutung)
        b = UNBEKANNT;
}

void PlSerialOeffnenMelden(void (*pfnMelden)(const char *pszPfad))
{
    pfnOeffnenMelden = pfnMelden;
}

BOOL PlGeraetGruppe(PCSZ pszGeraet, char *pszGruppe, size_t cbGruppe)
{
    struct stat st;
    if (pszGeraet == nullptr || cbGruppe == 0 || stat(pszGeraet, &st) != 0)
        return FALSE;
    char achPuffer[4096];
    struct group gr, *pgr = nullptr;
    if (getgrgid_r(st.st_gid, &gr, achPuffer, sizeof(achPuffer), &pgr) != 0 || pgr == nullptr)
        return FALSE;
    std::snprintf(pszGruppe, cbGruppe, "%s", pgr->gr_name);
    return TRUE;
}

BOOL PlGeraetPseudoTerminal(PCSZ pszGeraet)
{
    struct stat st;
    if (pszGeraet == nullptr || stat(pszGeraet, &st) != 0 || !S_ISCHR(st.st_mode))
        return FALSE;
    // Unix98 pseudo-terminal slaves have the majors 136 to 143.
    return major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143 ? TRUE : FALSE;
}

void PlBenutzerName(char *pszName, size_t cbName)
{
    char achPuffer[4096];
    struct passwd pw, *ppw = nullptr;
    const uid_t uid = geteuid();
    if (getpwuid_r(uid, &pw, achPuffer, sizeof(achPuffer), &ppw) == 0 && ppw != nullptr)
        std::snprintf(pszName, cbName, "%s", ppw->pw_name);
    else
        std::snprintf(pszName, cbName, "%lu", static_cast<unsigned long>(uid));
}

BOOL PlGeraetRechte(PCSZ pszGeraet, char *pszBesitzer, size_t cbBesitzer, ULONG *pulModus)
{
    struct stat st;
    if (pszGeraet == nullptr || cbBesitzer == 0 || stat(pszGeraet, &st) != 0)
        return FALSE;
    char achPuffer[4096];
    struct passwd pw, *ppw = nullptr;
    std::string sBenutzer =
        getpwuid_r(st.st_uid, &pw, achPuffer, sizeof(achPuffer), &ppw) == 0 && ppw != nullptr
            ? ppw->pw_name
            : std::to_string(st.st_uid);
    struct group gr, *pgr = nullptr;
    std::string sGruppe =
        getgrgid_r(st.st_gid, &gr, achPuffer, sizeof(achPuffer), &pgr) == 0 && pgr != nullptr
            ? pgr->gr_name
            : std::to_string(st.st_gid);
    std::snprintf(pszBesitzer, cbBesitzer, "%s:%s", sBenutzer.c_str(), sGruppe.c_str());
    if (pulModus != nullptr)
        *pulModus = st.st_mode & 07777;
    return TRUE;
}

BOOL PlSerielleKlasseDa(PCSZ pszKlasse)
{
    if (std::FILE *pf = std::fopen("/proc/devices", "re")) {
        char szZeile[128];
        bool fZeichen = false, fDa = false;
        while (std::fgets(szZeile, sizeof szZeile, pf) != nullptr) {
            if (std::strncmp(szZeile, "Character", 9) == 0)
                fZeichen = true;
            else if (std::strncmp(szZeile, "Block", 5) == 0)
                fZeichen = false;
            unsigned uMajor;
            char szName[64];
            if (fZeichen && std::sscanf(szZeile, "%u %63s", &uMajor, szName) == 2 &&
                std::strcmp(szName, pszKlasse) == 0)
                fDa = true;
        }
        std::fclose(pf);
        return fDa ? TRUE : FALSE;
    }
    // The usb-serial bus registers ttyUSB; the cdc_acm driver registers ttyACM.
    const char *pszSys = std::strcmp(pszKlasse, "ttyUSB") == 0   ? "/sys/bus/usb-serial"
                         : std::strcmp(pszKlasse, "ttyACM") == 0 ? "/sys/bus/usb/drivers/cdc_acm"
                                                                 : nullptr;
    struct stat st;
    return pszSys != nullptr && stat(pszSys, &st) == 0 ? TRUE : FALSE;
}
