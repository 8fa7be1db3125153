// The program's own command line: help, version and the refusal of what it
// does not know, all before any window, port or file is touched.
#pragma once

// Looks at the arguments. -1 when the program is to start as usual (no
// arguments, or "--" alone); otherwise it has answered on stdout or stderr and
// returns the exit code: 0 after --help or --version, 2 for anything unknown.
int Kommandozeile(int argc, char **argv);
