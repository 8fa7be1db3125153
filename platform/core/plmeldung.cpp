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
    // One message, one line: a control character inside (a line end in a
    // device's name, an escape sequence) is shown escaped, never acted on.
    std::string sAus = PlMeldungJournal() ? "<" + std::to_string(iPrioritaet) + ">" : "";
    for (unsigned char c : sText) {
        if (c == '\n')
            sAus += "\\n";
        else if (c == '\r')
            sAus += "\\r";
        else if (c == '\t')
            sAus += "\\t";
        else if (c < 0x20 || c == 0x7f) {
            char sz[8];
            std::snprintf(sz, sizeof sz, "\\x%02x", c);
            sAus += sz;
        } else
            sAus += static_cast<char>(c);
    }
    sAus += "\n";
    std::fflush(stderr);
    ssize_t iRc = write(STDERR_FILENO, sAus.data(), sAus.size());
    (void)iRc; // nowhere left to tell of it
}
