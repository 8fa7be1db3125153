// The program's start-up and its data files, on Qt's offscreen platform: a
// data file that exists but cannot be read is named to the user and kept;
// temporaries left by a program that died are removed.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "util.h"
#include "plcodepage.h"
#include "plfile.h"
#include "tempdir.h"
#include "zt48.h"
#include "zt48com.h"
#include "zt48file.h"

namespace
{
std::vector<std::string> boxes;
ULONG AnswerBox(HWND, PCSZ pszText, PCSZ, ULONG)
{
    boxes.push_back(pszText);
    return MBID_OK;
}

// Reading "ZT48Vgb.Dat" is refused, as for a file of another user.
int VgbNichtLesbar(const char *pszPfad, int iFlags, mode_t mode)
{
    if ((iFlags & O_ACCMODE) == O_RDONLY && std::strcmp(pszPfad, "ZT48Vgb.Dat") == 0) {
        errno = EACCES;
        return -1;
    }
    return ::open(pszPfad, iFlags, mode);
}
} // namespace

class StartDateien : public TempDirTest
{
};

TEST_F(StartDateien, UnreadableDataFileIsNamedAndKeptStaleTemporariesGo)
{
    pid_t pidTot = fork();
    ASSERT_GE(pidTot, 0);
    if (pidTot == 0)
        _exit(0);
    ASSERT_EQ(waitpid(pidTot, nullptr, 0), pidTot);
    const std::string sTemp = "ZT48Geb.Dat.tmp" + std::to_string(pidTot) + "-4";
    WriteFileBytes(sTemp, "half a save");
    const std::string sAlt(448, 'V');
    WriteFileBytes("ZT48Vgb.Dat", sAlt);
    WriteFileBytes("COM1", "no terminal"); // no reader: the files alone matter here

    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    ZT48Resources();
    ASSERT_TRUE(WinRegisterClass(hab, "ZT48", ClientWndProc, CS_SIZEREDRAW, 0));
    PlResponder r{};
    r.pfnMessageBox = AnswerBox;
    r.pfnDialog = [](HWND hwndDlg, ULONG) {
        WinSendMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
    };
    PlSetResponder(&r);
    plFile.pOpen = VgbNichtLesbar;
    ULONG fl = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON |
               FCF_ICON | FCF_SHELLPOSITION | FCF_TASKLIST;
    HWND hwndClient = 0;
    HWND hwnd = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fl, "ZT48", "ZT48", WS_VISIBLE, NULLHANDLE,
                                   ID_RESOURCE, &hwndClient);
    ASSERT_NE(hwnd, 0u);

    // First the data file; the missing port follows once the loop runs.
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("\"ZT48Vgb.Dat\" kann nicht gelesen werden (" + FehlerUrsache(EACCES)),
              std::string::npos)
        << boxes[0];
    EXPECT_FALSE(FileExists(sTemp));

    // A save while it cannot be read leaves it as it is.
    EXPECT_EQ(VgbDatenSave("ZT48Vgb.Dat"), 1u);
    EXPECT_EQ(ReadFileBytes("ZT48Vgb.Dat"), sAlt);
    PlFileReset();

    WinPostMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_BEENDEN), MPVOID);
    QMSG qmsg;
    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0))
        WinDispatchMsg(hab, &qmsg);
    // The missing port is told once the window is shown, before the end.
    EXPECT_EQ(boxes.size(), 2u);
    WinDestroyWindow(hwnd);
    PlSetResponder(nullptr);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}
