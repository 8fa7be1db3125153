// The recorder's start and end around the reader thread.
#include "util.h"
#include "aufzeichnung.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "alarm.h"
#include "plcodepage.h"
#include "datenschutz.h"
#include "plfile.h"
#include "plmeldung.h"
#include "plthread.h"
#include "zt48com.h"
#include "zt48file.h"
#include "zustand.h"

namespace
{
// The port the settings name, terminated whatever the file held.
void PortDerEinstellungen(char (&szPort)[sizeof tSetupDaten.ComPort + 1])
{
    std::memset(szPort, 0, sizeof szPort);
    std::memcpy(szPort, tSetupDaten.ComPort, sizeof tSetupDaten.ComPort);
}
} // namespace

ULONG AufzeichnungVorbereiten(char *pszFehler, size_t cbFehler)
{
    blStopCom = FALSE;
    blComLogAktiv = FALSE;
    DatenschutzAufraeumen();
    // One writer: what an earlier installation let its group write, only
    // the recorder writes now (said once: afterwards nothing is left).
    if (int iAnz = PlGruppenSchreibrechtEntfernen("."); iAnz > 0)
        PlMeldung(MELDUNG_WARNUNG,
                  "zt48: %d Dateien einer frueheren Installation: Schreibrecht der Gruppe entfernt", iAnz);
    DateienAufraeumen();
    {
        std::lock_guard<std::mutex> lock(mtxDaten);
        DatenVorbelegen();
        VgbDatenLoad("ZT48Vgb.Dat");
        TlnGebDatenLoad("ZT48Geb.Dat");
    }
    SetupDatenLoad("ZT48Cfg.Dat");
    return DatenLadeFehler(pszFehler, cbFehler);
}

void AnzeigeVorbereiten()
{
    {
        std::lock_guard<std::mutex> lock(mtxDaten);
        DatenVorbelegen();
        VgbDatenLoad("ZT48Vgb.Dat");
        TlnGebDatenLoad("ZT48Geb.Dat");
    }
    SetupDatenLoad("ZT48Cfg.Dat");
}

ULONG AufzeichnungStarten(char *pszUrsache, size_t cbUrsache, int *piThread)
{
    // The watch first, so that it hears of the port's first opening; its
    // alarms reach the state's clients.
    AlarmBeobachten(ZustandAenderung);
    AlarmStarten();
    DatenschutzStarten();
    char szPort[sizeof tSetupDaten.ComPort + 1];
    PortDerEinstellungen(szPort);
    ULONG ulRc = ComPortWechseln(szPort, 9600, 8, 'N', 1);
    if (cbUrsache > 0)
        pszUrsache[0] = '\0';
    if (ulRc != 0)
        ComUrsacheMelden(szPort, pszUrsache, cbUrsache);
    // The logs are written beside the reader, which never waits for the disk.
    ProtokolleStarten();
    int iThread = BeginThread(StartLog, 65536, nullptr);
    *piThread = iThread > 0 ? iThread : 0;
    if (*piThread == 0)
        PlMeldung(MELDUNG_FEHLER, "%s",
                  Cp850ToUtf8("zt48: der Lese-Thread lässt sich nicht starten: es wird nichts aufgezeichnet")
                      .c_str());
    return ulRc;
}

ULONG AufzeichnungNeuLesen()
{
    SetupDatenLoad("ZT48Cfg.Dat");
    char szPort[sizeof tSetupDaten.ComPort + 1];
    PortDerEinstellungen(szPort);
    ULONG ulRc = 0;
    // The port in force is the one the reader was last given, whoever gave it.
    tComZustandtyp t;
    ComZustandAbfragen(&t);
    if (std::strcmp(szPort, t.szPort) != 0) {
        ulRc = ComPortWechseln(szPort, 9600, 8, 'N', 1);
        if (ulRc == 0)
            PlMeldung(MELDUNG_INFO, "zt48: Schnittstelle %s: %s", szPort, Cp850ToUtf8("empfängt").c_str());
        else {
            char szUrsache[CCH_GERAET + 160];
            ComUrsacheMelden(szPort, szUrsache, sizeof szUrsache);
        }
    } else {
        ulRc = t.ulZustand == COMZ_EMPFANG ? 0 : 1;
    }
    AlarmEinstellungenLesen();
    DatenschutzEinstellungenLesen();
    ZustandNeuGelesen();
    return ulRc;
}

void AufzeichnungBeenden(int iThread)
{
    ComStoppen();
    // Joining also covers a reader started but not yet running.
    if (iThread > 0)
        JoinThread(iThread);
    else
        while (blComLogAktiv)
            std::this_thread::yield();
    // The reader's last pass is handed in: written before the watch ends.
    ProtokolleBeenden();
    DatenschutzBeenden();
    AlarmBeenden();
    AlarmNichtMehrBeobachten(ZustandAenderung);
}

ULONG AufzeichnungHochfahren(ULONG ulRolle, void (*pfnAenderung)(), void (*pfnNeuLesen)(), char *pszUrsache,
                             size_t cbUrsache, int *piThread)
{
    ComZustandMelden(pfnAenderung != nullptr ? pfnAenderung : ZustandAenderung);
    ZustandServieren(ulRolle, pfnNeuLesen);
    return AufzeichnungStarten(pszUrsache, cbUrsache, piThread);
}

void AufzeichnungHerunterfahren(int iThread)
{
    AufzeichnungBeenden(iThread);
    ComZustandMelden(nullptr);
    ZustandServierenBeenden();
}
