// Stop points for tests over the environment (getenv, raise(SIGSTOP)).
#include "plhalt.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

void PlHaltepunkt(const char *pszPunkt)
{
    const char *pszHalt = std::getenv("ZT48_HALT");
    if (pszHalt == nullptr)
        return;
    size_t cch = std::strlen(pszPunkt);
    // The whole name must match: ZT48_HALT "abc" or "abc:N" stops at point "abc", while "abcd"
    // stops elsewhere.
    if (std::strncmp(pszHalt, pszPunkt, cch) != 0 || (pszHalt[cch] != '\0' && pszHalt[cch] != ':'))
        return;
    static std::mutex mtx;
    static std::map<std::string, long> zaehler;
    long lMal;
    {
        std::lock_guard<std::mutex> lock(mtx);
        // The count rises under the lock, so threads passing the same point at once get distinct
        // counts and only one of them meets lSoll.
        lMal = ++zaehler[pszPunkt];
    }
    // "abc:3" stops on the third pass; a count that strtol cannot read gives 0, which no count
    // reaches.
    long lSoll = pszHalt[cch] == ':' ? std::strtol(pszHalt + cch + 1, nullptr, 10) : 1;
    if (lMal == lSoll)
        raise(SIGSTOP);
}
