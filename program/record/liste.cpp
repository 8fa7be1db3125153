// The call list over memory regions of the platform's sub-allocator: every
// node is carved from a region, none from the general heap, and the whole
// list goes with its regions. When a region is full the list takes another,
// twice as large, so a record holds every call for as long as memory lasts.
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
// A further region is never larger than this; doubling stops here, so the
// table of regions below reaches far beyond any memory a machine has.
constexpr ULONG CB_REGION_MAX = 1u << 30;
constexpr int ANZ_REGIONEN = 64;

// The regions the list took after pvSpeicherObj, in order, and the one nodes
// are carved from now (pvSpeicherObj itself while none was added).
PVOID apvWeitere[ANZ_REGIONEN];
int iWeitere = 0;
PVOID pvAktRegion = nullptr;
ULONG cbAktRegion = 0;

// Reserves a region of cb bytes set up for carving; nullptr when the
// address space or the memory is used up.
PVOID RegionNehmen(ULONG cb)
{
    PVOID pv = nullptr;
    if (DosAllocMem(&pv, cb, PAG_READ | PAG_WRITE) != 0)
        return nullptr;
    if (DosSubSetMem(pv, DOSSUB_INIT | DOSSUB_SPARSE_OBJ, cb) != 0) {
        DosFreeMem(pv);
        return nullptr;
    }
    return pv;
}

void RegionFreigeben(PVOID pv)
{
    DosSubUnsetMem(pv);
    DosFreeMem(pv);
}

// Carves one empty, unlinked node; when the current region is full, from a
// new one twice its size. nullptr only when no new region can be had.
tListentyp *NeuerKnoten()
{
    PVOID pv = nullptr;
    if (DosSubAllocMem(pvAktRegion, &pv, sizeof(tListentyp)) != 0) {
        if (iWeitere == ANZ_REGIONEN)
            return nullptr;
        ULONG cbNeu = cbAktRegion <= CB_REGION_MAX / 2 ? cbAktRegion * 2 : CB_REGION_MAX;
        cbNeu = cbNeu / CB_KNOTEN * CB_KNOTEN;
        PVOID pvNeu = RegionNehmen(cbNeu);
        if (pvNeu == nullptr || DosSubAllocMem(pvNeu, &pv, sizeof(tListentyp)) != 0) {
            if (pvNeu != nullptr)
                RegionFreigeben(pvNeu);
            return nullptr;
        }
        apvWeitere[iWeitere++] = pvNeu;
        pvAktRegion = pvNeu;
        cbAktRegion = cbNeu;
    }
    tListentyp *pt = static_cast<tListentyp *>(pv);
    std::memset(pt, 0, sizeof(*pt));
    return pt;
}

// Forgets the list's pointers once its regions are gone.
void ListeVergessen()
{
    pvSpeicherObj = nullptr;
    pvAktRegion = nullptr;
    cbAktRegion = 0;
    iWeitere = 0;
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
    PVOID pv = RegionNehmen(cbRegion);
    if (pv == nullptr)
        return 1;
    pvSpeicherObj = pv;
    pvAktRegion = pv;
    cbAktRegion = cbRegion;
    tListentyp *pt = NeuerKnoten();
    if (pt == nullptr) {
        for (int i = 0; i < iWeitere; ++i)
            RegionFreigeben(apvWeitere[i]);
        RegionFreigeben(pv);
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
    for (int i = 0; i < iWeitere; ++i)
        RegionFreigeben(apvWeitere[i]);
    RegionFreigeben(pvSpeicherObj);
    ListeVergessen();
    return 0;
}
