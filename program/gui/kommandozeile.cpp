// The program's own command line. It runs first thing in main, before the
// window system: --help and --version answer and end, anything else the
// program does not know ends with the usage and exit code 2. The texts are
// German like the rest of the program; the sources' code page 850 literals
// go to the terminal as UTF-8.
#include "util.h"
#include "kommandozeile.h"
#include "zustand.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <cerrno>
#include <unistd.h>

#include "evnkommando.h"
#include "uebkommando.h"
#include "plcodepage.h"

#ifndef ZT48_VERSION
#error "ZT48_VERSION comes from the project's version in CMake"
#endif

namespace
{

// The usage, shared by the help on stdout and the refusal on stderr, so both always show the same
// lines; like every text here it is code page 850 and goes out through Ausgeben.
const char szAufruf[] =
    "Aufruf: zt48 [-C VERZEICHNIS] [--anzeige | --dienst | --zustand | --datenschutz-anwenden | --help |\n"
    "              --version]\n";

// Printed by Hilfe between the usage and the options, after one blank line.
const char szBeschreibung[] =
    "Gebührenerfassung für Kavro ZT 48 und Norvi 415. Liest die Gebührenzeilen\n"
    "der Telefonanlage von der seriellen Schnittstelle, führt die letzte Verbindung\n"
    "und die Gebührensummen der Nebenstellen 11 bis 18, schreibt jede Zeile in die\n"
    "Log-Dateien und erstellt, zeigt und druckt den Einzelverbindungsnachweis.\n"
    "\n"
    "Das Programm arbeitet im aktuellen Verzeichnis: dort liest und schreibt es\n"
    "seine Einstellungen (ZT48Cfg.Dat), seine Daten (ZT48Vgb.Dat, ZT48Geb.Dat) und\n"
    "alle Log-Dateien (ZT48.Log, Tln11.log ...). Nur Platz und Größe des\n"
    "Hauptfensters merkt es sich unter $XDG_CONFIG_HOME/zt48 (sonst ~/.config/zt48).\n"
    "Neue Dateien legt es nur für den Besitzer lesbar an (0600, gleich welche umask),\n"
    "in einem Verzeichnis mit Set-Group-ID-Bit auch für die Gruppe lesbar (0640);\n"
    "schreiben darf dort nur die Aufzeichnung. Die Sperrdatei ist immer 0600.\n"
    "\n"
    "Schnittstelle (Einstellungen > Setup): COM1 .. COM4 ist die Verknüpfung oder\n"
    "das Gerät dieses Namens im aktuellen Verzeichnis, wenn es eines gibt, etwa\n"
    "  ln -s /dev/serial/by-id/usb-...-port0 COM1\n"
    "für einen USB-Adapter; sonst /dev/ttyS0 .. /dev/ttyS3. Die Leitung läuft mit\n"
    "9600 bit/s, 8 Datenbits, ohne Parität, 1 Stoppbit.\n";

// One option: how it is written, and what it does.
struct tOptiontyp {
    // The left column of the help. Its length decides the padding in Hilfe, so a name of 15
    // characters or more is followed by a single space only.
    const char *pszName;
    // Hilfe pads only the first line. A continuation line after "\n" carries its own leading
    // spaces to line up under the text column.
    const char *pszText;
};
// Listed by Hilfe in this order under "Optionen:".
const tOptiontyp aOptionen[] = {
    {"-h, --help", "diese Hilfe zeigen und enden"},
    {"--version", "die Version zeigen und enden"},
    {"-C VERZEICHNIS", "in VERZEICHNIS arbeiten statt im aktuellen (auch\n"
                       "                   --verzeichnis; für Fenster, --dienst, --zustand, --bericht)"},
    {"--anzeige", "nur anzeigen, nie aufzeichnen, auch wenn gerade nichts aufzeichnet\n"
                  "                   (der Start vom Desktop im Verzeichnis des Dienstes)"},
    {"--dienst", "ohne Fenster aufzeichnen, als Dienst (startet zt48d)"},
    {"--zustand", "den Zustand der Aufzeichnung im Verzeichnis zeigen; Rückgabewert\n"
                  "                   0 empfängt, 1 Warnung, 2 kritisch, 3 keine Aufzeichnung erreichbar"},
    {"--datenschutz-anwenden",
     "Kürzung, Ausnahmen, Aufbewahrung ([Datenschutz])\n"
     "                   aus ZT48.ini auf die vorhandenen Protokolle und Daten anwenden\n"
     "                   (durch die laufende Aufzeichnung, sonst selbst); Rückgabewert\n"
     "                   0 erledigt, 1 nicht alles geändert, 3 Aufzeichnung antwortet nicht"},
};

// The exit codes, in the order of their values.
const tOptiontyp aEndeCodes[] = {
    {"0", "normales Ende"},
    {"1", "keine grafische Oberfläche erreichbar"},
    {"2", "falscher Aufruf (unbekannte Option, überzähliges Argument);\n"
          "     oder die Nachrichtenwarteschlange ließ sich nicht anlegen"},
    {"3", "die Fensterklasse ließ sich nicht anmelden"},
    {"4", "das Hauptfenster ließ sich nicht anlegen"},
    {"6", "die Sperrdatei ZT48.lck ist nicht benutzbar (eine Verknüpfung, ein Verzeichnis,\n"
          "     nicht anzulegen); ohne sie wird nicht aufgezeichnet"},
    {"7", "--dienst: zt48d ist nicht zu finden"},
    {"10", "--dienst: ein anderes zt48 zeichnet in diesem Verzeichnis bereits auf\n"
           "     (das Fenster öffnet sich dann als Anzeige)"},
    {"11", "--dienst: die Sperrdatei ZT48.lck ist nicht benutzbar"},
    {"12", "--dienst: zt48d lässt sich nicht einrichten"},
};

// Every text of this file passes through here, so the code page 850 literals reach the terminal as
// UTF-8. pf is stdout for the help and stderr for the refusal.
void Ausgeben(std::FILE *pf, const char *pszCp850)
{
    std::fputs(Cp850ToUtf8(pszCp850).c_str(), pf);
}

// The sections follow each other with a blank line between them. The help texts of --bericht and
// --uebersicht are appended, so this one --help covers the subcommands too.
void Hilfe()
{
    Ausgeben(stdout, szAufruf);
    Ausgeben(stdout, "\n");
    Ausgeben(stdout, szBeschreibung);
    Ausgeben(stdout, "\nOptionen:\n");
    // The name is padded to 15 characters after a two-space indent. For example, "--version" (9
    // characters) gets 6 spaces and its text starts in column 17. "--datenschutz-anwenden" (22
    // characters) gets a single space.
    for (const tOptiontyp &o : aOptionen)
        Ausgeben(stdout, ("  " + std::string(o.pszName) +
                          std::string(std::strlen(o.pszName) < 15 ? 15 - std::strlen(o.pszName) : 1, ' ') +
                          o.pszText + "\n")
                             .c_str());
    Ausgeben(stdout, "\nRückgabewerte:\n");
    // Code, two spaces, text; the second lines of the exit codes already start with five spaces.
    for (const tOptiontyp &o : aEndeCodes)
        Ausgeben(stdout, ("  " + std::string(o.pszName) + "  " + o.pszText + "\n").c_str());
    Ausgeben(stdout, "\nDer Einzelverbindungsnachweis ohne Fenster:\n\n");
    Ausgeben(stdout, szEvnKommandoHilfe);
    Ausgeben(stdout, "\nDie Übersicht eines Monats ohne Fenster:\n\n");
    Ausgeben(stdout, szUebKommandoHilfe);
    Ausgeben(stdout, "\nMehr in zt48(1).\n");
}

// The refusal: what was not understood, the usage, exit code 2.
int Falsch(const char *pszWas, const char *pszArg)
{
    // pszWas is code page 850 and is converted. pszArg is the user's argument and is printed as
    // given, in quotes.
    std::fprintf(stderr, "zt48: %s '%s'\n", Cp850ToUtf8(pszWas).c_str(), pszArg);
    Ausgeben(stderr, szAufruf);
    Ausgeben(stderr, "'zt48 --help' sagt mehr.\n");
    // Returned so that a caller can return Falsch(...) directly as the exit code.
    return 2;
}

} // namespace

// The whole command line is checked before --help or --version is answered, and the first argument
// not understood ends the scan at once. So "--help -x" is refused with 2. "--version --help"
// prints the help, because fHilfe is looked at first.
int Kommandozeile(int argc, char **argv)
{
    bool fHilfe = false, fVersion = false;
    for (int i = 1; i < argc; ++i) {
        const char *psz = argv[i];
        if (std::strcmp(psz, "-h") == 0 || std::strcmp(psz, "--help") == 0)
            fHilfe = true;
        else if (std::strcmp(psz, "--version") == 0)
            fVersion = true;
        else if (std::strcmp(psz, "--anzeige") == 0)
            continue;
        else if (std::strcmp(psz, "--") == 0 && i + 1 < argc)
            return Falsch("überzähliges Argument", argv[i + 1]);
        else if (std::strcmp(psz, "--") == 0)
            break;
        else if (psz[0] == '-')
            return Falsch("unbekannte Option", psz);
        else
            return Falsch("überzähliges Argument", psz);
    }
    if (fHilfe) {
        Hilfe();
        return 0;
    }
    if (fVersion) {
        std::printf("zt48 %s\n", ZT48_VERSION);
        return 0;
    }
    // No answer was given: main goes on to the window system.
    return -1;
}

// argv is compacted in place. j is the write index, the directory options are dropped and every
// other argument moves down. For example, "zt48 -C /x --zustand" becomes "zt48 --zustand" with
// argc 2. When the option is given twice, the last one wins.
int Verzeichnis(int *pargc, char **argv)
{
    int j = 1;
    const char *pszDir = nullptr;
    bool fEnde = false;
    for (int i = 1; i < *pargc; ++i) {
        std::string s = argv[i];
        // After "--" a "-C" is an ordinary argument and is kept, and the "--" itself is kept as
        // well.
        if (!fEnde && (s == "-C" || s == "--verzeichnis")) {
            // "-C" as the last argument has no directory to take: the result is 2 and there is no
            // chdir.
            if (i + 1 >= *pargc) {
                std::fprintf(stderr, "zt48: %s %s\n", s.c_str(), Cp850ToUtf8("ohne Verzeichnis").c_str());
                return 2;
            }
            pszDir = argv[++i];
            continue;
        }
        if (!fEnde && s.rfind("--verzeichnis=", 0) == 0) {
            // 14 is the length of "--verzeichnis=", so pszDir points at the text after the "=".
            pszDir = argv[i] + 14;
            continue;
        }
        if (s == "--")
            fEnde = true;
        argv[j++] = argv[i];
    }
    *pargc = j;
    // This keeps the shortened argv null-terminated. j never exceeds the old argc, and argv[argc]
    // exists.
    argv[j] = nullptr;
    // chdir runs only after the whole scan, so argv is already compacted when entering the
    // directory fails.
    if (pszDir != nullptr && chdir(pszDir) != 0) {
        // Saved because fprintf may change errno before the second FehlerText call below.
        int iErrno = errno;
        std::fprintf(stderr, "zt48: %s: %s\n", pszDir, FehlerText(iErrno).c_str());
        // A monitor that cannot ask knows nothing: unknown, and who may ask.
        if (*pargc == 2 && std::strcmp(argv[1], "--zustand") == 0) {
            std::printf("%s%s: %s\n%s", Cp850ToUtf8("Keine Aufzeichnung erreichbar: ").c_str(), pszDir,
                        FehlerText(iErrno).c_str(), ZustandZugangText().c_str());
            return 3;
        }
        return 2;
    }
    // The working directory is set or unchanged, and the program goes on.
    return -1;
}
