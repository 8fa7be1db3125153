// The workbook of the itemized call record, written by libxlsxwriter in its
// constant-memory mode, every result checked. The library writes a file of
// its own; it goes to a private temporary file and comes back as bytes, so a
// save replaces its target atomically as the text and the CSV do. A record
// longer than a sheet continues on further sheets.
#include "evnxlsx.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <xlsxwriter.h>

#include "evnexport.h"
#include "evnxlsxuebersicht.h"
#include "plcodepage.h"

namespace
{

enum { SP_TLN, SP_TLNNAME, SP_DATUM, SP_ZEIT, SP_ZIEL, SP_NAME, SP_EINHEITEN, SP_BETRAG, SP_ANZ };
const char *const apszKopf[SP_ANZ] = {
    "Nebenstelle", "Name der Nebenstelle", "Datum", "Uhrzeit", "Telefonnummer", "Name", "Einheiten",
    "Betrag"};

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
    return static_cast<size_t>(
        std::count_if(s.begin(), s.end(), [](char ch) { return (ch & 0xC0) != 0x80; }));
}

// The bytes of a file, read whole; false on a read error.
bool Lesen(int fd, std::string *ps)
{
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

// The first of a libxlsxwriter failure is kept, so that a workbook with a
// cell missing is never handed out.
struct Fehler {
    lxw_error err = LXW_NO_ERROR;
    void operator()(lxw_error e)
    {
        if (err == LXW_NO_ERROR && e != LXW_NO_ERROR)
            err = e;
    }
    template <class T> T *operator()(T *p)
    {
        if (p == nullptr && err == LXW_NO_ERROR)
            err = LXW_ERROR_MEMORY_MALLOC_FAILED;
        return p;
    }
};

// The formats every sheet shares.
struct Formate {
    lxw_format *kopf, *datum, *zeit, *text, *betrag, *summe, *summeBetrag;
};

// Rows a sheet holds: the format's limit; tests make it small.
lxw_row_t ulBlattZeilen = LXW_ROW_MAX;

// Sums in units and in hundredths, exact.
struct Summen {
    unsigned long long ullEinheiten = 0;
    long long llHundertstel = 0;
};

// One sheet of the record: its cells, each column's widest text, and its sums.
struct Blatt {
    lxw_worksheet *ws = nullptr;
    std::string sName;
    const Formate *pf = nullptr;
    Fehler *pFehler = nullptr;
    size_t aulBreite[SP_ANZ] = {};
    lxw_row_t r = 0; // the next row
    Summen summen;

    void Text(lxw_col_t c, const std::string &sCp850, lxw_format *fmt)
    {
        std::string s = Cp850ToUtf8(sCp850);
        aulBreite[c] = std::max(aulBreite[c], Zeichen(s));
        if (!s.empty())
            (*pFehler)(worksheet_write_string(ws, r, c, s.c_str(), fmt));
    }
    void Zahl(lxw_col_t c, double d, size_t cchGezeigt, lxw_format *fmt)
    {
        aulBreite[c] = std::max(aulBreite[c], cchGezeigt);
        (*pFehler)(worksheet_write_number(ws, r, c, d, fmt));
    }
};

// The workbook's formats.
Formate FormateAnlegen(lxw_workbook *wb, Fehler &fehler)
{
    Formate f;
    lxw_format **aFormate[] = {&f.kopf, &f.datum, &f.zeit, &f.text, &f.betrag, &f.summe, &f.summeBetrag};
    for (lxw_format **pp : aFormate)
        *pp = fehler(workbook_add_format(wb));
    if (fehler.err != LXW_NO_ERROR)
        return f;
    format_set_bold(f.kopf);
    format_set_num_format(f.datum, "dd.mm.yyyy");
    format_set_num_format(f.zeit, "hh:mm");
    format_set_num_format(f.text, "@");
    format_set_num_format(f.betrag, "0.00");
    format_set_bold(f.summe);
    format_set_bold(f.summeBetrag);
    format_set_num_format(f.summeBetrag, "0.00");
    return f;
}

// A new sheet for cAnrufe calls with the header row, frozen, its filter
// ending above the sum row (set first: the constant-memory mode takes
// nothing about rows already written), printed as one would expect:
// landscape, as wide as one page, the header on every page, the file's name
// and the page in the footer. iNr counts from 1; the first keeps the plain
// name.
bool BlattBeginnen(lxw_workbook *wb, const Formate &f, Fehler &fehler, int iNr, size_t cAnrufe, Blatt *pb)
{
    *pb = Blatt();
    pb->pf = &f;
    pb->pFehler = &fehler;
    pb->sName = "Einzelverbindungsnachweis";
    if (iNr > 1)
        pb->sName += " " + std::to_string(iNr);
    pb->ws = fehler(workbook_add_worksheet(wb, pb->sName.c_str()));
    if (pb->ws == nullptr)
        return false;
    worksheet_set_landscape(pb->ws);
    worksheet_set_paper(pb->ws, 9); // A4
    worksheet_fit_to_pages(pb->ws, 1, 0);
    fehler(worksheet_repeat_rows(pb->ws, 0, 0));
    fehler(worksheet_set_footer(pb->ws, "&L&F&RSeite &P von &N"));
    worksheet_freeze_panes(pb->ws, 1, 0);
    fehler(worksheet_autofilter(pb->ws, 0, 0, static_cast<lxw_row_t>(cAnrufe > 0 ? cAnrufe : 1), SP_ANZ - 1));
    for (lxw_col_t c = 0; c < SP_ANZ; ++c)
        pb->Text(c, apszKopf[c], f.kopf);
    pb->r = 1;
    return fehler.err == LXW_NO_ERROR;
}

// Date and time of a call as typed cells where they are well formed.
void DatumUndZeit(Blatt *pb, const tEVNFelder &f)
{
    const std::string &d = f.sDatum;
    if (d.size() == 10 && d[2] == '.' && d[5] == '.' && Ziffern(d, 0, 2) && Ziffern(d, 3, 2) &&
        Ziffern(d, 6, 4)) {
        lxw_datetime t = {std::atoi(d.substr(6).c_str()),
                          std::atoi(d.substr(3, 2).c_str()),
                          std::atoi(d.substr(0, 2).c_str()),
                          0,
                          0,
                          0};
        pb->aulBreite[SP_DATUM] = std::max<size_t>(pb->aulBreite[SP_DATUM], 10);
        (*pb->pFehler)(worksheet_write_datetime(pb->ws, pb->r, SP_DATUM, &t, pb->pf->datum));
    } else {
        pb->Text(SP_DATUM, d, nullptr);
    }
    const std::string &z = f.sUhrzeit;
    if (z.size() == 5 && z[2] == ':' && Ziffern(z, 0, 2) && Ziffern(z, 3, 2) && std::atoi(z.c_str()) < 24 &&
        std::atoi(z.c_str() + 3) < 60)
        pb->Zahl(SP_ZEIT, (std::atoi(z.c_str()) * 60 + std::atoi(z.c_str() + 3)) / 1440.0, 5, pb->pf->zeit);
    else
        pb->Text(SP_ZEIT, z, nullptr);
}

// One call's row; its units and amount go into the sheet's sums.
void AnrufZeile(Blatt *pb, const tEVNAnruf &a)
{
    tEVNFelder f = EVNAnrufFelder(&a.tDaten);
    if (Ziffern(f.sNebenstelle, 0, f.sNebenstelle.size()) && !f.sNebenstelle.empty() &&
        f.sNebenstelle.size() < 6)
        pb->Zahl(SP_TLN, std::atoi(f.sNebenstelle.c_str()), f.sNebenstelle.size(), nullptr);
    else
        pb->Text(SP_TLN, f.sNebenstelle, nullptr);
    pb->Text(SP_TLNNAME, f.sNebenstelleName, nullptr);
    DatumUndZeit(pb, f);
    pb->Text(SP_ZIEL, f.sZiel, pb->pf->text);
    pb->Text(SP_NAME, a.sName, nullptr);

    unsigned long ulEinheiten = std::strtoul(f.sEinheiten.c_str(), nullptr, 10);
    pb->summen.ullEinheiten += ulEinheiten;
    pb->Zahl(SP_EINHEITEN, static_cast<double>(ulEinheiten), f.sEinheiten.size(), nullptr);

    // The amount's text has a comma and two decimals: exact in hundredths.
    const std::string &sBetrag = f.sBetrag;
    size_t ulKomma = sBetrag.find(',');
    if (ulKomma != std::string::npos && ulKomma + 3 == sBetrag.size()) {
        bool blMinus = !sBetrag.empty() && sBetrag[0] == '-';
        long long ll =
            std::atoll(sBetrag.substr(blMinus ? 1 : 0, ulKomma - (blMinus ? 1 : 0)).c_str()) * 100 +
            std::atoll(sBetrag.substr(ulKomma + 1).c_str());
        if (blMinus)
            ll = -ll;
        pb->summen.llHundertstel += ll;
        pb->Zahl(SP_BETRAG, static_cast<double>(ll) / 100.0, sBetrag.size(), pb->pf->betrag);
    } else {
        pb->Text(SP_BETRAG, sBetrag, nullptr);
    }
    ++pb->r;
}

// A row of sums: units and amount as formulas with their values, for
// readers that do not calculate.
void SummenZeile(Blatt *pb, const char *pszText, const std::string &sEinheiten, const std::string &sBetrag,
                 const Summen &s)
{
    pb->Text(SP_TLN, pszText, pb->pf->summe);
    (*pb->pFehler)(worksheet_write_formula_num(pb->ws, pb->r, SP_EINHEITEN, sEinheiten.c_str(), pb->pf->summe,
                                               static_cast<double>(s.ullEinheiten)));
    (*pb->pFehler)(worksheet_write_formula_num(pb->ws, pb->r, SP_BETRAG, sBetrag.c_str(), pb->pf->summeBetrag,
                                               static_cast<double>(s.llHundertstel) / 100.0));
    pb->aulBreite[SP_EINHEITEN] =
        std::max(pb->aulBreite[SP_EINHEITEN], std::to_string(s.ullEinheiten).size());
    pb->aulBreite[SP_BETRAG] =
        std::max(pb->aulBreite[SP_BETRAG], std::to_string(s.llHundertstel / 100).size() + 4);
    ++pb->r;
}

// The sheet's sum row adds only the rows the filter shows (SUBTOTAL).
void BlattSumme(Blatt *pb)
{
    const std::string sBis = std::to_string(static_cast<unsigned long>(pb->r));
    SummenZeile(pb, "Summe", "=SUBTOTAL(9,G2:G" + sBis + ")", "=SUBTOTAL(9,H2:H" + sBis + ")", pb->summen);
}

// Below the last sheet's sum, when the record took several sheets: the sum
// of every sheet's sum row.
void GesamtSumme(Blatt *pb, const std::vector<std::pair<std::string, lxw_row_t>> &aSummen, const Summen &s)
{
    std::string sEinheiten = "=SUM(", sBetrag = "=SUM(";
    for (size_t i = 0; i < aSummen.size(); ++i) {
        std::string sZelle = "'" + aSummen[i].first + "'!";
        std::string sZeile = std::to_string(static_cast<unsigned long>(aSummen[i].second) + 1);
        sEinheiten += (i > 0 ? "," : "") + sZelle + "G" + sZeile;
        sBetrag += (i > 0 ? "," : "") + sZelle + "H" + sZeile;
    }
    SummenZeile(pb, "Summe aller Blätter", sEinheiten + ")", sBetrag + ")", s);
}

void BreitenSetzen(Blatt *pb)
{
    for (lxw_col_t c = 0; c < SP_ANZ; ++c)
        (*pb->pFehler)(
            worksheet_set_column(pb->ws, c, c, static_cast<double>(pb->aulBreite[c]) + 3, nullptr));
}

// The calls on as many sheets as they need: each sheet holds the header,
// its calls and its sum row, and the last the sum of all sheets below.
void Einzelverbindungen(lxw_workbook *wb, const Formate &f, Fehler &fehler, const tEVNAnrufe &aAnrufe)
{
    const size_t cJeBlatt = ulBlattZeilen - 3;
    std::vector<std::pair<std::string, lxw_row_t>> aSummen;
    Summen alle;
    size_t i = 0;
    Blatt b;
    for (int iNr = 1; fehler.err == LXW_NO_ERROR; ++iNr) {
        const size_t iEnde = std::min(aAnrufe.size(), i + cJeBlatt);
        if (!BlattBeginnen(wb, f, fehler, iNr, iEnde - i, &b))
            return;
        for (; i < iEnde; ++i)
            AnrufZeile(&b, aAnrufe[i]);
        aSummen.emplace_back(b.sName, b.r);
        alle.ullEinheiten += b.summen.ullEinheiten;
        alle.llHundertstel += b.summen.llHundertstel;
        BlattSumme(&b);
        if (i >= aAnrufe.size())
            break;
        BreitenSetzen(&b);
    }
    if (aSummen.size() > 1)
        GesamtSumme(&b, aSummen, alle);
    BreitenSetzen(&b);
}

// Sheets that follow the record are added here, with the workbook and the
// record's calls: the overview of its figures.
void WeitereBlaetter(lxw_workbook *wb, Fehler &fehler, const tEVNAnrufe &aAnrufe)
{
    fehler(EVNXlsxUebersicht(wb, aAnrufe));
}

int Errno(lxw_error err)
{
    return err == LXW_ERROR_MEMORY_MALLOC_FAILED ? ENOMEM : EIO;
}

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
    const char *pszTmp = std::getenv("TMPDIR");
    std::string sTmpDir = pszTmp != nullptr && *pszTmp != '\0' ? pszTmp : "/tmp";
    std::string sName = sTmpDir + "/zt48-XXXXXX";
    int fd = mkstemp(sName.data());
    if (fd < 0)
        return errno;

    // Row by row to the disk: the library's memory stays the same whatever
    // the number of calls.
    lxw_workbook_options opt = {};
    opt.constant_memory = LXW_TRUE;
    opt.tmpdir = sTmpDir.data();
    lxw_workbook *wb = workbook_new_opt(sName.c_str(), &opt);
    if (wb == nullptr) {
        close(fd);
        unlink(sName.c_str());
        return EIO;
    }
    Fehler fehler;
    Formate f = FormateAnlegen(wb, fehler);
    if (fehler.err == LXW_NO_ERROR)
        Einzelverbindungen(wb, f, fehler, aAnrufe);
    if (fehler.err == LXW_NO_ERROR)
        WeitereBlaetter(wb, fehler, aAnrufe);
    // Closed in every case, so that nothing of the library stays behind.
    fehler(workbook_close(wb));
    int iRc = 0;
    if (fehler.err != LXW_NO_ERROR)
        iRc = Errno(fehler.err);
    else if (!Lesen(fd, psMappe))
        iRc = errno != 0 ? errno : EIO;
    if (iRc != 0)
        psMappe->clear();
    close(fd);
    unlink(sName.c_str());
    return iRc;
}

void EVNXlsxBlattZeilen(unsigned long ulZeilen)
{
    ulBlattZeilen = ulZeilen >= 4 && ulZeilen <= LXW_ROW_MAX ? static_cast<lxw_row_t>(ulZeilen) : LXW_ROW_MAX;
}
