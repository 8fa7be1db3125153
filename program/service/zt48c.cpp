// zt48c, the recorder's command line for a server without a desktop: the
// state of the directory's recorder (--zustand) and the itemized record
// (--bericht), the same as "zt48 --zustand" and "zt48 --bericht" but without
// the window program's libraries (no Qt, no CUPS, no X).
// Exit codes: those of --zustand and --bericht; 2 a wrong call or a directory
// that cannot be entered.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "evnkommando.h"
#include "plcodepage.h"
#include "zustand.h"

#ifndef ZT48_VERSION
#error "ZT48_VERSION comes from the project's version in CMake"
#endif

namespace
{

const char szAufruf[] =
    "Aufruf: zt48c [-C VERZEICHNIS] (--zustand | --bericht VON BIS ... | --help | --version)\n";

const char szHilfe[] = "\nDie Gebührenerfassung auf der Kommandozeile, ohne Fenster:\n"
                       "  --zustand   den Zustand der Aufzeichnung im Verzeichnis zeigen; Rückgabewert\n"
                       "              0 empfängt, 1 Warnung, 2 kritisch, 3 keine Aufzeichnung erreichbar\n"
                       "  --bericht   den Einzelverbindungsnachweis erstellen (wie zt48 --bericht;\n"
                       "              zt48c --bericht --hilfe nennt die Optionen)\n"
                       "  -C VERZEICHNIS  dort arbeiten statt im aktuellen (auch --verzeichnis),\n"
                       "              für den Dienst: -C /var/lib/zt48\n"
                       "Mehr in zt48c(1).\n";

// What was not understood (a code page 850 text and the argument as given),
// the usage, exit code 2.
int Falsch(const char *pszWas, const std::string &sArg)
{
    std::fprintf(stderr, "zt48: %s%s\n%s", Cp850ToUtf8(pszWas).c_str(), sArg.c_str(), szAufruf);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // The directory first, as zt48 takes it; everything after the mode is the
    // mode's own.
    std::vector<char *> args{argv[0]};
    const char *pszDir = nullptr;
    int i = 1;
    for (; i < argc; ++i) {
        std::string s = argv[i];
        if (s == "-C" || s == "--verzeichnis") {
            if (i + 1 >= argc)
                return Falsch("ohne Verzeichnis: ", s);
            pszDir = argv[++i];
        } else if (s.rfind("--verzeichnis=", 0) == 0) {
            pszDir = argv[i] + 14;
        } else {
            break;
        }
    }
    if (i >= argc)
        return Falsch("--zustand oder --bericht fehlt", "");
    std::string sModus = argv[i];
    if (sModus == "-h" || sModus == "--help") {
        std::fputs(szAufruf, stdout);
        std::fputs(Cp850ToUtf8(szHilfe).c_str(), stdout);
        return 0;
    }
    if (sModus == "--version") {
        std::printf("zt48c %s\n", ZT48_VERSION);
        return 0;
    }
    if (sModus != "--zustand" && sModus != "--bericht")
        return Falsch("unbekannte Option ", "'" + sModus + "'");
    if (sModus == "--zustand" && i + 1 < argc)
        return Falsch("überzähliges Argument ", "'" + std::string(argv[i + 1]) + "'");
    if (pszDir != nullptr && chdir(pszDir) != 0) {
        std::fprintf(stderr, "zt48: %s: %s\n", pszDir, std::strerror(errno));
        return 2;
    }
    if (sModus == "--zustand")
        return ZustandKommando();
    for (; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    return EvnKommando(static_cast<int>(args.size()) - 1, args.data());
}
