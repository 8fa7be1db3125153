// A recorder without a window, to be killed: the program's start-up for the
// files (stale temporaries removed, data files loaded) and its reader on COM1
// of the working directory. Writes one byte to standard output once the
// reader runs; ends cleanly on SIGTERM. With an argument N every flush to
// disk takes N ms longer, as on a slow disk.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <unistd.h>

#include "plfile.h"
#include "plthread.h"
#include "zt48com.h"
#include "zt48file.h"

namespace
{
int iFsyncMs = 0;
int FsyncLangsam(int fd)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(iFsyncMs));
    return ::fsync(fd);
}
} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && (iFsyncMs = std::atoi(argv[1])) > 0)
        plFile.pFsync = FsyncLangsam;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    DateienAufraeumen();
    DatenVorbelegen();
    VgbDatenLoad("ZT48Vgb.Dat");
    TlnGebDatenLoad("ZT48Geb.Dat");
    if (ComOpen(&hfCOM, "COM1", 9600, 8, 'N', 1) != 0)
        return 2;
    blStopCom = FALSE;
    int iThread = BeginThread(StartLog, 65536, nullptr);
    if (iThread <= 0)
        return 3;
    if (write(STDOUT_FILENO, "r", 1) != 1)
        return 4;
    int iSig = 0;
    sigwait(&set, &iSig);
    blStopCom = TRUE;
    JoinThread(iThread);
    return 0;
}
