// The fixture of the setup and charges dialog tests: Qt's offscreen
// platform, a private working directory, an owner window, a responder that
// records message boxes and answers them and the file dialog, and the reader
// thread on a pseudo-terminal when a test wants one.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "tempdir.h"
#include "zt48.h"
#include "zt48daten.h"

// One message box as the dialog showed it.
struct Box {
    HWND hwndOwner;
    std::string sText, sTitle;
    ULONG flStyle;
};

class DialogTest : public TempDirTest
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the dialog modally; fnFuehren drives it once it is shown. A
    // dialog that fnFuehren leaves open is ended with 99.
    ULONG Ausfuehren(PFNWP pfnDlgProc, ULONG idDlg, std::function<void(HWND)> fnFuehren);

    // Starts the reader thread on the port named pszPort, as the shell does.
    void ReaderStarten(const char *pszPort);

    HAB hab = 0;
    HMQ hmq = 0;
    HWND hwndOwner = 0;
    int iReader = 0;
};

// What the responder saw and how it answers.
extern std::vector<Box> boxes;
extern ULONG ulAntwortFrage;      // answer to a Yes/No question
extern LONG lAntwortDatei;        // file dialog: DID_OK or DID_CANCEL
extern std::string sAntwortDatei; // file dialog: the file chosen on DID_OK
extern std::vector<FILEDLG> dateiDialoge;
// Called with each message box while it is shown, before it is answered;
// cleared at each test's start.
extern std::function<void(const Box &)> fnBeiBox;

std::string Cp850(const char *pszUtf8);
std::string FeldText(HWND hwndDlg, ULONG id);
bool Aktiv(HWND hwndDlg, ULONG id);
bool Gewaehlt(HWND hwndDlg, ULONG id);
void Klicken(HWND hwndDlg, ULONG id);
void Befehl(HWND hwndDlg, USHORT usBefehl);

// A configurator file of the telephone system (the header and room for the
// speed-dial table), or one that the check refuses.
std::string KonfiguratorDatei();

// A line with the given texts placed at their 1-based columns.
std::string Zeile(std::initializer_list<std::pair<int, std::string>> felder);

// The settings as the file holds them; a record of defaults changed by fn.
tSetuptyp GespeicherteEinstellungen();
void EinstellungenSpeichern(const std::function<void(tSetuptyp &)> &fn);
