// The dialog test fixture (see dialogtest.h).
#include "dialogtest.h"

#include <cstring>
#include <mutex>

#include "plcodepage.h"
#include "plthread.h"
#include "zt48com.h"
#include "zt48file.h"

// Every message box the dialogs show, in order; SetUp empties it.
std::vector<Box> boxes;
// Answer given to boxes with Yes/No buttons; each test starts with No.
ULONG ulAntwortFrage = MBID_NO;
LONG lAntwortDatei = DID_CANCEL;
std::string sAntwortDatei;
std::vector<FILEDLG> dateiDialoge;
std::function<void(const Box &)> fnBeiBox;

namespace
{

std::function<void(HWND)> fnDialog;

ULONG AntwortBox(HWND hwndOwner, PCSZ pszText, PCSZ pszTitle, ULONG flStyle)
{
    boxes.push_back({hwndOwner, pszText, pszTitle, flStyle});
    if (fnBeiBox)
        fnBeiBox(boxes.back());
    return (flStyle & MB_BUTTONMASK) == MB_YESNO ? ulAntwortFrage : MBID_OK;
}

// The caller's FILEDLG is copied before it is changed, so dateiDialoge holds what the dialog was
// asked for. The file name is written only when the answer is DID_OK.
BOOL AntwortDatei(HWND, PFILEDLG pfild)
{
    dateiDialoge.push_back(*pfild);
    pfild->lReturn = lAntwortDatei;
    if (lAntwortDatei == DID_OK)
        std::strcpy(pfild->szFullFile, sAntwortDatei.c_str());
    return TRUE;
}

// Runs the test's script on the open dialog, then handles what it posted. A dialog still visible
// afterwards is dismissed with 99, so WinDlgBox always returns and a result of 99 shows the script
// left it open.
void DialogFuehren(HWND hwndDlg, ULONG)
{
    if (fnDialog)
        fnDialog(hwndDlg);
    PlDispatchPending();
    if (WinIsWindowVisible(hwndDlg))
        WinDismissDlg(hwndDlg, 99);
}

// Closes whatever port the test left open.
void PortZu()
{
    // hfCOM is read and reset only under mtxCOM, so the port handle is never half updated.
    std::lock_guard<std::mutex> lock(mtxCOM);
    if (hfCOM != HFILE_NONE)
        DosClose(hfCOM);
    hfCOM = HFILE_NONE;
}

} // namespace

// Every answer and recording is reset here so no test sees the previous one's. The responder is
// installed last, after the owner window exists.
void DialogTest::SetUp()
{
    TempDirTest::SetUp();
    boxes.clear();
    fnBeiBox = nullptr;
    dateiDialoge.clear();
    ulAntwortFrage = MBID_NO;
    lAntwortDatei = DID_CANCEL;
    sAntwortDatei.clear();
    blStopCom = FALSE;
    blComLogAktiv = FALSE;
    hab = WinInitialize(0);
    ASSERT_NE(hab, 0u);
    hmq = WinCreateMsgQueue(hab, 0);
    ASSERT_NE(hmq, 0u);
    ZT48Resources();
    // Start-up values as the shell sets them, no data files.
    {
        std::lock_guard<std::mutex> lock(mtxDaten);
        DatenVorbelegen();
    }
    hwndOwner = WinCreateWindow(HWND_DESKTOP, WC_STATIC, "", SS_TEXT, 100, 100, 800, 600, HWND_DESKTOP,
                                HWND_TOP, 0, nullptr, nullptr);
    ASSERT_NE(hwndOwner, 0u);
    PlResponder r{};
    r.pfnMessageBox = AntwortBox;
    r.pfnFileDlg = AntwortDatei;
    r.pfnDialog = DialogFuehren;
    PlSetResponder(&r);
}

void DialogTest::TearDown()
{
    // The reader thread is stopped and joined before the port is closed, so it never reads a
    // closed handle.
    if (iReader > 0) {
        ComStoppen();
        JoinThread(iReader);
        iReader = 0;
    }
    PortZu();
    PlSetResponder(nullptr);
    fnDialog = nullptr;
    if (hwndOwner)
        WinDestroyWindow(hwndOwner);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    TempDirTest::TearDown();
}

ULONG DialogTest::Ausfuehren(PFNWP pfnDlgProc, ULONG idDlg, std::function<void(HWND)> fnFuehren)
{
    // fnDialog is cleared afterwards so a later dialog does not run this script.
    fnDialog = std::move(fnFuehren);
    ULONG ul = WinDlgBox(HWND_DESKTOP, hwndOwner, pfnDlgProc, NULLHANDLE, idDlg, nullptr);
    fnDialog = nullptr;
    return ul;
}

void DialogTest::ReaderStarten(const char *pszPort)
{
    // Opens the port at 9600 baud, 8 data bits, no parity, 1 stop bit, and only then starts
    // StartLog on its own thread.
    ASSERT_EQ(ComOpen(&hfCOM, pszPort, 9600, 8, 'N', 1), 0u);
    iReader = BeginThread(StartLog, 65536, nullptr);
    ASSERT_GT(iReader, 0);
}

std::string Cp850(const char *pszUtf8)
{
    return Utf8ToCp850(std::string(pszUtf8));
}

std::string FeldText(HWND hwndDlg, ULONG id)
{
    char sz[400] = "";
    WinQueryDlgItemText(hwndDlg, id, sizeof sz, sz);
    return sz;
}

bool Aktiv(HWND hwndDlg, ULONG id)
{
    return WinIsWindowEnabled(WinWindowFromID(hwndDlg, id));
}

bool Gewaehlt(HWND hwndDlg, ULONG id)
{
    return SHORT1FROMMR(WinSendDlgItemMsg(hwndDlg, id, BM_QUERYCHECK, MPVOID, MPVOID)) == 1;
}

void Klicken(HWND hwndDlg, ULONG id)
{
    WinSendDlgItemMsg(hwndDlg, id, BM_CLICK, MPVOID, MPVOID);
}

void Befehl(HWND hwndDlg, USHORT usBefehl)
{
    WinSendMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(usBefehl), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
}

std::string KonfiguratorDatei()
{
    // 15212 zero bytes, with the 24-character header text at the start.
    std::string s(15212, '\0');
    s.replace(0, 24, "Daten Konfigurator ZT 48");
    return s;
}

// Places each text at its 1-based column, padding with spaces; a later field overwrites an earlier
// one where they overlap. {{1,"ab"},{4,"c"}} gives "ab c": "ab", padded to four, then "c" at index
// 3.
std::string Zeile(std::initializer_list<std::pair<int, std::string>> felder)
{
    std::string s;
    for (const auto &[iSpalte, sText] : felder) {
        size_t iPos = static_cast<size_t>(iSpalte - 1);
        if (s.size() < iPos + sText.size())
            s.resize(iPos + sText.size(), ' ');
        s.replace(iPos, sText.size(), sText);
    }
    return s;
}

tSetuptyp GespeicherteEinstellungen()
{
    tSetuptyp t{};
    std::string s = ReadFileBytes("ZT48Cfg.Dat");
    // A file of the wrong size fails the test, but whatever bytes fit are still copied, and the
    // rest stays zero.
    EXPECT_EQ(s.size(), sizeof t);
    std::memcpy(&t, s.data(), std::min(s.size(), sizeof t));
    return t;
}

void EinstellungenSpeichern(const std::function<void(tSetuptyp &)> &fn)
{
    // Works on a copy, so tSetupDaten itself is left unchanged; the struct's raw bytes are written
    // to the file.
    tSetuptyp t = tSetupDaten;
    fn(t);
    WriteFileBytes("ZT48Cfg.Dat", std::string(reinterpret_cast<const char *>(&t), sizeof t));
}
