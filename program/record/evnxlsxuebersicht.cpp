// The sheet "Übersicht" of the record's workbook: the sums of the calls the
// record lists, per extension, read as the record's sums read them, and a
// column chart of the amounts that the spreadsheet draws itself.
#include "evnxlsxuebersicht.h"

#include <cmath>
#include <string>

#include "evnbericht.h"
#include "plcodepage.h"
#include "uebersicht.h"
#include "util.h"
#include "zt48daten.h"

namespace
{
// Column indices of the overview sheet; `SP_ANZ` is the column count.
enum { SP_TLN, SP_NAME, SP_GESPRAECHE, SP_EINHEITEN, SP_BETRAG, SP_ANZ };
const char *const apszKopf[SP_ANZ] = {"Nebenstelle", "Name der Nebenstelle", "Gespräche", "Einheiten",
                                      "Betrag"};

// Collects the first error of a row of calls.
struct Fehler {
    // Keeps the first non-success code passed in; later errors are ignored, so the return value
    // names the earliest failure.
    lxw_error err = LXW_NO_ERROR;
    void operator()(lxw_error e)
    {
        if (err == LXW_NO_ERROR)
            err = e;
    }
};
} // namespace

lxw_error EVNXlsxUebersicht(lxw_workbook *wb, const tEVNAnrufe &aAnrufe)
{
    // Per-slot sums, one slot per extension as `UebTlnSlot` assigns it; amounts accumulate in
    // hundredths as a double.
    tUebSumme aSumme[UEB_TLN] = {};
    for (const tEVNAnruf &a : aAnrufe) {
        tUebSumme &t = aSumme[UebTlnSlot(a.tDaten.TlnNr)];
        ++t.ulGespraeche;
        t.ulEinheiten += ZahlLesen(a.tDaten.Einheiten);
        t.dHundertstel += EVNBetrag(a.tDaten.Betrag);
    }
    const std::string sBlatt = Cp850ToUtf8("Übersicht");
    lxw_worksheet *ws = workbook_add_worksheet(wb, sBlatt.c_str());
    lxw_format *fmtKopf = workbook_add_format(wb);
    lxw_format *fmtBetrag = workbook_add_format(wb);
    lxw_format *fmtSumme = workbook_add_format(wb);
    lxw_format *fmtSummeBetrag = workbook_add_format(wb);
    // If any handle is missing, nothing is written and the sheet is reported as a memory failure.
    if (ws == nullptr || fmtKopf == nullptr || fmtBetrag == nullptr || fmtSumme == nullptr ||
        fmtSummeBetrag == nullptr)
        return LXW_ERROR_MEMORY_MALLOC_FAILED;
    format_set_bold(fmtKopf);
    format_set_num_format(fmtBetrag, "#,##0.00");
    format_set_bold(fmtSumme);
    format_set_bold(fmtSummeBetrag);
    format_set_num_format(fmtSummeBetrag, "#,##0.00");

    Fehler f;
    for (lxw_col_t c = 0; c < SP_ANZ; ++c)
        f(worksheet_write_string(ws, 0, c, Cp850ToUtf8(apszKopf[c]).c_str(), fmtKopf));
    lxw_row_t r = 1;
    tUebSumme tGesamt = {};
    for (int t = 0; t < UEB_TLN; ++t) {
        const tUebSumme &s = aSumme[t];
        // The catch-all slot gets a row only when it holds calls; every extension slot always gets
        // one, even at zero.
        if (t == UEB_TLN_SONSTIGE && s.ulGespraeche == 0)
            continue;
        std::string sName = UebTlnName(t);
        if (t == UEB_TLN_SONSTIGE) {
            f(worksheet_write_string(ws, r, SP_TLN, Cp850ToUtf8(sName).c_str(), nullptr));
        } else {
            // Extension rows show the number, slot index plus `TLN_ERSTE`, and the name past its
            // first three characters, leaving the name cell blank when there are none.
            f(worksheet_write_number(ws, r, SP_TLN, t + TLN_ERSTE, nullptr));
            std::string sBez = sName.size() > 3 ? sName.substr(3) : "";
            if (!sBez.empty())
                f(worksheet_write_string(ws, r, SP_NAME, Cp850ToUtf8(sBez).c_str(), nullptr));
        }
        f(worksheet_write_number(ws, r, SP_GESPRAECHE, s.ulGespraeche, nullptr));
        f(worksheet_write_number(ws, r, SP_EINHEITEN, s.ulEinheiten, nullptr));
        // Hundredths are rounded before dividing, so the cell holds a two-decimal value.
        f(worksheet_write_number(ws, r, SP_BETRAG, std::round(s.dHundertstel) / 100.0, fmtBetrag));
        tGesamt.ulGespraeche += s.ulGespraeche;
        tGesamt.ulEinheiten += s.ulEinheiten;
        tGesamt.dHundertstel += s.dHundertstel;
        ++r;
    }
    // `rLetzte` is the zero-based last data row; `rLetzte + 1` is its one-based spreadsheet row,
    // which the SUM formulas end on.
    const lxw_row_t rLetzte = r - 1;
    f(worksheet_write_string(ws, r, SP_TLN, "Summe", fmtSumme));
    char szFormel[64];
    const char *const apszSpalte[] = {"C", "D", "E"};
    const double adWert[] = {static_cast<double>(tGesamt.ulGespraeche),
                             static_cast<double>(tGesamt.ulEinheiten),
                             std::round(tGesamt.dHundertstel) / 100.0};
    // Columns C, D and E are the call, unit and amount columns, with the computed totals stored as
    // cached values.
    for (int i = 0; i < 3; ++i) {
        std::snprintf(szFormel, sizeof szFormel, "=SUM(%s2:%s%u)", apszSpalte[i], apszSpalte[i],
                      static_cast<unsigned>(rLetzte + 1));
        f(worksheet_write_formula_num(ws, r, static_cast<lxw_col_t>(SP_GESPRAECHE + i), szFormel,
                                      i == 2 ? fmtSummeBetrag : fmtSumme, adWert[i]));
    }
    f(worksheet_set_column(ws, SP_TLN, SP_TLN, 12, nullptr));
    f(worksheet_set_column(ws, SP_NAME, SP_NAME, 24, nullptr));
    f(worksheet_set_column(ws, SP_GESPRAECHE, SP_BETRAG, 12, nullptr));

    // The chart of the amounts, beside the table.
    lxw_chart *pChart = workbook_add_chart(wb, LXW_CHART_COLUMN);
    // A missing chart reports an earlier write error if one occurred, otherwise a memory failure.
    if (pChart == nullptr)
        return f.err != LXW_NO_ERROR ? f.err : LXW_ERROR_MEMORY_MALLOC_FAILED;
    lxw_chart_series *pReihe = chart_add_series(pChart, nullptr, nullptr);
    if (pReihe == nullptr)
        return LXW_ERROR_MEMORY_MALLOC_FAILED;
    // Categories and values both span rows 1 to `rLetzte` of this sheet, so the sum row is left
    // out of the chart.
    chart_series_set_categories(pReihe, sBlatt.c_str(), 1, SP_TLN, rLetzte, SP_TLN);
    chart_series_set_values(pReihe, sBlatt.c_str(), 1, SP_BETRAG, rLetzte, SP_BETRAG);
    chart_series_set_name(pReihe, "Betrag");
    lxw_chart_fill tFuellung = {};
    tFuellung.color = 0x0072B2; // Okabe-Ito blue
    chart_series_set_fill(pReihe, &tFuellung);
    chart_title_set_name(pChart, Cp850ToUtf8("Gebühren je Nebenstelle").c_str());
    chart_axis_set_name(pChart->x_axis, "Nebenstelle");
    chart_axis_set_name(pChart->y_axis, "Betrag (DM)");
    chart_axis_set_num_format(pChart->y_axis, "#,##0.00");
    chart_legend_set_position(pChart, LXW_CHART_LEGEND_NONE);
    // The chart is anchored in row 1, two columns to the right of the amount column.
    f(worksheet_insert_chart(ws, 1, SP_BETRAG + 2, pChart));
    return f.err;
}
