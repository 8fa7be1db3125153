// The call list: the calls of one itemized record, in the order they were
// read, as a doubly linked chain of nodes carved from memory regions. The
// last node is an empty end marker; the regions are released in one step.
#pragma once
#include <cstddef>

#include "pltypes.h"
#include "zt48daten.h"

#pragma pack(push, 1)

// One call of the list: the texts exactly as cut from the log lines.
struct tDatentyp {
    char TlnNr[7];     // extension label, 6 characters; the last two are the number
    char Datum[9];     // dd.mm.yy
    char Uhrzeit[6];   // hh:mm
    char Ziel[14];     // destination, 13 characters, blanks included
    char Einheiten[6]; // units, 5 characters as printed
    char Betrag[14];   // amount, 13 characters as printed
};

#pragma pack(pop)

// The extraction copies its pending tVbgDatentyp into a call record whole.
static_assert(sizeof(tDatentyp) == sizeof(tVbgDatentyp));
static_assert(offsetof(tDatentyp, TlnNr) == offsetof(tVbgDatentyp, TlnNr));
static_assert(offsetof(tDatentyp, Datum) == offsetof(tVbgDatentyp, Datum));
static_assert(offsetof(tDatentyp, Uhrzeit) == offsetof(tVbgDatentyp, Uhrzeit));
static_assert(offsetof(tDatentyp, Ziel) == offsetof(tVbgDatentyp, Ziel));
static_assert(offsetof(tDatentyp, Einheiten) == offsetof(tVbgDatentyp, Einheiten));
static_assert(offsetof(tDatentyp, Betrag) == offsetof(tVbgDatentyp, Betrag));

// A node; the end marker's record is empty.
struct tListentyp {
    tListentyp *ptPrev; // none for the first node
    tDatentyp tDaten;
    tListentyp *ptNext; // none for the end marker
};

extern tListentyp *ptStartElement; // first node
extern tListentyp *ptEndElement;   // the end marker
extern tListentyp *ptAktElement;   // cursor of the callers' walks
extern PVOID pvSpeicherObj;        // the first node region; none while no list exists

// Creates the empty list in a first region with room for ulMaxAnz nodes (the
// end marker included). 0 done; 1 no memory, no list exists.
ULONG listinit(ULONG ulMaxAnz);

// Appends a copy of the record before the end marker and leaves ptAktElement
// on the new end marker. A full region is followed by another, twice as
// large: the list grows as long as memory lasts. 0 appended; 1 no memory is
// left for a node (or no list exists), the list is unchanged.
ULONG ListAppend(const tDatentyp *source);

// Releases the list with all its regions in one step, without walking it.
// 0 done; 1 no list existed.
ULONG listkill();
