// Memory regions: exact capacity, clean failure when full, one-step release.
#include <gtest/gtest.h>

#include <cstring>

#include "plmemory.h"

TEST(Speicher, RegionHoldsExactlyItsBlocksThenRefuses)
{
    // 500 blocks of 72 bytes fill the region exactly, so request 501 finds no room; both the
    // region size and the loop count follow from these two numbers.
    enum { CB_BLOCK = 72, ANZ = 500 };
    PVOID pvRegion = nullptr;
    ASSERT_EQ(DosAllocMem(&pvRegion, CB_BLOCK * ANZ, PAG_READ | PAG_WRITE), 0u);
    // The region was allocated without PAG_COMMIT, so the sparse flag goes with the set-up.
    ASSERT_EQ(DosSubSetMem(pvRegion, DOSSUB_INIT | DOSSUB_SPARSE_OBJ, CB_BLOCK * ANZ), 0u);
    char *pLetzter = nullptr;
    for (int i = 0; i < ANZ; ++i) {
        PVOID pv = nullptr;
        ASSERT_EQ(DosSubAllocMem(pvRegion, &pv, CB_BLOCK), 0u) << i;
        if (pLetzter != nullptr) {
            // Each new block must start at least CB_BLOCK past the one before, so blocks come in
            // rising order without overlap.
            EXPECT_GE(static_cast<char *>(pv), pLetzter + CB_BLOCK) << "blocks do not overlap";
        }
        pLetzter = static_cast<char *>(pv);
        std::memset(pv, 0xAB, CB_BLOCK); // the whole block is writable
    }
    PVOID pv = nullptr;
    // When the region is full, the call reports ERROR_DOSSUB_NOMEM and leaves pv null.
    EXPECT_EQ(DosSubAllocMem(pvRegion, &pv, CB_BLOCK), static_cast<ULONG>(ERROR_DOSSUB_NOMEM));
    EXPECT_EQ(pv, nullptr);
    // Suballocation is undone before the region is freed.
    EXPECT_EQ(DosSubUnsetMem(pvRegion), 0u);
    EXPECT_EQ(DosFreeMem(pvRegion), 0u);
    EXPECT_NE(DosFreeMem(pvRegion), 0u) << "a region is released once";
}

TEST(Speicher, RefusesWhatItCannotDo)
{
    PVOID pv = nullptr;
    EXPECT_NE(DosAllocMem(&pv, 0, PAG_READ | PAG_WRITE), 0u);
    char szKeineRegion[16];
    // A stack array was never allocated as a region, so set-up and carving both refuse it.
    EXPECT_NE(DosSubSetMem(szKeineRegion, DOSSUB_INIT, 8), 0u);
    EXPECT_NE(DosSubAllocMem(szKeineRegion, &pv, 8), 0u);
    ASSERT_EQ(DosAllocMem(&pv, 4096, PAG_READ | PAG_WRITE | PAG_COMMIT), 0u);
    PVOID pvBlock = nullptr;
    EXPECT_NE(DosSubAllocMem(pv, &pvBlock, 8), 0u) << "no carving before set-up";
    // 8192 bytes is more than the 4096 allocated at 241.
    EXPECT_NE(DosSubSetMem(pv, DOSSUB_INIT, 8192), 0u) << "more than the region";
    // A huge reservation costs address space only.
    PVOID pvGross = nullptr;
    ASSERT_EQ(DosAllocMem(&pvGross, 0x40000000u, PAG_READ | PAG_WRITE), 0u);
    EXPECT_EQ(DosFreeMem(pvGross), 0u);
    EXPECT_EQ(DosFreeMem(pv), 0u);
}
