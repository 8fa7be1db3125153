// Waiting in the GUI tests (see guiwarten.h).
#include "guiwarten.h"

#include <time.h>

#include "plwin.h"

void GuiSleepMs(int iMs)
{
    timespec ts{iMs / 1000, (iMs % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

void GuiDispatch()
{
    PlDispatchPending();
}
