// Building an itemized call record of 499 calls with names shown, every
// destination looked up in a phone book of 10,000 records (no speed-dial
// names, the book last changed an hour ago), beside one `grep -F -f` pass
// that finds the same 499 numbers in the same file and beside a shell loop
// of 499 `grep` runs, in one run, each process less its start-up measured
// beside it (the same command over an empty book). Measured as the report
// text alone (extraction and rows), the first time after the book changed
// and again, and as "Erstellen" of dialog 405 on Qt's offscreen platform,
// which also puts every row into the dialog's field.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "benchlauf.h"

#include "evnbericht.h"
#include "evndaten.h"
#include "liste.h"
#include "zt48.h"
#include "zt48file.h"

namespace
{
const int ANZ_EINTRAEGE = 10000; // records of the phone book
const int ANZ_ANRUFE = 499;      // the calls of one record
int iLaeufe = 11;                // each figure is the best of these

// The number of phone-book record k: ten digits, none the prefix of another.
std::string Nummer(int k)
{
    char sz[16];
    std::snprintf(sz, sizeof sz, "0%d", 301000000 + k);
    return sz;
}

// The record that call i dials: spread over the whole book.
int Eintrag(int i)
{
    return (i * 20 + 10) % ANZ_EINTRAEGE;
}

// The phone book, the call log of extension 11 as the evaluation writes it,
// and the numbers for grep, one a line. False when they cannot be written.
bool DateienErzeugen()
{
    FILE *pfLeer = std::fopen("leer.pbk", "wb");
    if (pfLeer == nullptr || std::fclose(pfLeer) != 0)
        return false;
    FILE *pfPbk = std::fopen("default.pbk", "wb");
    FILE *pfLog = std::fopen("Tln11.log", "wb");
    FILE *pfNr = std::fopen("nummern.txt", "wb");
    bool blGut = pfPbk && pfLog && pfNr;
    for (int k = 0; blGut && k < ANZ_EINTRAEGE; ++k)
        blGut = std::fprintf(pfPbk, "Name%05d,Vorname,%s,,Firma,\r\n", k, Nummer(k).c_str()) > 0;
    for (int i = 0; blGut && i < ANZ_ANRUFE; ++i) {
        std::string sNr = Nummer(Eintrag(i));
        int iTag = 1 + i % 28;
        blGut = std::fprintf(pfLog, "%-10s%-9s%02d.03.96  %-15s%13s\r\n", "Gespraech", "Tln 11", iTag,
                             "14:07", sNr.c_str()) > 0 &&
                std::fprintf(pfLog, "%-10s%-19s%5d%10s%7d,%02d DM\r\n", "", "Einheiten", 1 + i % 50, "",
                             i / 100, i % 100) > 0 &&
                std::fprintf(pfNr, "%s\n", sNr.c_str()) > 0;
    }
    for (FILE *pf : {pfPbk, pfLog, pfNr})
        if (pf && std::fclose(pf) != 0)
            blGut = false;
    return blGut;
}

// Gives the book other times, as an edit an hour ago would: the library
// reads it anew at the next look-up.
void BuchGeaendert()
{
    static int i = 0;
    ++i;
    const struct timespec t[2] = {{time(nullptr) - 3600 - i, 0}, {time(nullptr) - 3600 - i, 0}};
    if (utimensat(AT_FDCWD, "default.pbk", t, 0) != 0)
        BenchAbbruch("cannot set the times of default.pbk");
}

// A grep comparison: its wall time and that of its start-up (the same
// command over an empty book), both measured now, its output to grep.out;
// exits when it does not run.
struct tGrep {
    double d, dStart;
};
tGrep GrepLauf(const std::vector<std::string> &argv, const char *pszEingabe = "/dev/null")
{
    std::vector<std::string> leer = argv;
    leer.back() = "leer.pbk";
    tGrep g;
    g.dStart = BenchProzess(leer, "/dev/null", 1, pszEingabe);
    g.d = BenchProzess(argv, "grep.out", 1, pszEingabe);
    if (g.d < 0 || g.dStart < 0)
        BenchAbbruch("%s did not run", argv[0] == "sh" ? "the grep loop" : "grep -F -f");
    return g;
}

// The loop of 499 grep runs, one a number.
const std::vector<std::string> GREP_SCHLEIFE = {
    "sh", "-c", "while read n; do grep -m1 -F -e \"$n\" \"$0\"; done", "default.pbk"};
// One pass that finds every number.
const std::vector<std::string> GREP_EINMAL = {"grep", "-F", "-f", "nummern.txt", "default.pbk"};

// Lines of a file.
int Zeilen(const char *pszDatei)
{
    FILE *pf = std::fopen(pszDatei, "r");
    int n = 0;
    for (int ch; pf && (ch = std::fgetc(pf)) != EOF;)
        n += ch == '\n';
    if (pf)
        std::fclose(pf);
    return n;
}

// Size of a file in bytes, or -1.
long Groesse(const char *pszDatei)
{
    FILE *pf = std::fopen(pszDatei, "rb");
    long l = -1;
    if (pf && std::fseek(pf, 0, SEEK_END) == 0)
        l = std::ftell(pf);
    if (pf)
        std::fclose(pf);
    return l;
}

// How often a text occurs.
int Anzahl(const std::string &s, const char *pszMuster)
{
    int n = 0;
    for (size_t i = s.find(pszMuster); i != std::string::npos; i = s.find(pszMuster, i + 1))
        ++n;
    return n;
}

void Sammeln(PVOID pv, PCSZ pszZeile, ULONG cbZeile)
{
    static_cast<std::string *>(pv)->append(pszZeile, cbZeile);
}

// The report text of March 1996 for extension 11 with names: time in
// seconds, the text in *ps.
double Bericht(std::string *ps, BOOL blNamen = TRUE)
{
    tEVNAuftragtyp t = {};
    t.tStartDatum = DatumVon(1996, 3, 1);
    t.tEndDatum = DatumVon(1996, 3, 31);
    t.sTlnNr = 11;
    t.blKWShow = blNamen;
    char szBuffer[CB_EVNZEILE];
    ps->clear();
    double t0 = BenchJetzt();
    if (GetEVNDaten(11, t.tStartDatum, t.tEndDatum) != 0)
        return -1;
    EVNBericht(&t, szBuffer, sizeof szBuffer, Sammeln, ps);
    listkill();
    return BenchJetzt() - t0;
}

// "Erstellen" in dialog 405 for the same report: time in seconds, the
// field's text in *ps.
double Dialog(HWND hwndDlg, std::string *ps)
{
    double t0 = BenchJetzt();
    WinSendMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    double t = BenchJetzt() - t0;
    HWND hwndText = WinWindowFromID(hwndDlg, EVN_TEXT);
    ps->assign(static_cast<size_t>(WinQueryWindowTextLength(hwndText)) * 3 + 1, '\0');
    ps->resize(static_cast<size_t>(WinQueryWindowText(hwndText, static_cast<LONG>(ps->size()), ps->data())));
    return t;
}
} // namespace

int main(int argc, char **argv)
{
    const bool blKurz = BenchKurz(argc, argv);
    if (blKurz)
        iLaeufe = 1;
    if (!DateienErzeugen())
        BenchAbbruch("cannot write the phone book, the log or the numbers");
    BuchGeaendert();
    DatenVorbelegen();
    std::strcpy(tSetupDaten.szPbkFileName, "default.pbk");

    // The same work on every side: every number found once.
    std::string s;
    double dBericht = Bericht(&s);
    int iNamen = Anzahl(s, "Firma Name");
    if (dBericht < 0 || iNamen != ANZ_ANRUFE)
        BenchAbbruch("the report holds %d names, expected %d", iNamen, ANZ_ANRUFE);
    tGrep schleife = GrepLauf(GREP_SCHLEIFE, "nummern.txt");
    if (Zeilen("grep.out") != ANZ_ANRUFE)
        BenchAbbruch("the grep loop found %d lines, expected %d", Zeilen("grep.out"), ANZ_ANRUFE);
    // grep's work: its best time less its best start.
    tGrep grep = GrepLauf(GREP_EINMAL);
    if (Zeilen("grep.out") != ANZ_ANRUFE)
        BenchAbbruch("grep -F -f found %d lines, expected %d", Zeilen("grep.out"), ANZ_ANRUFE);

    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    HAB hab = WinInitialize(0);
    HMQ hmq = hab ? WinCreateMsgQueue(hab, 0) : 0;
    if (!hmq)
        BenchAbbruch("no window layer (Qt offscreen)");
    ZT48Resources();
    HWND hwndDlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, DlgEVN, NULLHANDLE, DLG_EVN, nullptr);
    if (!hwndDlg)
        BenchAbbruch("dialog 405 cannot be loaded");
    const LONG alWerte[][2] = {{EVN_STARTTAG, 1}, {EVN_STARTMONAT, 3}, {EVN_STARTJAHR, 1996},
                               {EVN_ENDTAG, 31},  {EVN_ENDMONAT, 3},   {EVN_ENDJAHR, 1996}};
    for (const auto &w : alWerte)
        WinSendDlgItemMsg(hwndDlg, static_cast<ULONG>(w[0]), SPBM_SETCURRENTVALUE, MPFROMLONG(w[1]), MPVOID);
    WinSendDlgItemMsg(hwndDlg, EVN_NEBENSTELLE, LM_SELECTITEM, MPFROMSHORT(1), MPFROMLONG(TRUE));
    WinSendDlgItemMsg(hwndDlg, EVN_NAMEN, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
    std::string sFeld;
    double dDialog = Dialog(hwndDlg, &sFeld);
    if (sFeld != s)
        BenchAbbruch("the dialog's field differs from the report text");

    // The runs interleaved, so the machine's noise meets every side alike.
    double dErster = 1e9, dWieder = 1e9, dOhne = 1e9;
    for (int i = 0; i < iLaeufe; ++i) {
        BuchGeaendert();
        dErster = std::min(dErster, Bericht(&s));
        dWieder = std::min(dWieder, Bericht(&s));
        std::string sOhne;
        dOhne = std::min(dOhne, Bericht(&sOhne, FALSE));
        dDialog = std::min(dDialog, Dialog(hwndDlg, &sFeld));
        tGrep g2 = GrepLauf(GREP_EINMAL);
        grep.d = std::min(grep.d, g2.d);
        grep.dStart = std::min(grep.dStart, g2.dStart);
        tGrep s2 = GrepLauf(GREP_SCHLEIFE, "nummern.txt");
        if (s2.d < schleife.d)
            schleife = s2;
    }
    WinDestroyWindow(hwndDlg);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    const double dGrep = grep.d - grep.dStart;

    bool blErster = dErster <= 2 * dGrep, blWieder = dWieder <= 2 * dGrep, blDialog = dDialog < schleife.d;
    std::printf("phone book: %d records, %ld bytes; %d calls, each with its name found; best of %d%s\n",
                ANZ_EINTRAEGE, Groesse("default.pbk"), ANZ_ANRUFE, iLaeufe,
                blKurz ? " (smoke run: figures prove nothing)" : "");
    std::printf("one grep -F -f pass over the book, less grep's start:   %7.2f ms (%.2f ms less %.2f ms)\n",
                dGrep * 1e3, grep.d * 1e3, grep.dStart * 1e3);
    std::printf("report text without names (extraction, rows):            %7.2f ms\n", dOhne * 1e3);
    std::printf("grep loop, 499 look-ups (sh + grep -m1 -F):              %7.2f ms, %.2f ms of it over an "
                "empty book (process starts)\n",
                schleife.d * 1e3, schleife.dStart * 1e3);
    std::printf("report text, book just changed (extraction, rows, look-ups): %.2f ms -> %.2f x one grep "
                "pass (goal: <= 2)%s\n",
                dErster * 1e3, dErster / dGrep, blErster ? "" : "  GOAL MISSED");
    std::printf("report text again, book kept:                               %.2f ms -> %.2f x one grep "
                "pass (goal: <= 2)%s\n",
                dWieder * 1e3, dWieder / dGrep, blWieder ? "" : "  GOAL MISSED");
    std::printf("dialog 405 \"Erstellen\" into its field, book kept:          %.2f ms -> %.2f x one grep "
                "pass, %.1f x faster than the grep loop (goal: > 1)%s\n",
                dDialog * 1e3, dDialog / dGrep, schleife.d / dDialog, blDialog ? "" : "  GOAL MISSED");
    for (const char *psz : {"default.pbk", "leer.pbk", "Tln11.log", "nummern.txt", "grep.out"})
        std::remove(psz);
    return blKurz || (blErster && blWieder && blDialog) ? 0 : 1;
}
