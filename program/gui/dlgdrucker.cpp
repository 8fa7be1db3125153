// Dialog 302 "Drucker - Auswahl": the print library's queue list, from
// which the user chooses the printer for the rest of the run and edits its
// job properties; its template and its procedure dpQueryQInfo.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zt48.h"
#include "zt48prt.h"

namespace
{

const ULONG ID_LISTE = 310;
const ULONG ID_EINSTELLUNGEN = 311;
// Posted at opening when the print service does not answer: the dialog
// says why its list is empty once it is on the screen.
const ULONG ID_DIENST = 312;

const DLGITEM aDlg302Items[] = {
    {WC_LISTBOX, WS_VISIBLE | WS_TABSTOP, ID_LISTE, nullptr, 13, 27, 176, 35, RGB_NONE},
    {WC_BUTTON, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_DEFAULT, DID_OK, "OK", 14, 8, 38, 13, RGB_NONE},
    {WC_BUTTON, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, DID_CANCEL, "Abbruch", 60, 8, 38, 13, RGB_NONE},
    {WC_BUTTON, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, ID_EINSTELLUNGEN, "Einstellungen", 104, 8, 86, 13,
     RGB_NONE},
};

// Set once "Einstellungen" was pressed in this opening: Cancel then still
// reports a change, the job properties stay edited.
ULONG fVisitedJobProp = 0;
// List box 310, which the print library fills with the queues.
HWND hwndListBox = NULLHANDLE;

// The queues as the service has them now, each as the list shows it (its
// description, else its name); FALSE when the service does not answer.
BOOL QueuesJetzt(std::vector<std::string> *paTexte)
{
    paTexte->clear();
    ULONG cReturned = 0, cTotal = 0, cbNeeded = 0;
    ULONG ulRc = SplEnumQueue(nullptr, 3, nullptr, 0, &cReturned, &cTotal, &cbNeeded, nullptr);
    if (ulRc == 0 && cTotal == 0)
        return TRUE;
    if (ulRc != ERROR_MORE_DATA || cbNeeded == 0)
        return FALSE;
    std::vector<max_align_t> aBuf((cbNeeded + sizeof(max_align_t) - 1) / sizeof(max_align_t));
    if (SplEnumQueue(nullptr, 3, aBuf.data(), cbNeeded, &cReturned, &cTotal, &cbNeeded, nullptr) != 0)
        return FALSE;
    const auto *aQ = reinterpret_cast<const PRQINFO3 *>(aBuf.data());
    for (ULONG i = 0; i < cReturned; ++i)
        paTexte->push_back(aQ[i].pszComment != nullptr && aQ[i].pszComment[0] != '\0' ? aQ[i].pszComment
                                                                                      : aQ[i].pszName);
    return TRUE;
}

// The list's items.
std::vector<std::string> Liste()
{
    std::vector<std::string> a;
    const SHORT n = SHORT1FROMMR(WinSendMsg(hwndListBox, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
    for (SHORT i = 0; i < n; ++i) {
        char sz[256] = "";
        WinSendMsg(hwndListBox, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof sz), MPFROMP(sz));
        a.emplace_back(sz);
    }
    return a;
}

// Says, when the print service does not answer, that and why, or that it
// has no printer; FALSE then.
BOOL DienstDa(HWND hwndDlg)
{
    char szText[400] = "Keine Drucker eingerichtet";
    char szGrund[320];
    if (PlSplServiceProblem(szGrund, sizeof szGrund) == 0) {
        std::vector<std::string> aQueues;
        if (QueuesJetzt(&aQueues) && !aQueues.empty())
            return TRUE;
    } else {
        std::snprintf(szText, sizeof szText, "Keine Drucker: %s", szGrund);
    }
    WinMessageBox(HWND_DESKTOP, hwndDlg, szText, "Fehler", 0, MB_OK | MB_ERROR | MB_MOVEABLE);
    return FALSE;
}

// The library keeps the queues it found at its start; the service is asked
// afresh at every opening, and when its queues differ from the list, the
// library starts anew, keeping the current printer with its job properties
// when the service still has it. A service that does not answer leaves the
// list empty: no printer is offered that cannot be reached.
void Auffrischen(HWND hwndDlg)
{
    std::vector<std::string> aQueues;
    const BOOL fAntwort = QueuesJetzt(&aQueues);
    if (fAntwort && blSpoolInit && aQueues == Liste())
        return;
    if (fAntwort) {
        SpoolEndSetup();
        DRIVDATA *pdd = nullptr;
        std::vector<max_align_t> aDd;
        if (blSpoolInit && prqInfoDef.pDriverData != nullptr && prqInfoDef.pDriverData->cb > 0) {
            aDd.resize((static_cast<size_t>(prqInfoDef.pDriverData->cb) + sizeof(max_align_t) - 1) /
                       sizeof(max_align_t));
            pdd = reinterpret_cast<DRIVDATA *>(aDd.data());
            std::memcpy(pdd, prqInfoDef.pDriverData, static_cast<size_t>(prqInfoDef.pDriverData->cb));
        }
        SpoolTerminate();
        ULONG fIni = pdd != nullptr ? 1 : 0;
        blSpoolInit = SpoolInitialize(WinQueryAnchorBlock(hwndDlg), pdd, &fIni) ? TRUE : FALSE;
        SpoolBeginSetup(hwndListBox);
    }
    if (!fAntwort || !blSpoolInit)
        WinSendMsg(hwndListBox, LM_DELETEALL, MPVOID, MPVOID);
}

} // namespace

extern const DLGTEMPLATE dlg302 = {
    DLG_DRUCKER,
    "Drucker - Auswahl",
    FS_DLGBORDER | FS_MOUSEALIGN | WS_SAVEBITS | WS_CLIPSIBLINGS,
    FCF_TITLEBAR | FCF_SYSMENU,
    99,
    84,
    202,
    68,
    aDlg302Items,
    sizeof aDlg302Items / sizeof aDlg302Items[0],
};

MRESULT EXPENTRY dpQueryQInfo(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        fVisitedJobProp = 0;
        hwndListBox = WinWindowFromID(hwndDlg, ID_LISTE);
        cwCenter(hwndDlg, WinQueryWindow(hwndDlg, QW_OWNER));
        // Setup mode lasts until the main window ends it after the dialog.
        SpoolBeginSetup(hwndListBox);
        Auffrischen(hwndDlg);
        if (SHORT1FROMMR(WinSendMsg(hwndListBox, LM_QUERYITEMCOUNT, MPVOID, MPVOID)) == 0)
            WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(ID_DIENST), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return MRFROMLONG(FALSE);
    case WM_CONTROL:
        // Enter or a double click on a queue chooses it, as OK does.
        if (SHORT1FROMMP(mp1) == ID_LISTE && SHORT2FROMMP(mp1) == LN_ENTER)
            WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return MRFROMLONG(0);
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK:
            SpoolSetDef();
            WinDismissDlg(hwndDlg, TRUE);
            break;
        case DID_CANCEL:
            WinDismissDlg(hwndDlg, fVisitedJobProp ? TRUE : FALSE);
            break;
        case ID_EINSTELLUNGEN:
            // Without a print service there is nothing to set: it says why.
            if (SpoolJobProp() == 0 && DienstDa(hwndDlg))
                WinAlarm(HWND_DESKTOP, WA_ERROR);
            fVisitedJobProp = 1;
            break;
        case ID_DIENST:
            DienstDa(hwndDlg);
            break;
        default:
            break;
        }
        return MRFROMLONG(0);
    default:
        return WinDefDlgProc(hwndDlg, msg, mp1, mp2);
    }
}
