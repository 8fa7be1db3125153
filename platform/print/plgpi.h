// Presentation spaces, fonts and text output over Qt painting. A presentation
// space draws on the device context it is associated with; on a queued
// printer context that is a PDF page (QPdfWriter/QPainter) at 300 pels per
// inch, with the origin at the lower-left corner of the printable area and
// y growing upwards. Every space has the printer's default font: a
// fixed-pitch face (DejaVu Sans Mono) of 10 points, 42 pels high at 300 pels
// per inch. Texts are code page 850 bytes, converted to Unicode for Qt.
//
// Handles are 32-bit values that stay unique for the life of the process, so
// a destroyed space's handle never names another one. The handle table is one
// per process: the layer is one shared library that the program and the
// print library both link, so a space the library creates is drawn on by the
// program.
//
// Painting needs the window system (WinInitialize): without it a space cannot
// be created and the font and text calls fail.
#pragma once
#include "pltypes.h"

typedef ULONG HAB; // anchor block: accepted and passed on, not used on Linux
typedef ULONG HDC; // device context, 0 = none
typedef ULONG HPS; // presentation space, 0 = none

struct SIZEL {
    LONG cx;
    LONG cy;
};

// Font metrics, in pels of the space's device.
struct FONTMETRICS {
    char szFamilyname[32];
    char szFacename[32];
    LONG lEmHeight;        // nominal height (the pixel size)
    LONG lXHeight;         // height of a lower-case x
    LONG lMaxAscender;     // highest point above the baseline
    LONG lMaxDescender;    // lowest point below the baseline
    LONG lLowerCaseAscent; // ascent of lower-case letters
    LONG lLowerCaseDescent;
    LONG lInternalLeading; // lMaxBaselineExt - lEmHeight
    LONG lExternalLeading; // extra space the font suggests between lines
    LONG lAveCharWidth;    // advance of an average character
    LONG lMaxCharInc;      // largest advance
    LONG lEmInc;           // advance of an em
    LONG lMaxBaselineExt;  // lMaxAscender + lMaxDescender: the line pitch
    ULONG fsType;          // FM_TYPE_FIXED for a fixed-pitch face
    LONG lAvgCharHeight;   // our addition: not used by the logic
};

enum : ULONG {
    FM_TYPE_FIXED = 0x0001, // every character has the same advance

    PU_PELS = 0x0008,    // units: device pels (the only units offered)
    PU_MASK = 0x00FC,    // bits of the options that choose the units
    GPIA_ASSOC = 0x4000, // associate the new space with the given context
};

enum : LONG {
    GPI_ERROR = 0,
    GPI_OK = 1,
    HDC_ERROR = -1, // GpiQueryDevice: no such presentation space
};

// Creates a space in pels (flOptions' units must be PU_PELS); with GPIA_ASSOC
// it is associated with hdc at once. A page of 0 by 0 is the device's page.
// 0 on failure, also when the window system does not run.
HPS GpiCreatePS(HAB hab, HDC hdc, const SIZEL *psizlPage, ULONG flOptions);
// Destroys a space, detaching it from its context first.
BOOL GpiDestroyPS(HPS hps);
// Attaches the space to hdc, or detaches it when hdc is 0. A space holds at
// most one context and a context at most one space; FALSE otherwise.
BOOL GpiAssociate(HPS hps, HDC hdc);
// The space's context, 0 when it has none, HDC_ERROR (as an HDC) when hps
// names no space.
HDC GpiQueryDevice(HPS hps);
// Metrics of the space's font (QFontMetricsF), at most lMetricsLength bytes.
BOOL GpiQueryFontMetrics(HPS hps, LONG lMetricsLength, FONTMETRICS *pfmMetrics);
// Positions of lCount characters drawn from *pptlStart, and the position
// after the last one, in aptlPos (lCount + 1 points). alAdx must be null
// (no explicit advances). GPI_OK or GPI_ERROR.
BOOL GpiQueryCharStringPosAt(HPS hps, const POINTL *pptlStart, ULONG flOptions, LONG lCount,
                             const char *pchString, const LONG *alAdx, POINTL *aptlPos);
// Draws lCount characters with the baseline starting at *pptlStart
// (QPainter::drawText on the current page). GPI_OK, or GPI_ERROR when the
// space is not on a context that has a page (no device, information context,
// no document started).
LONG GpiCharStringAt(HPS hps, const POINTL *pptlStart, LONG lCount, const char *pchString);
