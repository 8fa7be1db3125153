// Extraction of an itemized call record: the calls of one extension, or of
// all, within a date range, read from the call logs into the call list.
#pragma once
#include "clock.h"
#include "liste.h"
#include "pltypes.h"
#include "zt48daten.h"

// The pending call of the extraction: filled by a first line within the range,
// completed by the next second line and then appended. Kept between calls.
extern tVbgDatentyp tTmpVbgDaten;

// Reads "ZT48Tln.log" (usTlnNr 10, all extensions) or "Tln%d.log" and puts
// every call dated from tStartDatum to tEndDatum (both included) into a fresh
// call list, in log order; the list grows to hold every one of them.
// 0 calls found, the caller releases the list; 1 the log cannot be opened
// (or reading it failed), no list; 2 no memory for the list or for one of
// its calls, no list (never a record with calls left out); 3 no call within
// the range, no list.
ULONG GetEVNDaten(USHORT usTlnNr, struct date tStartDatum, struct date tEndDatum);

// Told of each call of the range with its date as YYYYMMDD (seven digits
// where the logged year was cut to its tens digit); false stops the reading.
typedef bool (*PFNEVNLOGANRUF)(PVOID pvAnruf, const tDatentyp *ptDaten, PCSZ pszDatum);

// Reads the same log as GetEVNDaten and pairs its lines the same way, but
// hands each call of the range to pfnAnruf instead of the call list, so
// that figures made from the calls equal the record's sums. 0 the log was
// read to its end (or to the call that stopped it: 2); 1 it cannot be
// opened or read.
ULONG EVNAnrufeLesen(USHORT usTlnNr, struct date tStartDatum, struct date tEndDatum, PFNEVNLOGANRUF pfnAnruf,
                     PVOID pvAnruf);
