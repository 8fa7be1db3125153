// Building an itemized call record of 499 calls with names shown, every
// destination looked up in a phone book of 10,000 records (no speed-dial
// names), beside a shell loop of 499 `grep` runs that look the same numbers
// up in the same file, in one run. Measured twice: the report text alone
// (extraction and rows), and "Erstellen" of dialog 405 on Qt's offscreen
// platform, which also puts every row into the dialog's field.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "evnbericht.h"
#include "evndaten.h"
#include "liste.h"
#include "zt48.h"
#include "zt48file.h"

extern char **environ;

namespace
{
const int ANZ_EINTRAEGE = 10000; // records of the phone book
const int ANZ_ANRUFE = 499;      // the calls of one record
const int ANZ_LAEUFE = 5;        // each figure is the best of these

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

double Jetzt()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs the shell loop of grep runs, its output to grep.out; wall time in
// seconds, or -1.
double GrepSchleife()
{
    const char *argv[] = {"sh", "-c",
                          "while read n; do grep -m1 -F -e \"$n\" default.pbk; done < nummern.txt", nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "grep.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    double t0 = Jetzt();
    pid_t pid;
    int iRc = posix_spawnp(&pid, "sh", &fa, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (iRc != 0)
        return -1;
    int iStatus = 0;
    waitpid(pid, &iStatus, 0);
    double t = Jetzt() - t0;
    return WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0 ? t : -1;
}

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
double Bericht(std::string *ps)
{
    tEVNAuftragtyp t = {};
    t.tStartDatum = DatumVon(1996, 3, 1);
    t.tEndDatum = DatumVon(1996, 3, 31);
    t.sTlnNr = 11;
    t.blKWShow = TRUE;
    char szBuffer[CB_EVNZEILE];
    ps->clear();
    double t0 = Jetzt();
    if (GetEVNDaten(11, t.tStartDatum, t.tEndDatum) != 0)
        return -1;
    EVNBericht(&t, szBuffer, sizeof szBuffer, Sammeln, ps);
    listkill();
    return Jetzt() - t0;
}

// "Erstellen" in dialog 405 for the same report: time in seconds, the
// field's text in *ps.
double Dialog(HWND hwndDlg, std::string *ps)
{
    double t0 = Jetzt();
    WinSendMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    double t = Jetzt() - t0;
    HWND hwndText = WinWindowFromID(hwndDlg, EVN_TEXT);
    ps->assign(static_cast<size_t>(WinQueryWindowTextLength(hwndText)) * 3 + 1, '\0');
    ps->resize(static_cast<size_t>(WinQueryWindowText(hwndText, static_cast<LONG>(ps->size()), ps->data())));
    return t;
}
} // namespace

int main()
{
    if (!DateienErzeugen())
        return 2;
    DatenVorbelegen();
    std::strcpy(tSetupDaten.szPbkFileName, "default.pbk");

    // The same work on both sides: every number found once.
    std::string s;
    double dBericht = Bericht(&s), dGrep = GrepSchleife();
    int iNamen = Anzahl(s, "Firma Name"), iGrep = Zeilen("grep.out");
    if (dBericht < 0 || dGrep < 0 || iNamen != ANZ_ANRUFE || iGrep != ANZ_ANRUFE) {
        std::printf("report: %d names, grep: %d lines found; expected %d each\n", iNamen, iGrep, ANZ_ANRUFE);
        return 2;
    }

    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    HAB hab = WinInitialize(0);
    HMQ hmq = hab ? WinCreateMsgQueue(hab, 0) : 0;
    HWND hwndDlg = hmq ? WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, DlgEVN, NULLHANDLE, DLG_EVN, nullptr) : 0;
    if (!hwndDlg)
        return 2;
    const LONG alWerte[][2] = {{EVN_STARTTAG, 1}, {EVN_STARTMONAT, 3}, {EVN_STARTJAHR, 1996},
                               {EVN_ENDTAG, 31},  {EVN_ENDMONAT, 3},   {EVN_ENDJAHR, 1996}};
    for (const auto &w : alWerte)
        WinSendDlgItemMsg(hwndDlg, static_cast<ULONG>(w[0]), SPBM_SETCURRENTVALUE, MPFROMLONG(w[1]), MPVOID);
    WinSendDlgItemMsg(hwndDlg, EVN_NEBENSTELLE, LM_SELECTITEM, MPFROMSHORT(1), MPFROMLONG(TRUE));
    WinSendDlgItemMsg(hwndDlg, EVN_NAMEN, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
    std::string sFeld;
    double dDialog = Dialog(hwndDlg, &sFeld);
    if (sFeld != s) {
        std::printf("the dialog's field differs from the report text\n");
        return 2;
    }

    for (int i = 0; i < ANZ_LAEUFE; ++i) {
        dBericht = std::min(dBericht, Bericht(&s));
        dDialog = std::min(dDialog, Dialog(hwndDlg, &sFeld));
        dGrep = std::min(dGrep, GrepSchleife());
    }
    WinDestroyWindow(hwndDlg);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);

    bool blBericht = dBericht < dGrep, blDialog = dDialog < dGrep;
    std::printf("phone book: %d records, %ld bytes; %d calls, each with its name found\n", ANZ_EINTRAEGE,
                Groesse("default.pbk"), ANZ_ANRUFE);
    std::printf("grep loop, 499 look-ups (sh + grep -m1 -F): %.1f ms\n", dGrep * 1e3);
    std::printf(
        "report text (extraction, rows, look-ups): %.1f ms -> %.1f x faster than grep (goal: > 1)%s\n",
        dBericht * 1e3, dGrep / dBericht, blBericht ? "" : "  GOAL MISSED");
    std::printf(
        "dialog 405 \"Erstellen\" into its field:   %.1f ms -> %.1f x faster than grep (goal: > 1)%s\n",
        dDialog * 1e3, dGrep / dDialog, blDialog ? "" : "  GOAL MISSED");
    for (const char *psz : {"default.pbk", "Tln11.log", "nummern.txt", "grep.out"})
        std::remove(psz);
    return blBericht && blDialog ? 0 : 1;
}
