// Inside the print layer: the per-process table of device contexts and
// presentation spaces, and the default printer font.
#pragma once
#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QFile>

#include <cups/cups.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "plprint.h"

// One open device context.
struct PlDc {
    LONG lType = 0;
    std::string sQueue;
    std::string sOptions; // the job's CUPS options, from the driver data
    std::string sDataType;
    std::string sQueueProcParams;
    cups_dest_t *pDest = nullptr;
    cups_dinfo_t *pInfo = nullptr;
    std::vector<HCINFO> aForms;
    int iCurrent = 0;   // the form the context prints on
    std::string sMedia; // its CUPS media name, uncut
    LONG lPageCx = 0;   // whole sheet in pels
    LONG lPageCy = 0;
    LONG lLeft = 0; // printable area in pels, from the lower-left corner
    LONG lBottom = 0;
    LONG lPrintCx = 0;
    LONG lPrintCy = 0;
    bool fColor = false;
    HPS hps = 0; // the associated space
    // The document while one is open.
    bool fDocOpen = false;
    std::string sTitle;
    std::string sPdfPath;
    QFile *pFile = nullptr;
    QPdfWriter *pWriter = nullptr;
    QPainter *pPainter = nullptr;
};

// One presentation space.
struct PlPs {
    HDC hdc = 0;
};

// The table of the process (see plgpi.h).
struct PlGpiTable {
    std::recursive_mutex mtx;
    ULONG ulNext = 0x100; // next handle to hand out
    std::map<ULONG, PlDc *> dcs;
    std::map<ULONG, PlPs *> pss;
};

// The process's table.
PlGpiTable &PlTable();
// Whether the window system runs (WinInitialize): fonts and PDF pages are
// painted with Qt, which needs the process's application object.
bool PlCanPaint();
// The context a handle names, or null.
PlDc *DcOf(PlGpiTable &tab, HDC hdc);
// A new handle, unique for the life of the process.
ULONG PlNewHandle(PlGpiTable &tab);
// The destination's default media: its "media" option (lpoptions), else the
// scheduler's "media-default". False when neither names a known size.
bool PlDefaultMedia(cups_dest_t *pDest, cups_dinfo_t *pInfo, cups_size_t *pSize);
// One option in cupsParseOptions syntax: name='value', quotes escaped.
std::string PlOptionText(const char *pszName, const char *pszValue);
// The printer's default font and its metrics in pels.
QFont PlPrinterFont();
void PlPrinterFontMetrics(FONTMETRICS *pfm);
