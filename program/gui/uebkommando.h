// The overview from the command line: "zt48 --uebersicht MM.JJJJ [--datei F]".
#pragma once

// The call and its exit codes, as --uebersicht --hilfe prints them (code page 850).
extern const char szUebKommandoHilfe[];

// Runs "zt48 --uebersicht MM.JJJJ [--datei NAME]" (argv[1] is
// "--uebersicht") in the current directory, without a window, port or lock:
// text on the standard output, or the file NAME by its ending (.pdf, .svg,
// .png: the page as printed; .csv: the figures), replaced atomically. The
// exit codes of --bericht (EVNK_*).
int UebKommando(int argc, char **argv);
