// Priority-prefixed messages on stderr, as journald's stream protocol takes
// them (sd-daemon(3)'s SD_ERR, SD_WARNING, SD_INFO).
#include "plmeldung.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

bool PlMeldungJournal()
{
    static const bool fJournal = [] {
        const char *psz = std::getenv("JOURNAL_STREAM");
        if (psz == nullptr)
            return false;
        unsigned long long ullDev = 0, ullIno = 0;
        if (std::sscanf(psz, "%llu:%llu", &ullDev, &ullIno) != 2)
            return false;
        struct stat st;
        if (fstat(STDERR_FILENO, &st) != 0)
            return false;
        return st.st_dev == ullDev && st.st_ino == ullIno;
    }();
    return fJournal;
}

void PlMeldung(int iPrioritaet, const char *pszFormat, ...)
{
    char ach[2048];
    va_list ap;
    va_start(ap, pszFormat);
    int n = std::vsnprintf(ach, sizeof ach, pszFormat, ap);
    va_end(ap);
    if (n < 0)
        return;
    std::string sText(ach);
    while (!sText.empty() && sText.back() == '\n')
        sText.pop_back();
    std::string sPrefix = PlMeldungJournal() ? "<" + std::to_string(iPrioritaet) + ">" : "";
    std::string sAus;
    size_t i = 0;
    do {
        size_t j = sText.find('\n', i);
        sAus += sPrefix + sText.substr(i, j == std::string::npos ? std::string::npos : j - i) + "\n";
        i = j == std::string::npos ? sText.size() + 1 : j + 1;
    } while (i <= sText.size());
    std::fflush(stderr);
    ssize_t iRc = write(STDERR_FILENO, sAus.data(), sAus.size());
    (void)iRc; // nowhere left to tell of it
}
