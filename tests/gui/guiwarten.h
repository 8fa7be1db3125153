// Waiting in the GUI tests for a condition, with the program's events
// dispatched between the tries; and the pseudo-terminal of pty.h.
#pragma once
#include "pty.h"

// Waits up to dSekunden for fnReady, dispatching the program's pending
// events between the tries when fDispatch.
template <class F> bool WaitFor(F fnReady, double dSekunden, bool fDispatch);
void GuiSleepMs(int iMs);
void GuiDispatch();

template <class F> bool WaitFor(F fnReady, double dSekunden, bool fDispatch)
{
    for (int i = 0; i < static_cast<int>(dSekunden * 100); ++i) {
        if (fnReady())
            return true;
        if (fDispatch)
            GuiDispatch();
        GuiSleepMs(10);
    }
    return fnReady();
}
