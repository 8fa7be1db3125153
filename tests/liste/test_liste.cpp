// The call list: capacity, the end marker, the walk, release.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "liste.h"

namespace
{
// A record whose fields all carry the number i.
tDatentyp Satz(int i)
{
    tDatentyp t = {};
    std::snprintf(t.TlnNr, sizeof(t.TlnNr), "Tln %d", 11 + (i & 7));
    std::snprintf(t.Datum, sizeof(t.Datum), "%02u.03.96", 1u + static_cast<unsigned>(i) % 28u);
    std::snprintf(t.Uhrzeit, sizeof(t.Uhrzeit), "%02u:%02u", static_cast<unsigned>(i) % 24u,
                  static_cast<unsigned>(i) % 60u);
    std::snprintf(t.Ziel, sizeof(t.Ziel), "%13d", i);
    std::snprintf(t.Einheiten, sizeof(t.Einheiten), "%5d", i % 1000);
    std::snprintf(t.Betrag, sizeof(t.Betrag), "%10d DM", i);
    return t;
}

// The records a caller's walk visits, with ptAktElement as the cursor, as the
// dialog does it.
std::vector<tDatentyp> Gehen()
{
    std::vector<tDatentyp> saetze;
    for (ptAktElement = ptStartElement; ptAktElement->ptNext != nullptr; ptAktElement = ptAktElement->ptNext)
        saetze.push_back(ptAktElement->tDaten);
    return saetze;
}

bool Gleich(const tDatentyp &a, const tDatentyp &b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

bool Leer(const tDatentyp &t)
{
    static const tDatentyp tLeer = {};
    return Gleich(t, tLeer);
}

class Liste : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        if (pvSpeicherObj != nullptr)
            listkill();
    }
};
} // namespace

// Past its first region the list takes further ones: every record stays, in
// order, chained both ways, however many regions it took.
TEST_F(Liste, GrowsPastItsFirstRegionKeepingEveryRecord)
{
    for (ULONG ulMaxAnz : {1u, 2u, 500u}) {
        SCOPED_TRACE(ulMaxAnz);
        ASSERT_EQ(listinit(ulMaxAnz), 0u);
        const int iAnz = 20000;
        for (int i = 0; i < iAnz; ++i) {
            tDatentyp t = Satz(i);
            ASSERT_EQ(ListAppend(&t), 0u) << i;
            EXPECT_EQ(ptAktElement, ptEndElement) << "the cursor stays on the new end marker";
        }
        EXPECT_EQ(ptEndElement->ptNext, nullptr);
        EXPECT_TRUE(Leer(ptEndElement->tDaten));

        std::vector<tDatentyp> saetze = Gehen();
        ASSERT_EQ(saetze.size(), static_cast<size_t>(iAnz));
        for (int i = 0; i < iAnz; ++i)
            ASSERT_TRUE(Gleich(saetze[static_cast<size_t>(i)], Satz(i))) << i;

        int iZurueck = 0;
        for (const tListentyp *pt = ptEndElement; pt != nullptr; pt = pt->ptPrev, ++iZurueck) {
            if (pt->ptPrev != nullptr)
                ASSERT_EQ(pt->ptPrev->ptNext, pt);
            else
                EXPECT_EQ(pt, ptStartElement);
        }
        EXPECT_EQ(iZurueck, iAnz + 1);
        EXPECT_EQ(listkill(), 0u);
    }
}

// The first region holds ulMaxAnz nodes: those come from it, none from
// outside it.
TEST_F(Liste, FirstNodesComeFromTheFirstRegion)
{
    ASSERT_EQ(listinit(500), 0u);
    const char *pchRegion = static_cast<const char *>(pvSpeicherObj);
    for (int i = 0; i < 499; ++i) {
        tDatentyp t = Satz(i);
        ASSERT_EQ(ListAppend(&t), 0u) << i;
    }
    int iAnz = 0;
    for (const tListentyp *pt = ptEndElement; pt != nullptr; pt = pt->ptPrev, ++iAnz) {
        const char *pch = reinterpret_cast<const char *>(pt);
        EXPECT_GE(pch, pchRegion);
        EXPECT_LE(pch + sizeof(tListentyp), pchRegion + 500 * sizeof(tListentyp));
    }
    EXPECT_EQ(iAnz, 500);
}

TEST_F(Liste, EmptyListAndRelease)
{
    ASSERT_EQ(listinit(500), 0u);
    EXPECT_NE(pvSpeicherObj, nullptr);
    EXPECT_EQ(ptStartElement, ptEndElement);
    EXPECT_EQ(ptStartElement->ptPrev, nullptr);
    EXPECT_EQ(ptStartElement->ptNext, nullptr);
    EXPECT_TRUE(Leer(ptStartElement->tDaten));
    EXPECT_TRUE(Gehen().empty());

    EXPECT_EQ(listkill(), 0u);
    EXPECT_EQ(pvSpeicherObj, nullptr);
    EXPECT_EQ(ptStartElement, nullptr);
    EXPECT_EQ(ptEndElement, nullptr);
    EXPECT_EQ(listkill(), 1u) << "a second listkill finds no list";
    tDatentyp t = Satz(1);
    EXPECT_EQ(ListAppend(&t), 1u) << "no list to append to";
}

TEST_F(Liste, OneRecordLivesInTheFirstNode)
{
    ASSERT_EQ(listinit(500), 0u);
    tListentyp *ptErster = ptStartElement;
    tDatentyp t = Satz(7);
    ASSERT_EQ(ListAppend(&t), 0u);
    std::memset(&t, 'x', sizeof(t)); // the list keeps its own copy
    EXPECT_EQ(ptStartElement, ptErster);
    EXPECT_TRUE(Gleich(ptStartElement->tDaten, Satz(7)));
    ASSERT_EQ(ptStartElement->ptNext, ptEndElement);
    EXPECT_EQ(ptEndElement->ptPrev, ptStartElement);
    EXPECT_TRUE(Leer(ptEndElement->tDaten));
    EXPECT_EQ(Gehen().size(), 1u);
}

TEST_F(Liste, SameCallerRecordTwiceGivesBothStates)
{
    ASSERT_EQ(listinit(500), 0u);
    tDatentyp t = Satz(1);
    ASSERT_EQ(ListAppend(&t), 0u);
    std::strcpy(t.Ziel, "   0891234567");
    std::strcpy(t.Betrag, "      9,99 DM");
    ASSERT_EQ(ListAppend(&t), 0u);
    std::vector<tDatentyp> saetze = Gehen();
    ASSERT_EQ(saetze.size(), 2u);
    EXPECT_TRUE(Gleich(saetze[0], Satz(1)));
    EXPECT_TRUE(Gleich(saetze[1], t));
}

TEST_F(Liste, SmallestListsAndImpossibleSizes)
{
    struct Fall {
        ULONG ulMaxAnz;
        ULONG ulInit;
        int iSaetze; // records that fit
    } faelle[] = {
        {0, 1, 0},                               // not even room for the end marker
        {1, 0, 3},                               // the end marker alone, then further regions
        {2, 0, 3},          {0xFFFFFFFFu, 1, 0}, // more than the address space a region may have
        {0x2000000u, 0, 3}, // a big region costs address space only; three suffice to show it works
    };
    for (const Fall &f : faelle) {
        SCOPED_TRACE(f.ulMaxAnz);
        ASSERT_EQ(listinit(f.ulMaxAnz), f.ulInit);
        if (f.ulInit != 0) {
            EXPECT_EQ(pvSpeicherObj, nullptr) << "no list exists";
            EXPECT_EQ(listkill(), 1u);
            continue;
        }
        for (int i = 0; i < f.iSaetze; ++i) {
            tDatentyp t = Satz(i);
            EXPECT_EQ(ListAppend(&t), 0u);
        }
        EXPECT_EQ(Gehen().size(), static_cast<size_t>(f.iSaetze));
        EXPECT_EQ(listkill(), 0u);
    }
}

TEST_F(Liste, InitOverALeftOverListStartsAFreshOne)
{
    ASSERT_EQ(listinit(3), 0u);
    tDatentyp t = Satz(1);
    ASSERT_EQ(ListAppend(&t), 0u);
    ASSERT_EQ(listinit(3), 0u);
    EXPECT_TRUE(Gehen().empty());
    EXPECT_EQ(ListAppend(&t), 0u);
    EXPECT_EQ(ListAppend(&t), 0u);
    EXPECT_EQ(ListAppend(&t), 0u) << "the fresh list grows as the first did";
    EXPECT_EQ(Gehen().size(), 3u);
    EXPECT_EQ(listkill(), 0u);
}
