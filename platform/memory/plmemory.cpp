// Memory regions over anonymous mmap (MAP_NORESERVE: the kernel commits a page
// when it is first touched), and a bump sub-allocator inside a region. The
// regions' bookkeeping lives outside them, so a region of n blocks of size s
// (s a multiple of 8) holds exactly n of them.
#include "plmemory.h"

#include <map>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

namespace
{
struct Region {
    size_t cbMapped; // length of the mapping
    ULONG cbSub;     // room set up for sub-allocation; 0 while none
    ULONG cbUsed;    // carved so far
};

std::mutex mtxRegions;
std::map<void *, Region> regions; // by base address

enum { CB_ALIGN = 8 };
} // namespace

// Reserves cb bytes of address space, readable and writable.
ULONG DosAllocMem(PVOID *ppb, ULONG cb, ULONG flag)
{
    if (ppb == nullptr || cb == 0 || (flag & (PAG_READ | PAG_WRITE)) == 0)
        return ERROR_INVALID_PARAMETER;
    int iProt = 0;
    if (flag & PAG_READ)
        iProt |= PROT_READ;
    if (flag & PAG_WRITE)
        iProt |= PROT_WRITE | PROT_READ;
    const size_t cbPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t cbMapped = (static_cast<size_t>(cb) + cbPage - 1) / cbPage * cbPage;
    void *pv = mmap(nullptr, cbMapped, iProt, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (pv == MAP_FAILED)
        return ERROR_NOT_ENOUGH_MEMORY;
    std::lock_guard<std::mutex> lock(mtxRegions);
    regions[pv] = Region{cbMapped, 0, 0};
    *ppb = pv;
    return 0;
}

// Releases a region with everything carved from it.
ULONG DosFreeMem(PVOID pb)
{
    std::lock_guard<std::mutex> lock(mtxRegions);
    auto it = regions.find(pb);
    if (it == regions.end())
        return ERROR_INVALID_PARAMETER;
    munmap(pb, it->second.cbMapped);
    regions.erase(it);
    return 0;
}

// Sets the first cb bytes of a region up for carving (DOSSUB_INIT starts empty).
ULONG DosSubSetMem(PVOID pbBase, ULONG flag, ULONG cb)
{
    std::lock_guard<std::mutex> lock(mtxRegions);
    auto it = regions.find(pbBase);
    if (it == regions.end() || cb == 0 || cb > it->second.cbMapped)
        return ERROR_INVALID_PARAMETER;
    if ((flag & DOSSUB_INIT) == 0 && it->second.cbSub == 0)
        return ERROR_INVALID_PARAMETER; // nothing to attach to
    if (flag & DOSSUB_INIT)
        it->second.cbUsed = 0;
    it->second.cbSub = cb;
    return 0;
}

// Carves cb bytes (rounded up to 8) from the region; fails when it is full.
ULONG DosSubAllocMem(PVOID pbBase, PVOID *ppb, ULONG cb)
{
    if (ppb == nullptr || cb == 0)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(mtxRegions);
    auto it = regions.find(pbBase);
    if (it == regions.end() || it->second.cbSub == 0)
        return ERROR_INVALID_PARAMETER;
    Region &r = it->second;
    const unsigned long long cbBlock =
        (static_cast<unsigned long long>(cb) + CB_ALIGN - 1) / CB_ALIGN * CB_ALIGN;
    if (r.cbUsed + cbBlock > r.cbSub)
        return ERROR_DOSSUB_NOMEM;
    *ppb = static_cast<char *>(pbBase) + r.cbUsed;
    r.cbUsed += static_cast<ULONG>(cbBlock);
    return 0;
}

// Ends carving on the region; its blocks stay until the region is freed.
ULONG DosSubUnsetMem(PVOID pbBase)
{
    std::lock_guard<std::mutex> lock(mtxRegions);
    auto it = regions.find(pbBase);
    if (it == regions.end() || it->second.cbSub == 0)
        return ERROR_INVALID_PARAMETER;
    it->second.cbSub = 0;
    it->second.cbUsed = 0;
    return 0;
}
