// The start of the application shell as main() makes it, for the tests that
// drive the real main window.
#pragma once
#include "plwin.h"

// Brings up the window system, the message queue, the dialog templates and
// the main window's class "ZT48"; message boxes are answered by pfnBox.
// Fails the test (fatally) at the first step that does not succeed.
void ShellStarten(HAB *phab, HMQ *phmq, ULONG (*pfnBox)(HWND, PCSZ, PCSZ, ULONG));
