// The workbook of the itemized call record, written by libxlsxwriter. The
// library writes a file of its own; it goes to a private temporary file and
// comes back as bytes, so a save replaces its target atomically as the text
// and the CSV do.
#include "evnxlsx.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <xlsxwriter.h>

#include "evnexport.h"
#include "evnxlsxuebersicht.h"
#include "plcodepage.h"

namespace
{

// Column indices of the sheet in the order `apszKopf` names them; `SP_ANZ` is the column count and
// sizes every per-column array.
enum { SP_TLN, SP_TLNNAME, SP_DATUM, SP_ZEIT, SP_ZIEL, SP_NAME, SP_EINHEITEN, SP_BETRAG, SP_ANZ };
const char *const apszKopf[SP_ANZ] = {
    "Nebenstelle", "Name der Nebenstelle", "Datum", "Uhrzeit", "Telefonnummer", "Name", "Einheiten",
    "Betrag"};

// Whether the `cch` characters of `s` from `ulAb` on are all ASCII digits. It is false when the
// span runs past the end and true for an empty span, so callers test emptiness themselves.
bool Ziffern(const std::string &s, size_t ulAb, size_t cch)
{
    if (ulAb + cch > s.size())
        return false;
    for (size_t i = ulAb; i < ulAb + cch; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// Characters of a UTF-8 text, for the column's width.
size_t Zeichen(const std::string &s)
{
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so multi-byte characters
    // count once: "Übersicht" is 10 bytes but 9 characters.
    return static_cast<size_t>(
        std::count_if(s.begin(), s.end(), [](char ch) { return (ch & 0xC0) != 0x80; }));
}

// The bytes of a file, read whole; false on a read error.
bool Lesen(int fd, std::string *ps)
{
    // Reads in 64 KiB chunks until end of file, appending each chunk; a read interrupted by a
    // signal is retried, not treated as failure.
    char ach[65536];
    for (;;) {
        ssize_t cb = read(fd, ach, sizeof ach);
        if (cb < 0 && errno == EINTR)
            continue;
        if (cb < 0)
            return false;
        if (cb == 0)
            return true;
        ps->append(ach, static_cast<size_t>(cb));
    }
}

// The sheet's cells; width[] gathers each column's widest text.
struct Blatt {
    // `aulBreite` starts at zero because the caller value-initializes the whole struct.
    lxw_worksheet *ws;
    lxw_format *fmtKopf, *fmtDatum, *fmtZeit, *fmtText, *fmtBetrag, *fmtSumme, *fmtSummeBetrag;
    size_t aulBreite[SP_ANZ];

    void Text(lxw_row_t r, lxw_col_t c, const std::string &sCp850, lxw_format *fmt)
    {
        // Width is measured on the UTF-8 text, so it is taken even for an empty field, which then
        // leaves the cell blank instead of writing an empty string.
        std::string s = Cp850ToUtf8(sCp850);
        aulBreite[c] = std::max(aulBreite[c], Zeichen(s));
        if (!s.empty())
            worksheet_write_string(ws, r, c, s.c_str(), fmt);
    }
    // `cchGezeigt` is the length the caller expects the number to show as, since the number's own
    // digits may differ from its display (a date or a time).
    void Zahl(lxw_row_t r, lxw_col_t c, double d, size_t cchGezeigt, lxw_format *fmt)
    {
        aulBreite[c] = std::max(aulBreite[c], cchGezeigt);
        worksheet_write_number(ws, r, c, d, fmt);
    }
};

} // namespace

void EVNAnrufeSammeln(PVOID pvAnrufe, const tDatentyp *ptDaten, PCSZ pszName)
{
    static_cast<tEVNAnrufe *>(pvAnrufe)->push_back({*ptDaten, pszName != nullptr ? pszName : ""});
}

std::string EVNCsvTabelle(const tEVNAnrufe &aAnrufe)
{
    std::string s;
    EVNCsvKopf(&s);
    for (const tEVNAnruf &a : aAnrufe)
        EVNCsvAnruf(&s, &a.tDaten, a.sName.c_str());
    return s;
}

int EVNXlsxMappe(const tEVNAnrufe &aAnrufe, std::string *psMappe)
{
    // The temporary file sits in `$TMPDIR`, or `/tmp` when that is unset or empty; `mkstemp`
    // replaces the `XXXXXX` in `sName` in place, which is the name the library is given below.
    const char *pszTmp = std::getenv("TMPDIR");
    std::string sName = std::string(pszTmp != nullptr && *pszTmp != '\0' ? pszTmp : "/tmp") + "/zt48-XXXXXX";
    int fd = mkstemp(sName.data());
    if (fd < 0)
        return errno;

    lxw_workbook *wb = workbook_new(sName.c_str());
    // The descriptor from `mkstemp` is kept open so the finished file can be read back through it
    // after the library has written it by name.
    if (wb == nullptr) {
        close(fd);
        unlink(sName.c_str());
        return EIO;
    }
    Blatt b = {};
    b.ws = workbook_add_worksheet(wb, "Einzelverbindungsnachweis");
    b.fmtKopf = workbook_add_format(wb);
    format_set_bold(b.fmtKopf);
    b.fmtDatum = workbook_add_format(wb);
    format_set_num_format(b.fmtDatum, "dd.mm.yyyy");
    b.fmtZeit = workbook_add_format(wb);
    format_set_num_format(b.fmtZeit, "hh:mm");
    b.fmtText = workbook_add_format(wb);
    format_set_num_format(b.fmtText, "@");
    b.fmtBetrag = workbook_add_format(wb);
    format_set_num_format(b.fmtBetrag, "0.00");
    b.fmtSumme = workbook_add_format(wb);
    format_set_bold(b.fmtSumme);
    b.fmtSummeBetrag = workbook_add_format(wb);
    format_set_bold(b.fmtSummeBetrag);
    format_set_num_format(b.fmtSummeBetrag, "0.00");

    // Header row 0, bold, widening each column to at least its heading.
    for (lxw_col_t c = 0; c < SP_ANZ; ++c)
        b.Text(0, c, apszKopf[c], b.fmtKopf);

    lxw_row_t r = 1;
    unsigned long long ullEinheiten = 0;
    long long llHundertstel = 0;
    for (const tEVNAnruf &a : aAnrufe) {
        tEVNFelder f = EVNAnrufFelder(&a.tDaten);
        // An extension of 1 to 5 digits becomes a number cell; anything else stays text as given.
        if (Ziffern(f.sNebenstelle, 0, f.sNebenstelle.size()) && !f.sNebenstelle.empty() &&
            f.sNebenstelle.size() < 6)
            b.Zahl(r, SP_TLN, std::atoi(f.sNebenstelle.c_str()), f.sNebenstelle.size(), nullptr);
        else
            b.Text(r, SP_TLN, f.sNebenstelle, nullptr);
        b.Text(r, SP_TLNNAME, f.sNebenstelleName, nullptr);

        const std::string &d = f.sDatum;
        // Only a well-formed TT.MM.JJJJ becomes a date cell, e.g. "05.03.1996" gives year 1996,
        // month 3, day 5 at midnight; its display width is the 10 characters of `dd.mm.yyyy`.
        if (d.size() == 10 && d[2] == '.' && d[5] == '.' && Ziffern(d, 0, 2) && Ziffern(d, 3, 2) &&
            Ziffern(d, 6, 4)) {
            lxw_datetime t = {std::atoi(d.substr(6).c_str()),
                              std::atoi(d.substr(3, 2).c_str()),
                              std::atoi(d.substr(0, 2).c_str()),
                              0,
                              0,
                              0};
            b.aulBreite[SP_DATUM] = std::max<size_t>(b.aulBreite[SP_DATUM], 10);
            worksheet_write_datetime(b.ws, r, SP_DATUM, &t, b.fmtDatum);
        } else {
            b.Text(r, SP_DATUM, d, nullptr);
        }

        const std::string &z = f.sUhrzeit;
        // A valid HH:MM becomes a fraction of a day, as spreadsheets store times: "09:30" gives
        // (9·60+30)/1440 = 0.3958…
        if (z.size() == 5 && z[2] == ':' && Ziffern(z, 0, 2) && Ziffern(z, 3, 2) &&
            std::atoi(z.c_str()) < 24 && std::atoi(z.c_str() + 3) < 60)
            b.Zahl(r, SP_ZEIT, (std::atoi(z.c_str()) * 60 + std::atoi(z.c_str() + 3)) / 1440.0, 5, b.fmtZeit);
        else
            b.Text(r, SP_ZEIT, z, nullptr);

        // Written with the text format "@" so a number such as 0891… keeps its leading zero.
        b.Text(r, SP_ZIEL, f.sZiel, b.fmtText);
        b.Text(r, SP_NAME, a.sName, nullptr);

        // Non-numeric units parse as 0 and still count toward the sum, so the cell and the total
        // agree.
        unsigned long ulEinheiten = std::strtoul(f.sEinheiten.c_str(), nullptr, 10);
        ullEinheiten += ulEinheiten;
        b.Zahl(r, SP_EINHEITEN, static_cast<double>(ulEinheiten), f.sEinheiten.size(), nullptr);

        // The amount's text has a comma and two decimals: exact in hundredths.
        std::string sBetrag = f.sBetrag;
        size_t ulKomma = sBetrag.find(',');
        // Only a text ending in a comma and exactly two digits is parsed: "-12,34" takes "12"·100
        // + 34 = 1234, then negates to −1234 hundredths. Summing integer hundredths keeps the
        // total free of floating-point drift.
        if (ulKomma != std::string::npos && ulKomma + 3 == sBetrag.size()) {
            bool blMinus = !sBetrag.empty() && sBetrag[0] == '-';
            long long ll =
                std::atoll(sBetrag.substr(blMinus ? 1 : 0, ulKomma - (blMinus ? 1 : 0)).c_str()) * 100 +
                std::atoll(sBetrag.substr(ulKomma + 1).c_str());
            if (blMinus)
                ll = -ll;
            llHundertstel += ll;
            b.Zahl(r, SP_BETRAG, static_cast<double>(ll) / 100.0, sBetrag.size(), b.fmtBetrag);
        } else {
            b.Text(r, SP_BETRAG, sBetrag, nullptr);
        }
        ++r;
    }

    // The sums as formulas, with their values for readers that do not
    // calculate; the filter and the frozen header end above them.
    lxw_row_t rSumme = r;
    // `rSumme` is the zero-based row after the last call; as a one-based spreadsheet row it is the
    // last data row. With 3 calls, `rSumme` is 4 and the formula is `SUM(G2:G4)`.
    b.Text(rSumme, SP_TLN, "Summe", b.fmtSumme);
    char szFormel[64];
    std::snprintf(szFormel, sizeof szFormel, "=SUM(G2:G%u)", static_cast<unsigned>(rSumme));
    // The stored value is the integer total computed above, shown by readers that do not
    // recalculate.
    worksheet_write_formula_num(b.ws, rSumme, SP_EINHEITEN, szFormel, b.fmtSumme,
                                static_cast<double>(ullEinheiten));
    std::snprintf(szFormel, sizeof szFormel, "=SUM(H2:H%u)", static_cast<unsigned>(rSumme));
    worksheet_write_formula_num(b.ws, rSumme, SP_BETRAG, szFormel, b.fmtSummeBetrag,
                                static_cast<double>(llHundertstel) / 100.0);
    // The sum row's widths: the unit total's digits, and the amount's whole digits plus four for
    // the comma, two decimals and one more.
    b.aulBreite[SP_EINHEITEN] = std::max(b.aulBreite[SP_EINHEITEN], std::to_string(ullEinheiten).size());
    b.aulBreite[SP_BETRAG] = std::max(b.aulBreite[SP_BETRAG], std::to_string(llHundertstel / 100).size() + 4);

    // Freezes row 0 and filters from the header to the last call row, so the sum row lies outside
    // the filter's range.
    worksheet_freeze_panes(b.ws, 1, 0);
    worksheet_autofilter(b.ws, 0, 0, rSumme > 1 ? rSumme - 1 : 1, SP_ANZ - 1);
    // Three characters of padding beyond the widest text of each column.
    for (lxw_col_t c = 0; c < SP_ANZ; ++c)
        worksheet_set_column(b.ws, c, c, static_cast<double>(b.aulBreite[c]) + 3, nullptr);

    // When the overview sheet fails, the workbook is still closed to release it, but the result is
    // forced to an error so no partial workbook is read back.
    lxw_error err = EVNXlsxUebersicht(wb, aAnrufe) != LXW_NO_ERROR
                        ? (workbook_close(wb), LXW_ERROR_CREATING_XLSX_FILE)
                        : workbook_close(wb);
    // Only after a successful close is the file read back, from offset 0, since nothing moved the
    // descriptor. The temporary file is closed and removed on every path past this point.
    int iRc = 0;
    if (err != LXW_NO_ERROR)
        iRc = EIO;
    else if (!Lesen(fd, psMappe))
        iRc = errno != 0 ? errno : EIO;
    close(fd);
    unlink(sName.c_str());
    return iRc;
}
