// The directory's lock and the modes of the program's files, through the
// real program: a lock that cannot be had (a link, a directory, a FIFO, a
// directory the user may not write) ends it with exit code 6 before it opens
// the port; a lock held by another user's process ends it with 5; the files
// it creates are private whatever the umask, group-readable in a
// set-group-ID directory, and existing files keep their modes. Other users
// are child processes under the id of nobody, as root's modes stop nothing.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "guiwarten.h"
#include "prozess.h"
#include "plfile.h"
#include "plsperre.h"
#include "spaltenzeile.h"
#include "tempdir.h"
#include "zt48file.h"

extern char **environ;

namespace
{

constexpr uid_t NOBODY = 65534;

// Becomes nobody in a forked child; false when that fails.
bool WirdNobody()
{
    return setgroups(0, nullptr) == 0 && setresgid(NOBODY, NOBODY, NOBODY) == 0 &&
           setresuid(NOBODY, NOBODY, NOBODY) == 0;
}

// Starts the program in the working directory, its stderr into sStderr, as
// nobody when blNobody. Its pid, or -1.
pid_t Starten(const std::vector<std::string> &aArgs, const std::string &sStderr, bool blNobody = false)
{
    int fdFehler = open(sStderr.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fdFehler < 0)
        return -1;
    std::vector<char *> argv;
    for (const std::string &s : aArgs)
        argv.push_back(const_cast<char *>(s.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fdFehler, 2);
        if (blNobody && !WirdNobody())
            _exit(99);
        execve(argv[0], argv.data(), environ);
        _exit(98);
    }
    close(fdFehler);
    return pid;
}

// Ends the program with SIGTERM; its exit code, or -1.
int Beenden(pid_t pid)
{
    if (kill(pid, SIGTERM) != 0)
        return -1;
    int iStatus = ProzessAbwarten(pid, 30);
    return iStatus != -1 && WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
}

bool StderrHat(const std::string &sDatei, const std::string &sText)
{
    return ReadFileBytes(sDatei).find(sText) != std::string::npos;
}

mode_t Modus(const std::string &sPfad)
{
    struct stat st = {};
    return lstat(sPfad.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class Rechte : public TempDirTest
{
  protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("CUPS_SERVER", (sDir + "/kein-cups.sock").c_str(), 1);
        umaskVorher = umask(022);
    }
    void TearDown() override
    {
        umask(umaskVorher);
        PlFileReset();
        TempDirTest::TearDown();
    }
    mode_t umaskVorher = 022;
};

// A lock that cannot be had at all: the message names the file and the
// cause on stderr (and in a message box, which the signal ends), the port
// is never opened, no file is made, and the exit code is 6.
TEST_F(Rechte, UnusableLockEndsWithSixAndNeverOpensThePort)
{
    struct Fall {
        const char *pszWas;
        std::function<void()> fnAnlegen;
        const char *pszUrsache;
        bool blNobody;
    } faelle[] = {
        {"link", [] { ASSERT_EQ(symlink("ziel", "ZT48.lck"), 0); }, "sie ist eine symbolische Verknüpfung",
         false},
        {"link to a lock",
         [] {
             WriteFileBytes("ziel", "");
             ASSERT_EQ(symlink("ziel", "ZT48.lck"), 0);
         },
         "sie ist eine symbolische Verknüpfung", false},
        {"directory", [] { ASSERT_EQ(mkdir("ZT48.lck", 0700), 0); }, "sie ist ein Verzeichnis", false},
        {"fifo", [] { ASSERT_EQ(mkfifo("ZT48.lck", 0600), 0); }, "sie ist keine gewöhnliche Datei", false},
        // A directory its user may not write, without the lock in it.
        {"read-only directory", [] { ASSERT_EQ(chmod(".", 0755), 0); }, "keine Berechtigung", true},
    };
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    ASSERT_EQ(chmod(pty.sSlave.c_str(), 0666), 0);
    const std::string sStderr = sDir + ".stderr";
    for (const Fall &f : faelle) {
        SCOPED_TRACE(f.pszWas);
        f.fnAnlegen();
        pid_t pid = Starten({ZT48_PROGRAMM}, sStderr, f.blNobody);
        ASSERT_GT(pid, 0);
        const std::string sMeldung = std::string("zt48: Die Sperrdatei ZT48.lck ist nicht benutzbar: ") +
                                     f.pszUrsache + ". Ohne sie wird nicht aufgezeichnet.\n";
        EXPECT_TRUE(WaitFor([&] { return StderrHat(sStderr, sMeldung); }, 30, false))
            << ReadFileBytes(sStderr);
        EXPECT_FALSE(HaeltOffen(pid, pty.sSlave)) << "the port stays closed";
        EXPECT_EQ(Beenden(pid), 6);
        std::vector<std::string> aNamen;
        for (const auto &e : std::filesystem::directory_iterator("."))
            aNamen.push_back(e.path().filename().string());
        std::sort(aNamen.begin(), aNamen.end());
        EXPECT_EQ(aNamen, (std::string(f.pszWas) == "link to a lock"
                               ? std::vector<std::string>{"COM1", "ZT48.lck", "ziel"}
                           : std::string(f.pszWas) == "read-only directory"
                               ? std::vector<std::string>{"COM1"}
                               : std::vector<std::string>{"COM1", "ZT48.lck"}))
            << "nothing created, nothing followed";
        std::filesystem::remove("ZT48.lck");
        std::filesystem::remove("ziel");
    }
    unlink(sStderr.c_str());
}

// A lock of the old, world-readable kind that another user's process holds:
// the program only shows the recording and never opens the port. A lock the
// program makes itself no other user can even open, so none can hold it.
TEST_F(Rechte, LockHeldByAnotherUsersProcessAndANewLockIsPrivate)
{
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    ASSERT_EQ(chmod(".", 0755), 0); // the other user may look in
    WriteFileBytes("ZT48.lck", "");
    ASSERT_EQ(chmod("ZT48.lck", 0666), 0);
    int afdBereit[2], afdEnde[2];
    ASSERT_EQ(pipe(afdBereit), 0);
    ASSERT_EQ(pipe(afdEnde), 0);
    pid_t pidHalter = fork();
    ASSERT_GE(pidHalter, 0);
    if (pidHalter == 0) {
        close(afdBereit[0]);
        close(afdEnde[1]);
        if (!WirdNobody())
            _exit(99);
        int fd = open("ZT48.lck", O_RDWR);
        if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0)
            _exit(98);
        char c = 'x';
        if (write(afdBereit[1], &c, 1) != 1)
            _exit(97);
        // Held until the test closes its end.
        while (read(afdEnde[0], &c, 1) > 0) {
        }
        _exit(0);
    }
    close(afdBereit[1]);
    close(afdEnde[0]);
    char c = 0;
    ASSERT_EQ(read(afdBereit[0], &c, 1), 1) << "the other user could not take the lock";
    close(afdBereit[0]);

    const std::string sStderr = sDir + ".stderr";
    pid_t pid = Starten({ZT48_PROGRAMM}, sStderr);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitFor(
        [&] {
            return StderrHat(sStderr, "zt48: Die Gebührenerfassung läuft in diesem Verzeichnis bereits;");
        },
        30, false))
        << ReadFileBytes(sStderr);
    EXPECT_FALSE(HaeltOffen(pid, pty.sSlave));
    EXPECT_EQ(Beenden(pid), 0) << "a viewer ends as any window does";
    EXPECT_EQ(Modus("ZT48.lck"), 0666u) << "an existing file keeps its mode";
    close(afdEnde[1]);
    int iStatus = 0;
    ASSERT_EQ(waitpid(pidHalter, &iStatus, 0), pidHalter);
    EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0);

    // The program's own lock.
    ASSERT_EQ(unlink("ZT48.lck"), 0);
    pid = Starten({ZT48_PROGRAMM}, sStderr);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitFor([&] { return HaeltOffen(pid, pty.sSlave); }, 30, false)) << ReadFileBytes(sStderr);
    EXPECT_EQ(Modus("ZT48.lck"), 0600u);
    pid_t pidFremd = fork();
    ASSERT_GE(pidFremd, 0);
    if (pidFremd == 0) {
        if (!WirdNobody())
            _exit(99);
        int fd = open("ZT48.lck", O_RDONLY);
        _exit(fd < 0 ? errno : 0);
    }
    ASSERT_EQ(waitpid(pidFremd, &iStatus, 0), pidFremd);
    ASSERT_TRUE(WIFEXITED(iStatus));
    EXPECT_EQ(WEXITSTATUS(iStatus), EACCES) << "another user opened the lock";
    EXPECT_EQ(Beenden(pid), 0);
    unlink(sStderr.c_str());
}

// Everything the program makes while it records, and a record saved from
// the command line, is 0600 whatever the umask, 0640 in a set-group-ID
// directory (the group reads, one writer writes); the lock is 0600 always.
// Files that were there keep their modes, but lose the group's write bit in
// a set-group-ID directory.
TEST_F(Rechte, NewFilesArePrivateWhateverTheUmask)
{
    struct Fall {
        mode_t umaskLauf;
        bool blSetgid;
        mode_t modeNeu;
    } faelle[] = {
        {022, false, 0600}, {077, false, 0600}, {0, false, 0600}, {022, true, 0640}, {077, true, 0640}};
    const std::vector<std::string> aZeilen = {
        Zeile({{1, "Verb."}, {11, "Tln 12"}, {20, "05.03.96"}, {30, "14:07"}, {45, "089123456    "}}),
        Zeile({{1, "Gebuehr"}, {11, "Einheiten"}, {30, "    3"}, {45, "      0,36 DM"}}),
        Zeile({{1, "Stand"}, {11, "Tln 12"}, {20, "Einheiten"}, {30, "   17"}, {45, "      2,04 DM"}}),
        Zeile({{1, "Anlage"}, {11, "Summe"}, {20, "Einheiten"}, {32, "  145"}, {47, "     17,40 DM"}}),
    };
    std::string sStrom;
    for (const std::string &s : aZeilen)
        sStrom += s + "\r\n";
    int i = 0;
    for (const Fall &f : faelle) {
        SCOPED_TRACE(std::to_string(f.umaskLauf) + (f.blSetgid ? " setgid" : ""));
        const std::string sUnter = sDir + "/lauf" + std::to_string(i++);
        ASSERT_EQ(mkdir(sUnter.c_str(), 0700), 0);
        if (f.blSetgid) {
            ASSERT_EQ(chmod(sUnter.c_str(), 02770), 0);
        }
        ASSERT_EQ(chdir(sUnter.c_str()), 0);
        // Files from before, with modes of their own.
        const bool blAlte = i == 1 || i == 4;
        if (blAlte) {
            WriteFileBytes("ZT48.Log", "");
            ASSERT_EQ(chmod("ZT48.Log", f.blSetgid ? 0664 : 0644), 0);
            WriteFileBytes("ZT48Vgb.Dat", std::string(8 * 56, '\0'));
            ASSERT_EQ(chmod("ZT48Vgb.Dat", f.blSetgid ? 0660 : 0640), 0);
            WriteFileBytes("ZT48.lck", "");
            ASSERT_EQ(chmod("ZT48.lck", 0660), 0);
        }
        Pty pty;
        ASSERT_TRUE(pty.Open("COM1"));
        umask(f.umaskLauf);
        const std::string sStderr = sUnter + ".stderr";
        pid_t pid = Starten({ZT48_PROGRAMM}, sStderr);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(pty.Write(sStrom));
        ASSERT_TRUE(
            WaitFor([] { return ReadFileBytes("Summe.log").find("\r\n") != std::string::npos; }, 30, false))
            << ReadFileBytes(sStderr);
        EXPECT_EQ(Beenden(pid), 0);
        if (blAlte && f.blSetgid) {
            EXPECT_TRUE(StderrHat(sStderr, "Schreibrecht der Gruppe entfernt")) << ReadFileBytes(sStderr);
        }
        pid =
            Starten({ZT48_PROGRAMM, "--bericht", "1.3.1996", "31.3.1996", "--csv", "--datei", "nachweis.csv"},
                    sStderr);
        int iStatus = ProzessAbwarten(pid, 60);
        EXPECT_TRUE(iStatus != -1 && WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0)
            << ReadFileBytes(sStderr);
        umask(022);

        int iDateien = 0;
        for (const auto &e : std::filesystem::directory_iterator(".")) {
            const std::string sName = e.path().filename().string();
            if (sName == "COM1")
                continue;
            ++iDateien;
            mode_t modeErwartet = sName == "ZT48.lck" ? 0600 : f.modeNeu;
            if (blAlte && sName == "ZT48.Log")
                modeErwartet = 0644;
            if (blAlte && sName == "ZT48Vgb.Dat")
                modeErwartet = 0640;
            EXPECT_EQ(Modus(sName), modeErwartet) << sName;
        }
        // Logs, totals, both data files, the lock and the record.
        EXPECT_GE(iDateien, 10);
        ASSERT_EQ(chdir(sDir.c_str()), 0);
        unlink(sStderr.c_str());
    }
}

// The lock as the platform takes it, with failures only a full or refusing
// disk would give: each is a failure with its errno, never a lock.
TEST_F(Rechte, LockFailuresKeepTheirCause)
{
    static int iFehler;
    struct Fall {
        int iErrno;
        void (*pfnStoeren)();
    } faelle[] = {
        {ENOSPC,
         [] {
             plFile.pOpen = [](const char *psz, int iFlags, mode_t m) {
                 if (iFlags & O_CREAT) {
                     errno = iFehler;
                     return -1;
                 }
                 return ::open(psz, iFlags, m);
             };
         }},
        {EROFS,
         [] {
             plFile.pOpen = [](const char *, int, mode_t) {
                 errno = iFehler;
                 return -1;
             };
         }},
        {EIO,
         [] {
             plFile.pFchmod = [](int, mode_t) {
                 errno = iFehler;
                 return -1;
             };
         }},
    };
    for (const Fall &f : faelle) {
        SCOPED_TRACE(f.iErrno);
        iFehler = f.iErrno;
        f.pfnStoeren();
        errno = 0;
        EXPECT_EQ(PlSperreNehmen("ZT48.lck"), static_cast<ULONG>(SPERRE_FEHLER));
        EXPECT_EQ(errno, f.iErrno);
        PlFileReset();
        EXPECT_FALSE(std::filesystem::exists("ZT48.lck")) << "no half-made lock is left";
    }
}

// A link planted among the program's data files never leads their saves
// elsewhere: the name is replaced, the file the link named stays as it was.
TEST_F(Rechte, DataFileSaveReplacesAPlantedLinkNotItsTarget)
{
    WriteFileBytes("fremd", "FREMD");
    ASSERT_EQ(chmod("fremd", 0644), 0);
    DatenVorbelegen();
    for (const char *pszName : {"ZT48Vgb.Dat", "ZT48Geb.Dat", "ZT48Cfg.Dat"})
        ASSERT_EQ(symlink("fremd", pszName), 0);
    EXPECT_EQ(VgbDatenSave("ZT48Vgb.Dat"), 0u);
    EXPECT_EQ(TlnGebDatenSave("ZT48Geb.Dat"), 0u);
    EXPECT_EQ(SetupDatenSave("ZT48Cfg.Dat"), 0u);
    EXPECT_EQ(ReadFileBytes("fremd"), "FREMD");
    EXPECT_EQ(Modus("fremd"), 0644u);
    for (const char *pszName : {"ZT48Vgb.Dat", "ZT48Geb.Dat", "ZT48Cfg.Dat"}) {
        struct stat st = {};
        ASSERT_EQ(lstat(pszName, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << pszName;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << pszName;
    }
}

} // namespace
