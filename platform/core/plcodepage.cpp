// Code page 850 <-> UTF-8 over glibc's iconv, one pair of descriptors per thread.
#include "plcodepage.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace
{

const iconv_t ICONV_NONE = reinterpret_cast<iconv_t>(-1);

// The descriptors of one thread, opened on first use and closed with the thread.
struct Wandler {
    iconv_t cdNachUtf8 = ICONV_NONE;
    iconv_t cdNachCp850 = ICONV_NONE;
    ~Wandler()
    {
        if (cdNachUtf8 != ICONV_NONE)
            iconv_close(cdNachUtf8);
        if (cdNachCp850 != ICONV_NONE)
            iconv_close(cdNachCp850);
    }
};

thread_local Wandler tWandler;

// The thread's descriptor for one direction, reset to its initial state;
// ICONV_NONE when the C library lacks the code page.
iconv_t Deskriptor(bool blNachUtf8)
{
    iconv_t &cd = blNachUtf8 ? tWandler.cdNachUtf8 : tWandler.cdNachCp850;
    if (cd == ICONV_NONE)
        cd = blNachUtf8 ? iconv_open("UTF-8", "CP850") : iconv_open("CP850", "UTF-8");
    if (cd != ICONV_NONE)
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return cd;
}

// Strict conversion of cchIn bytes into pszOut; the length written or -1.
long Wandeln(bool blNachUtf8, const char *pIn, size_t cchIn, char *pszOut, size_t cbOut)
{
    if (cbOut == 0)
        return -1;
    pszOut[0] = '\0';
    iconv_t cd = Deskriptor(blNachUtf8);
    if (cd == ICONV_NONE)
        return -1;
    char *pchIn = const_cast<char *>(pIn);
    char *pchOut = pszOut;
    size_t cbFrei = cbOut - 1; // room for the terminator stays
    if (iconv(cd, &pchIn, &cchIn, &pchOut, &cbFrei) == static_cast<size_t>(-1) ||
        iconv(cd, nullptr, nullptr, &pchOut, &cbFrei) == static_cast<size_t>(-1)) {
        pszOut[0] = '\0';
        return -1;
    }
    *pchOut = '\0';
    return static_cast<long>(pchOut - pszOut);
}

// Length of the UTF-8 sequence a lead byte announces; 1 for a byte that
// cannot begin one, so a malformed byte is skipped alone.
size_t Utf8Laenge(unsigned char ch)
{
    if (ch >= 0xF0 && ch <= 0xF4)
        return 4;
    if (ch >= 0xE0)
        return ch <= 0xEF ? 3 : 1;
    if (ch >= 0xC2)
        return 2;
    return 1;
}

} // namespace

long Cp850ToUtf8(const char *pszCp850, char *pszOut, size_t cbOut)
{
    return Wandeln(true, pszCp850, std::strlen(pszCp850), pszOut, cbOut);
}

long Utf8ToCp850(const char *pszUtf8, char *pszOut, size_t cbOut)
{
    return Wandeln(false, pszUtf8, std::strlen(pszUtf8), pszOut, cbOut);
}

std::string Cp850ToUtf8(std::string_view sCp850)
{
    std::string sOut(sCp850.size() * 3 + 1, '\0');
    long cch = Wandeln(true, sCp850.data(), sCp850.size(), sOut.data(), sOut.size());
    sOut.resize(cch < 0 ? 0 : static_cast<size_t>(cch));
    return sOut;
}

std::string Utf8ToCp850(std::string_view sUtf8, char chErsatz)
{
    std::string sOut;
    iconv_t cd = Deskriptor(false);
    if (cd == ICONV_NONE)
        return sOut;
    sOut.reserve(sUtf8.size());
    char *pchIn = const_cast<char *>(sUtf8.data());
    size_t cchIn = sUtf8.size();
    char szBlock[256];
    while (cchIn > 0) {
        char *pchOut = szBlock;
        size_t cbFrei = sizeof(szBlock);
        size_t rc = iconv(cd, &pchIn, &cchIn, &pchOut, &cbFrei);
        sOut.append(szBlock, static_cast<size_t>(pchOut - szBlock));
        if (rc != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        // A character code page 850 lacks, a malformed or a cut-off sequence:
        // one substitute for it, then on behind it.
        sOut.push_back(chErsatz);
        size_t cchWeg = errno == EILSEQ ? Utf8Laenge(static_cast<unsigned char>(*pchIn)) : cchIn;
        if (errno == EILSEQ && cchWeg > 1) {
            // A lead byte whose continuation is broken counts alone.
            for (size_t i = 1; i < cchWeg; ++i)
                if (i >= cchIn || (static_cast<unsigned char>(pchIn[i]) & 0xC0) != 0x80) {
                    cchWeg = i;
                    break;
                }
        }
        if (cchWeg > cchIn)
            cchWeg = cchIn;
        pchIn += cchWeg;
        cchIn -= cchWeg;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return sOut;
}

int PlFileNameToSystem(const char *pszCp850, char *pszOut, size_t cbOut)
{
    return Cp850ToUtf8(pszCp850, pszOut, cbOut) < 0 ? -1 : 0;
}
