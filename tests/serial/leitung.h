// The charge lines a telephone system prints, as they travel on the line, and
// waiting for the files the reader writes. Used by the serial tests and
// benchmark, with the pseudo-terminal of pty.h.
#pragma once
#include <string>
#include <vector>

#include "pty.h"

// The lines a telephone system prints for iAnzahl lines' worth of traffic:
// pairs of call lines for extensions 11 .. 18 and, after every 20 calls, each
// extension's total and the whole system's total. No line exceeds 80
// characters.
std::vector<std::string> Ladungszeilen(int iAnzahl);

// The lines as they travel on the wire, each ended by CR LF.
std::string AufDerLeitung(const std::vector<std::string> &zeilen);

// Reads the whole file; empty when it is missing.
std::string DateiInhalt(const char *pszName);

// Waits until the file's size reaches cb or iMs ms have passed. true when reached.
bool WartenBisGroesse(const char *pszName, size_t cb, int iMs);
