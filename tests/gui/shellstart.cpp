// The shell's start-up for the main-window tests.
#include "shellstart.h"

#include <gtest/gtest.h>

#include "zt48.h"

void ShellStarten(HAB *phab, HMQ *phmq, ULONG (*pfnBox)(HWND, PCSZ, PCSZ, ULONG))
{
    *phab = WinInitialize(0);
    // ASSERT in a void function leaves only ShellStarten; callers must check HasFatalFailure()
    // themselves.
    ASSERT_NE(*phab, 0u);
    *phmq = WinCreateMsgQueue(*phab, 0);
    ASSERT_NE(*phmq, 0u);
    ZT48Resources();
    ASSERT_TRUE(WinRegisterClass(*phab, "ZT48", ClientWndProc, CS_SIZEREDRAW, 0));
    // Only the message box is answered; the other responder fields stay zero.
    PlResponder r{};
    r.pfnMessageBox = pfnBox;
    PlSetResponder(&r);
}
