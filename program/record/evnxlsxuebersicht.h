// The workbook's second sheet, "Übersicht": calls, units and amount of the
// record's range per extension, with a native column chart of the amounts.
#pragma once
#include <xlsxwriter.h>

#include "evnxlsx.h"

// Adds the sheet to the workbook, its rows written in order (so a workbook
// in constant-memory mode takes it too). LXW_NO_ERROR, or the library's error.
lxw_error EVNXlsxUebersicht(lxw_workbook *wb, const tEVNAnrufe &aAnrufe);
