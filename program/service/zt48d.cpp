// zt48d, the recorder without a window: takes the working directory's lock,
// loads the data files, serves the state socket and runs the reader until
// SIGTERM or SIGINT; SIGHUP (or a client's NEU-LESEN) reads the settings
// again. Tells systemd through sd_notify that it is ready, its state, the
// watchdog's beat and its stop.
// Exit codes: 0 a normal end; 2 a wrong call; 5 another recorder holds the
// directory's lock; 6 the lock cannot be taken at all; 7 the directory cannot
// be entered or the service cannot be set up.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "util.h"
#include "aufzeichnung.h"
#include "plcodepage.h"
#include "pldienst.h"
#include "plmeldung.h"
#include "plsperre.h"
#include "zt48com.h"
#include "zt48file.h"
#include "zustand.h"

#ifndef ZT48_VERSION
#error "ZT48_VERSION comes from the project's version in CMake"
#endif

namespace
{

const char szAufruf[] = "Aufruf: zt48d [-C VERZEICHNIS | --verzeichnis VERZEICHNIS] [--help | --version]\n";

// A client's NEU-LESEN reaches the main loop through this.
int fdNeuLesen = -1;

// On the socket server's thread: hands the work to the main loop.
void NeuLesenRuf()
{
    uint64_t u = 1;
    ssize_t n = write(fdNeuLesen, &u, sizeof u);
    (void)n; // a full counter has the request pending anyway
}

// On the reader's thread, at the watchdog's cadence: the reader lives.
void Wachhund()
{
    PlDienstMelden("WATCHDOG=1");
}

// The arguments: the directory to work in, or an exit code (>= 0) when the
// call ends here.
int Argumente(int argc, char **argv, std::string *psVerzeichnis)
{
    for (int i = 1; i < argc; ++i) {
        std::string s = argv[i];
        if ((s == "-C" || s == "--verzeichnis") && i + 1 < argc) {
            *psVerzeichnis = argv[++i];
        } else if (s.rfind("--verzeichnis=", 0) == 0) {
            *psVerzeichnis = s.substr(14);
        } else if (s == "-h" || s == "--help") {
            std::fputs(szAufruf, stdout);
            std::fputs(
                Cp850ToUtf8("\nDie Gebührenerfassung ohne Fenster, als Dienst: liest die Zeilen der\n"
                            "Telefonanlage und schreibt Protokolle und Daten im Verzeichnis (sonst im\n"
                            "aktuellen), den Zustand auf dem Socket ZT48.sock. SIGHUP liest die\n"
                            "Einstellungen neu. Mehr in zt48(1).\n")
                    .c_str(),
                stdout);
            return 0;
        } else if (s == "--version") {
            std::printf("zt48d %s\n", ZT48_VERSION);
            return 0;
        } else {
            std::fprintf(stderr, "zt48d: %s '%s'\n%s", Cp850ToUtf8("unbekanntes Argument").c_str(), s.c_str(),
                         szAufruf);
            return 2;
        }
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    std::string sVerzeichnis;
    if (int iEnde = Argumente(argc, argv, &sVerzeichnis); iEnde >= 0)
        return iEnde;

    // Blocked before any thread starts, so every thread inherits the mask and
    // the signals reach the main loop alone.
    sigset_t set;
    sigemptyset(&set);
    for (int iSignal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&set, iSignal);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    int fdSignal = signalfd(-1, &set, SFD_CLOEXEC);
    fdNeuLesen = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fdSignal < 0 || fdNeuLesen < 0) {
        PlMeldung(MELDUNG_FEHLER, "zt48d: %s", FehlerText(errno).c_str());
        return 7;
    }
    if (!sVerzeichnis.empty() && chdir(sVerzeichnis.c_str()) != 0) {
        PlMeldung(MELDUNG_FEHLER, "zt48d: %s: %s", sVerzeichnis.c_str(), FehlerText(errno).c_str());
        return 7;
    }

    // One recorder per directory, before any data file is touched.
    ULONG ulSperre = PlSperreNehmen("ZT48.lck");
    if (ulSperre == SPERRE_BELEGT) {
        PlMeldung(MELDUNG_FEHLER, "zt48d: %s (ZT48.lck)",
                  Cp850ToUtf8("Die Gebührenerfassung läuft in diesem Verzeichnis bereits.").c_str());
        return 5;
    }
    if (ulSperre != SPERRE_GENOMMEN) {
        PlMeldung(MELDUNG_FEHLER, "zt48d: ZT48.lck: %s: ohne Sperre wird nicht aufgezeichnet",
                  FehlerText(errno).c_str());
        return 6;
    }

    char szFehler[600];
    if (AufzeichnungVorbereiten(szFehler, sizeof szFehler) != 0)
        PlMeldung(MELDUNG_WARNUNG, "zt48d: %s", Cp850ToUtf8(std::string_view(szFehler)).c_str());
    // The state's clients hear of every change the reader makes.
    ComZustandMelden(ZustandAenderung);
    ZustandServieren(ZUSTAND_DIENST, NeuLesenRuf);
    if (ULONG ulMs = PlDienstWachhundMs(); ulMs > 0)
        ComTakt(ulMs / 2 > 0 ? ulMs / 2 : 1, Wachhund);
    char szUrsache[CCH_GERAET + 160];
    int iThread = 0;
    if (AufzeichnungStarten(szUrsache, sizeof szUrsache, &iThread) == 0)
        PlMeldung(MELDUNG_INFO, "zt48d: %.*s: %s", static_cast<int>(sizeof tSetupDaten.ComPort),
                  tSetupDaten.ComPort, Cp850ToUtf8("empfängt").c_str());
    if (iThread == 0)
        return 7;
    PlDienstMelden("READY=1");

    for (;;) {
        pollfd ap[2] = {{fdSignal, POLLIN, 0}, {fdNeuLesen, POLLIN, 0}};
        if (poll(ap, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            PlMeldung(MELDUNG_FEHLER, "zt48d: %s", FehlerText(errno).c_str());
            break;
        }
        bool fEnde = false, fNeuLesen = false;
        if (ap[0].revents & POLLIN) {
            signalfd_siginfo si;
            if (read(fdSignal, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
                if (si.ssi_signo == SIGHUP)
                    fNeuLesen = true;
                else
                    fEnde = true;
            }
        }
        if (ap[1].revents & POLLIN) {
            uint64_t u;
            if (read(fdNeuLesen, &u, sizeof u) == static_cast<ssize_t>(sizeof u))
                fNeuLesen = true;
        }
        if (fEnde)
            break;
        if (fNeuLesen)
            AufzeichnungNeuLesen();
    }

    PlDienstMelden("STOPPING=1");
    ComTakt(0, nullptr);
    AufzeichnungBeenden(iThread);
    ComZustandMelden(nullptr);
    ZustandServierenBeenden();
    PlMeldung(MELDUNG_INFO, "zt48d: beendet");
    close(fdSignal);
    close(fdNeuLesen);
    return 0;
}
