// The call list over a memory region of the platform's sub-allocator: every
// node is carved from the region, none from the general heap, and the whole
// list goes with the region.
#include "liste.h"

#include <cstring>

#include "plmemory.h"

tListentyp *ptStartElement = nullptr;
tListentyp *ptEndElement = nullptr;
tListentyp *ptAktElement = nullptr;
PVOID pvSpeicherObj = nullptr;

namespace
{
// Room one node takes in the region (the sub-allocator carves in steps of 8).
constexpr ULONG CB_KNOTEN = (sizeof(tListentyp) + 7) / 8 * 8;

// Carves one empty, unlinked node; nullptr when the region is full.
tListentyp *NeuerKnoten()
{
    PVOID pv = nullptr;
    if (DosSubAllocMem(pvSpeicherObj, &pv, sizeof(tListentyp)) != 0)
        return nullptr;
    tListentyp *pt = static_cast<tListentyp *>(pv);
    std::memset(pt, 0, sizeof(*pt));
    return pt;
}

// Forgets the list's pointers once its region is gone.
void ListeVergessen()
{
    pvSpeicherObj = nullptr;
    ptStartElement = nullptr;
    ptEndElement = nullptr;
    ptAktElement = nullptr;
}
} // namespace

ULONG listinit(ULONG ulMaxAnz)
{
    // A list left behind by a caller would otherwise hold its region forever.
    if (pvSpeicherObj != nullptr)
        listkill();

    if (ulMaxAnz == 0 || ulMaxAnz > 0xFFFFFFFFu / CB_KNOTEN)
        return 1;
    const ULONG cbRegion = ulMaxAnz * CB_KNOTEN;
    PVOID pv = nullptr;
    if (DosAllocMem(&pv, cbRegion, PAG_READ | PAG_WRITE) != 0)
        return 1;
    if (DosSubSetMem(pv, DOSSUB_INIT | DOSSUB_SPARSE_OBJ, cbRegion) != 0) {
        DosFreeMem(pv);
        return 1;
    }
    pvSpeicherObj = pv;
    tListentyp *pt = NeuerKnoten();
    if (pt == nullptr) {
        DosSubUnsetMem(pv);
        DosFreeMem(pv);
        ListeVergessen();
        return 1;
    }
    ptStartElement = pt;
    ptEndElement = pt;
    ptAktElement = pt;
    return 0;
}

ULONG ListAppend(const tDatentyp *source)
{
    if (pvSpeicherObj == nullptr)
        return 1;
    tListentyp *ptNeu = NeuerKnoten();
    if (ptNeu == nullptr)
        return 1;
    // The old end marker takes the record; the new node is the end marker.
    ptEndElement->ptNext = ptNeu;
    std::memmove(&ptEndElement->tDaten, source, sizeof(tDatentyp));
    ptNeu->ptPrev = ptEndElement;
    ptNeu->ptNext = nullptr;
    ptEndElement = ptNeu;
    ptAktElement = ptNeu;
    return 0;
}

ULONG listkill()
{
    if (pvSpeicherObj == nullptr)
        return 1;
    DosSubUnsetMem(pvSpeicherObj);
    DosFreeMem(pvSpeicherObj);
    ListeVergessen();
    return 0;
}
