// The program's own command line: help, version and the refusal of what it
// does not know, all before any window, port or file is touched.
#pragma once

// Looks at the arguments. -1 when the program is to start as usual (no
// arguments, or "--" alone); otherwise it has answered on stdout or stderr and
// returns the exit code: 0 after --help or --version, 2 for anything unknown.
int Kommandozeile(int argc, char **argv);

// Takes "-C DIR", "--verzeichnis DIR" and "--verzeichnis=DIR" out of the
// arguments (up to a "--") and makes DIR the working directory, for every
// mode alike. -1 when the program goes on; 2 when DIR is missing or cannot
// be entered (said on stderr).
int Verzeichnis(int *pargc, char **argv);
