// Shared by the lookup library's fuzz targets: splitting an input into the
// number looked up and a file, and handing the file to the library by name.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

// A failed expectation ends the run, so the fuzzer and the replay both see it.
#define FUZZ_CHECK(cond)                                                                                     \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            std::fprintf(stderr, "%s:%d: expectation failed: %s\n", __FILE__, __LINE__, #cond);              \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)

// The first byte gives the length of the number (up to cchMax), the bytes
// after it the number; the rest is the file.
inline void FuzzTeilen(const uint8_t *pb, size_t cb, size_t cchMax, std::string *psNummer,
                       std::string *psDatei)
{
    size_t cch = cb == 0 ? 0 : pb[0] % (cchMax + 1);
    size_t ofs = cb == 0 ? 0 : 1;
    if (cch > cb - ofs)
        cch = cb - ofs;
    psNummer->assign(reinterpret_cast<const char *>(pb + ofs), cch);
    psDatei->assign(reinterpret_cast<const char *>(pb + ofs + cch), cb - ofs - cch);
}

// A file in memory the library opens by name like any other: a memfd, named
// through /proc/self/fd. Closed when it goes out of scope.
class FuzzDatei
{
  public:
    explicit FuzzDatei(const std::string &sInhalt)
    {
        fd = memfd_create("zt48kw-fuzz", MFD_CLOEXEC);
        FUZZ_CHECK(fd >= 0);
        size_t cbDone = 0;
        while (cbDone < sInhalt.size()) {
            ssize_t n = write(fd, sInhalt.data() + cbDone, sInhalt.size() - cbDone);
            FUZZ_CHECK(n > 0);
            cbDone += static_cast<size_t>(n);
        }
        std::snprintf(szName, sizeof(szName), "/proc/self/fd/%d", fd);
    }
    ~FuzzDatei() { close(fd); }
    FuzzDatei(const FuzzDatei &) = delete;
    FuzzDatei &operator=(const FuzzDatei &) = delete;
    const char *Name() const { return szName; }

  private:
    int fd;
    char szName[64];
};
