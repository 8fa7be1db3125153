// The three records kept in memory and mirrored in data files, and the
// appending of lines to the log files.
#pragma once
#include <mutex>

#include "pltypes.h"
#include "zt48daten.h"

extern tVbgDatentyp tVgbDaten[TLN_ANZ]; // last call of extensions 11..18
extern tGebDatentyp tGebDaten[GEB_ANZ]; // totals of 11..18 and the whole system
extern tSetuptyp tSetupDaten;           // settings

// Guards tVgbDaten, tGebDaten and their data files between the reader thread
// (which updates and saves them line by line) and the dialogs (which reload
// and show them). The save and load functions do not take it themselves.
extern std::mutex mtxDaten;

// Start-up values of the three records, before their files are loaded.
void DatenVorbelegen();

// Appends one line, ended by CR LF, to a log file and flushes it to disk.
// 0 written; 1 the file cannot be opened; 2 writing failed.
ULONG WriteLog(const char *pszLogFileName, const char *pszLogEintrag, USHORT usMode);

// Saves replace the file whole and atomically: 0 written; 1 the file cannot
// be created; 2 a record cannot be written (the old file stays untouched).
// Loads: 0 all read; 1 the file cannot be opened; 2 a record cannot be read
// whole (the records before it and the bytes read into it are taken over).
ULONG VgbDatenSave(const char *pszFileName);
ULONG VgbDatenLoad(const char *pszFileName);
ULONG TlnGebDatenSave(const char *pszFileName);
ULONG TlnGebDatenLoad(const char *pszFileName);
ULONG SetupDatenSave(const char *pszFileName);
ULONG SetupDatenLoad(const char *pszFileName);
