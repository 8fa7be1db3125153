// A record that holds every call of its range, however many: 5,000 and
// 20,000 calls of one month, built by "Erstellen" of dialog 405 (extraction,
// rows, the field) and by "zt48 --bericht" (the real program, text on its
// standard output), each as time per call beside the extraction alone in the
// same run. Building must stay linear: the time per call of the dialog at
// 20,000 calls may be at most twice that at 5,000.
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

#include "benchlauf.h"
#include "evndaten.h"
#include "liste.h"
#include "zt48.h"
#include "zt48file.h"

extern char **environ;

namespace
{
int iLaeufe = 3; // each figure is the best of these

// The common call log holding iAnrufe calls of March 1996, two lines each,
// as the evaluation writes it. False when it cannot be written.
bool LogErzeugen(int iAnrufe)
{
    FILE *pf = std::fopen("ZT48Tln.log", "wb");
    bool blGut = pf != nullptr;
    for (int i = 0; blGut && i < iAnrufe; ++i) {
        char szZiel[16];
        std::snprintf(szZiel, sizeof szZiel, "0%d", 301000000 + i);
        blGut = std::fprintf(pf, "%-10s%-9s%02d.03.96  %02d:%02d          %13s\r\n", "Gespraech",
                             ("Tln " + std::to_string(11 + i % 8)).c_str(), 1 + i % 28, i % 24, i % 60,
                             szZiel) > 0 &&
                std::fprintf(pf, "%-10s%-19s%5d%10s%7d,%02d DM\r\n", "", "Einheiten", 1 + i % 50, "", i % 7,
                             i % 100) > 0;
    }
    if (pf && std::fclose(pf) != 0)
        blGut = false;
    return blGut;
}

double Jetzt()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct date Tag(int iTag)
{
    struct date t = {};
    t.da_year = 1996;
    t.da_mon = 3;
    t.da_day = static_cast<int8_t>(iTag);
    return t;
}

// The extraction alone, the list walked and released: seconds, or -1 when
// it does not hold iAnrufe calls.
double Extraktion(int iAnrufe)
{
    double t0 = Jetzt();
    if (GetEVNDaten(10, Tag(1), Tag(31)) != 0)
        return -1;
    int iAnz = 0;
    for (ptAktElement = ptStartElement; ptAktElement->ptNext != nullptr; ptAktElement = ptAktElement->ptNext)
        ++iAnz;
    listkill();
    double t = Jetzt() - t0;
    return iAnz == iAnrufe ? t : -1;
}

// "Erstellen" for all extensions in March 1996: seconds, or -1 when the
// field does not list iAnrufe calls.
double Dialog(HWND hwndDlg, int iAnrufe)
{
    double t0 = Jetzt();
    WinSendMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    double t = Jetzt() - t0;
    // The head's four rows, a row per call, an empty row and the two sums.
    LONG lZeilen = LONGFROMMR(WinSendDlgItemMsg(hwndDlg, EVN_TEXT, MLM_QUERYLINECOUNT, MPVOID, MPVOID));
    return lZeilen == 4 + iAnrufe + 3 ? t : -1;
}

// "zt48 --bericht 1.3.1996 31.3.1996", its text into bericht.txt: seconds,
// or -1 when it failed or does not list iAnrufe calls.
double Kommando(int iAnrufe)
{
    const char *argv[] = {ZT48_PROGRAMM, "--bericht", "1.3.1996", "31.3.1996", nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "bericht.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    double t0 = Jetzt();
    pid_t pid;
    int iRc = posix_spawn(&pid, argv[0], &fa, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (iRc != 0)
        return -1;
    int iStatus = 0;
    waitpid(pid, &iStatus, 0);
    double t = Jetzt() - t0;
    if (!WIFEXITED(iStatus) || WEXITSTATUS(iStatus) != 0)
        return -1;
    FILE *pf = std::fopen("bericht.txt", "rb");
    int iZeilen = 0;
    for (int ch; pf && (ch = std::fgetc(pf)) != EOF;)
        iZeilen += ch == '\n';
    if (pf)
        std::fclose(pf);
    return iZeilen == 4 + iAnrufe + 3 ? t : -1;
}

struct tMessung {
    double dExtraktion, dDialog, dKommando;
};

bool Messen(HWND hwndDlg, int iAnrufe, tMessung *pm)
{
    if (!LogErzeugen(iAnrufe))
        return false;
    *pm = {1e9, 1e9, 1e9};
    for (int i = 0; i < iLaeufe; ++i) {
        double dE = Extraktion(iAnrufe), dD = Dialog(hwndDlg, iAnrufe), dK = Kommando(iAnrufe);
        if (dE < 0 || dD < 0 || dK < 0) {
            std::printf("%d calls: extraction %s, dialog %s, --bericht %s\n", iAnrufe,
                        dE < 0 ? "failed" : "ok", dD < 0 ? "failed" : "ok", dK < 0 ? "failed" : "ok");
            return false;
        }
        pm->dExtraktion = std::min(pm->dExtraktion, dE);
        pm->dDialog = std::min(pm->dDialog, dD);
        pm->dKommando = std::min(pm->dKommando, dK);
    }
    double dn = iAnrufe;
    std::printf("%6d calls: extraction alone %6.2f us/call; dialog 405 %6.2f us/call (%.1f x); "
                "--bericht %6.2f us/call (%.1f x)\n",
                iAnrufe, pm->dExtraktion / dn * 1e6, pm->dDialog / dn * 1e6, pm->dDialog / pm->dExtraktion,
                pm->dKommando / dn * 1e6, pm->dKommando / pm->dExtraktion);
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    const bool blKurz = BenchKurz(argc, argv);
    if (blKurz)
        iLaeufe = 1;
    const int iKlein = blKurz ? 500 : 5000, iGross = blKurz ? 2000 : 20000;
    DatenVorbelegen();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    HAB hab = WinInitialize(0);
    HMQ hmq = hab ? WinCreateMsgQueue(hab, 0) : 0;
    if (hmq)
        ZT48Resources();
    HWND hwndDlg = hmq ? WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, DlgEVN, NULLHANDLE, DLG_EVN, nullptr) : 0;
    if (!hwndDlg)
        BenchAbbruch("dialog 405 could not be loaded offscreen");
    const LONG alWerte[][2] = {{EVN_STARTTAG, 1}, {EVN_STARTMONAT, 3}, {EVN_STARTJAHR, 1996},
                               {EVN_ENDTAG, 31},  {EVN_ENDMONAT, 3},   {EVN_ENDJAHR, 1996}};
    for (const auto &w : alWerte)
        WinSendDlgItemMsg(hwndDlg, static_cast<ULONG>(w[0]), SPBM_SETCURRENTVALUE, MPFROMLONG(w[1]), MPVOID);
    WinSendDlgItemMsg(hwndDlg, EVN_NEBENSTELLE, LM_SELECTITEM, MPFROMSHORT(0), MPFROMLONG(TRUE));

    tMessung mKlein, mGross;
    bool blGut = Messen(hwndDlg, iKlein, &mKlein) && Messen(hwndDlg, iGross, &mGross);
    WinDestroyWindow(hwndDlg);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    for (const char *psz : {"ZT48Tln.log", "bericht.txt"})
        std::remove(psz);
    if (!blGut)
        BenchAbbruch("a record could not be built or came out wrong (see above)");
    double dDialog = (mGross.dDialog / iGross) / (mKlein.dDialog / iKlein);
    double dKommando = (mGross.dKommando / iGross) / (mKlein.dKommando / iKlein);
    bool blLinear = dDialog <= 2 && dKommando <= 2;
    std::printf("time per call at %d against %d calls: dialog %.2f x, --bericht %.2f x "
                "(goal: <= 2, linear)%s\n",
                iGross, iKlein, dDialog, dKommando,
                blKurz     ? " (smoke run: figures prove nothing)"
                : blLinear ? ""
                           : "  GOAL MISSED");
    return blKurz || blLinear ? 0 : 1;
}
