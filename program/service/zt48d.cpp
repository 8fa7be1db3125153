// zt48d, the recorder without a window: takes the working directory's lock,
// loads the data files, serves the state socket and runs the reader until
// SIGTERM or SIGINT; SIGHUP (or a client's NEU-LESEN) reads the settings
// again. Tells systemd through sd_notify that it is ready, its state, the
// watchdog's beat and its stop.
// Exit codes: 0 a normal end; 2 a wrong call; 10 another recorder holds the
// directory's lock; 11 the lock cannot be taken at all; 12 the directory
// cannot be entered or the service cannot be set up. 10 .. 12 lie outside the
// codes systemd gives names of its own (LSB's 1 .. 7, BSD's 64 .. 78, its own
// from 200), so "systemctl status" never names them wrongly.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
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
#include "plserial.h"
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

enum { ENDE_BELEGT = 10, ENDE_SPERRE = 11, ENDE_EINRICHTEN = 12 };

// The reader came round since the main loop last looked.
std::atomic<bool> fLeserRunde{false};

// On the reader's thread, at a quarter of the watchdog's interval.
void LeserTakt()
{
    fLeserRunde = true;
}

// On the main loop, at half the watchdog's interval: the beat only when the
// reader and the state server have both come round since the last look, and
// this loop (settings, signals) is here to ask. A hung thread of any of
// the three stops the beat, and systemd restarts the service.
void Wachhund()
{
    bool fServer = ZustandServerLebt();
    bool fLeser = fLeserRunde.exchange(false);
    if (fServer && fLeser)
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
            std::fprintf(stderr, "zt48: %s '%s'\n%s", Cp850ToUtf8("unbekanntes Argument").c_str(), s.c_str(),
                         szAufruf);
            return 2;
        }
    }
    return -1;
}

// Under systemd the unit's device list names the USB and CDC-ACM classes,
// which systemd looks up as the service starts: a class whose driver is not
// loaded then bars every adapter of it until the next start. Said once.
void KlassenPruefen()
{
    if (std::getenv("INVOCATION_ID") == nullptr)
        return;
    std::string sFehlt;
    for (const char *psz : {"ttyUSB", "ttyACM"})
        if (!PlSerielleKlasseDa(psz))
            sFehlt += std::string(sFehlt.empty() ? "" : ", ") + psz;
    if (!sFehlt.empty())
        PlMeldung(MELDUNG_WARNUNG, "zt48: %s %s: %s",
                  Cp850ToUtf8("ohne Treiber beim Start des Dienstes:").c_str(), sFehlt.c_str(),
                  Cp850ToUtf8("solche Adapter sind ihm verwehrt, bis er nach dem Laden des Treibers neu "
                              "startet (systemctl restart zt48)")
                      .c_str());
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
        PlMeldung(MELDUNG_FEHLER, "zt48: %s", std::strerror(errno));
        return ENDE_EINRICHTEN;
    }
    if (!sVerzeichnis.empty() && chdir(sVerzeichnis.c_str()) != 0) {
        PlMeldung(MELDUNG_FEHLER, "zt48: %s: %s", sVerzeichnis.c_str(), std::strerror(errno));
        return ENDE_EINRICHTEN;
    }

    // One recorder per directory, before any data file is touched.
    ULONG ulSperre = PlSperreNehmen("ZT48.lck");
    if (ulSperre == SPERRE_BELEGT) {
        PlMeldung(MELDUNG_FEHLER, "zt48: %s (ZT48.lck)",
                  Cp850ToUtf8("Die Gebührenerfassung läuft in diesem Verzeichnis bereits.").c_str());
        return ENDE_BELEGT;
    }
    if (ulSperre != SPERRE_GENOMMEN) {
        PlMeldung(MELDUNG_FEHLER, "zt48: ZT48.lck: %s: ohne Sperre wird nicht aufgezeichnet",
                  std::strerror(errno));
        return ENDE_SPERRE;
    }

    KlassenPruefen();
    char szFehler[600];
    if (AufzeichnungVorbereiten(szFehler, sizeof szFehler) != 0) {
        std::string s = Cp850ToUtf8(std::string_view(szFehler));
        for (size_t i = 0, j; i < s.size(); i = j + 1) {
            j = s.find('\n', i);
            if (j == std::string::npos)
                j = s.size();
            if (j > i)
                PlMeldung(MELDUNG_WARNUNG, "zt48: %s", s.substr(i, j - i).c_str());
        }
    }
    const ULONG ulWachhundMs = PlDienstWachhundMs();
    if (ulWachhundMs > 0)
        ComTakt(ulWachhundMs / 4 > 0 ? ulWachhundMs / 4 : 1, LeserTakt);
    char szUrsache[CCH_GERAET + 160];
    int iThread = 0;
    if (AufzeichnungHochfahren(ZUSTAND_DIENST, nullptr, NeuLesenRuf, szUrsache, sizeof szUrsache, &iThread) ==
        0)
        PlMeldung(MELDUNG_INFO, "zt48: Schnittstelle %.*s: %s", static_cast<int>(sizeof tSetupDaten.ComPort),
                  tSetupDaten.ComPort, Cp850ToUtf8("empfängt").c_str());
    if (iThread == 0)
        return ENDE_EINRICHTEN;
    PlDienstMelden("READY=1");

    // The watchdog's beat from this loop (Wachhund), and requests to read the
    // settings again merged: taken at most once a second, however many
    // clients ask.
    using Uhr = std::chrono::steady_clock;
    const int iTaktMs = ulWachhundMs > 0 ? static_cast<int>(ulWachhundMs / 2 > 0 ? ulWachhundMs / 2 : 1) : -1;
    Uhr::time_point tTakt = Uhr::now();
    Uhr::time_point tZuletzt = Uhr::now() - std::chrono::seconds(1);
    bool fAnstehend = false;
    auto bis = [](Uhr::time_point t) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Uhr::now()).count();
        return ms > 0 ? static_cast<int>(ms) : 0;
    };
    for (;;) {
        if (iTaktMs > 0 && Uhr::now() >= tTakt) {
            Wachhund();
            tTakt = Uhr::now() + std::chrono::milliseconds(iTaktMs);
        }
        int iWarten = iTaktMs > 0 ? bis(tTakt) : -1;
        if (fAnstehend) {
            int iNeu = bis(tZuletzt + std::chrono::seconds(1));
            iWarten = iWarten < 0 ? iNeu : std::min(iWarten, iNeu);
        }
        pollfd ap[2] = {{fdSignal, POLLIN, 0}, {fdNeuLesen, POLLIN, 0}};
        if (poll(ap, 2, iWarten) < 0) {
            if (errno == EINTR)
                continue;
            PlMeldung(MELDUNG_FEHLER, "zt48: %s", std::strerror(errno));
            break;
        }
        bool fEnde = false;
        if (ap[0].revents & POLLIN) {
            signalfd_siginfo si;
            if (read(fdSignal, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
                if (si.ssi_signo == SIGHUP)
                    fAnstehend = true;
                else
                    fEnde = true;
            }
        }
        if (ap[1].revents & POLLIN) {
            uint64_t u;
            if (read(fdNeuLesen, &u, sizeof u) == static_cast<ssize_t>(sizeof u))
                fAnstehend = true;
        }
        if (fEnde)
            break;
        if (fAnstehend && Uhr::now() >= tZuletzt + std::chrono::seconds(1)) {
            fAnstehend = false;
            tZuletzt = Uhr::now();
            AufzeichnungNeuLesen();
        }
    }

    PlDienstMelden("STOPPING=1");
    ComTakt(0, nullptr);
    AufzeichnungHerunterfahren(iThread);
    PlMeldung(MELDUNG_INFO, "zt48: beendet");
    close(fdSignal);
    close(fdNeuLesen);
    return 0;
}
