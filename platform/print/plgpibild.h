// The overview page on a printer's page (see plbild.h for the drawing).
#pragma once
#include "plgpi.h"

struct PlBild;

// Draws the overview page into the printable area of the page that hps
// paints on (a space associated with a queued printer context whose
// document is open). FALSE for another space.
BOOL GpiBildZeichnen(HPS hps, const PlBild *pBild);
