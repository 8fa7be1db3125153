// execv of a sibling program, located through /proc/self/exe.
#include "plprogramm.h"

#include <cerrno>
#include <climits>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

void PlProgrammAusfuehren(const char *pszName, const char *pszRelativ, char **argv)
{
    char szSelbst[PATH_MAX];
    // One byte is kept back for the terminator, which readlink does not write.
    ssize_t n = readlink("/proc/self/exe", szSelbst, sizeof szSelbst - 1);
    if (n <= 0)
        return;
    szSelbst[n] = '\0';
    std::string sDir(szSelbst);
    // Keeps the directory with its slash: "/a/bin/prog" gives "/a/bin/".
    sDir.erase(sDir.rfind('/') + 1);
    argv[0] = const_cast<char *>(pszName);
    int iErrno = ENOENT;
    for (const std::string &s : {sDir + pszName, sDir + pszRelativ}) {
        execv(s.c_str(), argv);
        // An error other than ENOENT wins over a later ENOENT, so EACCES at the first path is
        // reported even when the second is missing.
        if (errno != ENOENT || iErrno == ENOENT)
            iErrno = errno;
    }
    errno = iErrno;
}

int PlAusfuehrbar(const char *pszPfad)
{
    struct stat st;
    if (stat(pszPfad, &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EISDIR;
    return access(pszPfad, X_OK) == 0 ? 0 : errno;
}
