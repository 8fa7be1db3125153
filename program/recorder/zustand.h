// The recording's state for everyone outside the recorder: the text block the
// state socket "ZT48.sock" pushes to its clients on connect and on every
// change, the socket's server, the block read back (the viewer, --zustand),
// and the recorder's answer to "read the settings again".
//
// The block: lines "key=value" in UTF-8, ended by an empty line. Keys: port,
// geraet, zustand (aus, geschlossen, empfaengt, verloren, kein_geraet,
// kein_zugriff, belegt, keine_leitung, fehler), ursache, gruppe, fehler,
// zeilen, bruchstuecke (lines received but not evaluated), letzte_zeit (ISO 8601, local time), letzte_zeile,
// schreiben (ok or what fails), nicht_geschrieben (lines given up since start or since acknowledged),
// ausstehend (lines kept, not yet safe in every log), quittiert (when last acknowledged, ISO 8601; missing
// when never), neu_gelesen (settings read again so far), pid, rolle (dienst or fenster); besitzer and rechte
// (the device's owner and mode when nothing tells the user a group to join); alarm (repeated, one per active
// alarm: "NAME SEIT TEXT", NAME one of KEINE_ZEILE PORT SCHREIBEN PLATZ, SEIT ISO 8601). A client ignores
// keys it does not know. A client may send the line "NEU-LESEN": the recorder reads its settings again, and
// the next block that counts one more in neu_gelesen is its answer. The line "QUITTIEREN" acknowledges the
// lines given up (nicht_geschrieben starts again from 0).
#pragma once
#include <string>

#include "anzeige.h"
#include "pltypes.h"

// The socket's name in the working directory.
#define ZUSTAND_SOCKET "ZT48.sock"

// The state as the socket sends it.
std::string ZustandBlock();

// Something changed: the socket's clients get the block anew, and a service
// tells its manager the state in one line (STATUS=). Never blocks.
void ZustandAenderung();

// The settings were read again (the answer to NEU-LESEN, and to SIGHUP):
// counted, and the clients get the block.
void ZustandNeuGelesen();

// Whose state it is, for the key rolle.
enum : ULONG { ZUSTAND_DIENST = 0, ZUSTAND_FENSTER = 1 };

// Starts serving the state on ZUSTAND_SOCKET; only while holding the
// directory's lock. pfnNeuLesen is called on the server's thread when a
// client asks to read the settings again; it must hand the work on and
// return. false when the socket cannot be made (said on stderr).
bool ZustandServieren(ULONG ulRolle, void (*pfnNeuLesen)());

// Ends serving and removes the socket file.
void ZustandServierenBeenden();

// For the watchdog: whether the server's thread came round since the last
// call (true the first time, and without a server); asks it for the next
// round at once, so calls at the watchdog's cadence catch a hung thread.
bool ZustandServerLebt();

// ---------------------------------------------------------------------------
// The block read back.

struct tZustandGelesen {
    tAnzeigetyp tAnzeige; // as the window shows it (texts in code page 850)
    std::string sZustand; // the code word
    std::string sUrsache; // UTF-8
    std::string sSchreiben;
    std::string sLetzteZeit;
    std::string sRolle;
    long lPid = 0;
    unsigned long ulNeuGelesen = 0;
};

// Reads a block. false when it holds no state (no zustand key).
bool ZustandLesen(const std::string &sBlock, tZustandGelesen *pt);

// The exit code of a monitoring plugin for a state: 0 receiving and writing;
// 1 a warning (no port chosen or not yet opened, no reader running, an
// alarm for no line or for free space, lines given up and not yet
// acknowledged); 2 critical (port lost, no device, no
// access, in use, not a serial line, any other failure to open, writing
// fails, an alarm for the port or for writing).
int ZustandEndeCode(const tZustandGelesen &t);

// The state for people, in lines (UTF-8, each ended by a line end).
std::string ZustandText(const tZustandGelesen &t);

// "zt48 --zustand": asks the recorder of the working directory and prints its
// state on stdout. The exit code as ZustandEndeCode; 3 ("unbekannt") when
// it cannot ask: no recorder, no access, a process at the socket that is
// not the directory's owner or root, no whole block within 5 s or 64 KiB.
int ZustandKommando();
enum { MS_ZUSTAND_FRIST = 5000 };

// Connects to the recorder of the working directory, making sure the process
// at the other end is root or the directory's owner. fd, or -1 with the
// cause in *psGrund (UTF-8).
int ZustandVerbinden(std::string *psGrund);

// The lines that say who may ask for the state (the group zt48).
std::string ZustandZugangText();

// Asks the recorder to read its settings again and waits up to iMs for its
// answer into *pt. 0 answered; 1 no recorder reachable; 2 no answer in time.
int ZustandNeuLesenLassen(tZustandGelesen *pt, int iMs);

// Sends "QUITTIEREN" to the recorder of the working directory. 0 sent; 1 no
// recorder reachable.
int ZustandQuittierenLassen();

// ---------------------------------------------------------------------------
// Watching the recorder from a viewer.

// Starts a thread that keeps a connection to the recorder and calls pfnNeu
// (on that thread) after each block and when the recorder goes away; it
// connects again every MS_WIEDERHOLUNG while there is none.
void ZustandBeobachten(void (*pfnNeu)());

// The last state seen. false while no recorder is connected: then *pt says
// that nothing records, with what the last recorder told before it went.
bool ZustandGesehen(tZustandGelesen *pt);

// Ends the watching thread.
void ZustandBeobachtenBeenden();
