// zt48sim: plays the telephone system on a pseudo-terminal. It links the
// terminal's device as COM1 (or another name) in a working directory and
// prints charge lines on it the way the telephone system prints them on its
// serial port: the two lines of each charged call of extensions 11 to 18,
// the running total of the extension after each call, and now and then the
// total of the whole system; at the line rate of 9600 bit/s or faster, with
// an optional backlog burst at the start.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "spaltenzeile.h"

namespace
{

volatile sig_atomic_t fStop = 0;

void OnSignal(int)
{
    fStop = 1;
}

struct Options {
    std::string sDir = ".";
    std::string sLink = "COM1";
    double dPause = 4.0; // seconds between calls
    int iBacklog = 0;    // calls sent at once at the start
    long lCalls = -1;    // calls in all; -1 until stopped
    bool fFast = false;  // no pacing at the line rate
    unsigned uSeed = 0;
    bool fQuiet = false;
};

void Usage(FILE *f)
{
    std::fputs("usage: zt48sim [-d DIR] [-l NAME] [-i SECONDS] [-b CALLS] [-n CALLS] [-f] [-s SEED] [-q]\n"
               "Plays the telephone system on a pseudo-terminal linked as DIR/NAME (default ./COM1).\n"
               "  -d DIR      working directory of the program (default .)\n"
               "  -l NAME     name of the link (default COM1)\n"
               "  -i SECONDS  pause between two calls (default 4, 0 for none)\n"
               "  -b CALLS    backlog: this many calls at once at the start\n"
               "  -n CALLS    stop after this many calls, once the program has read them\n"
               "  -f          fast: do not pace the characters at 9600 bit/s\n"
               "  -s SEED     seed of the random calls (default: the time)\n"
               "  -q          quiet: do not echo the lines\n",
               f);
}

// Units right-aligned in 5 columns.
std::string Einheiten(long l)
{
    char sz[16];
    std::snprintf(sz, sizeof sz, "%5ld", l % 100000);
    return sz;
}

// An amount in pfennig as the telephone system prints it: "0,36 DM",
// right-aligned in 13 columns.
std::string Betrag(long lPfennig)
{
    char sz[32];
    std::snprintf(sz, sizeof sz, "%10ld,%02ld DM", lPfennig / 100, lPfennig % 100);
    return std::string(sz).substr(std::strlen(sz) - 13);
}

// A destination number, left-aligned in 13 columns.
std::string Ziel(const std::string &s)
{
    return (s + std::string(13, ' ')).substr(0, 13);
}

class Anlage
{
  public:
    explicit Anlage(unsigned uSeed) : rng(uSeed) {}

    // The lines of one charged call and the extension's new total; every
    // fifth call also the whole system's total.
    std::vector<std::string> Gespraech()
    {
        static const char *const apszZiele[] = {
            "089123456",  "0301234567", "0221556677", "069987654", "0711246810", "004312345678",
            "5512345",    "5598765",    "11833",      "040333444", "0800112233", "0171234567",
            "0892345678", "0613112345", "0521998877", "5543210",
        };
        int iTln = std::uniform_int_distribution<int>(11, 18)(rng);
        const char *pszZiel =
            apszZiele[std::uniform_int_distribution<size_t>(0, std::size(apszZiele) - 1)(rng)];
        long lEinheiten = std::uniform_int_distribution<long>(1, 40)(rng);
        long lPfennig = lEinheiten * PF_PRO_EINHEIT;

        std::time_t t = std::time(nullptr);
        std::tm tmJetzt{};
        localtime_r(&t, &tmJetzt);
        char szDatum[16], szZeit[16];
        std::strftime(szDatum, sizeof szDatum, "%d.%m.%y", &tmJetzt);
        std::strftime(szZeit, sizeof szZeit, "%H:%M", &tmJetzt);
        std::string sTln = "Tln " + std::to_string(iTln);

        aSumEinheiten[iTln - 11] += lEinheiten;
        aSumPfennig[iTln - 11] += lPfennig;
        lAnlageEinheiten += lEinheiten;
        lAnlagePfennig += lPfennig;
        ++lGespraeche;

        std::vector<std::string> v = {
            Zeile({{1, "Verb."}, {11, sTln}, {20, szDatum}, {30, szZeit}, {37, "Ruf"}, {45, Ziel(pszZiel)}}),
            Zeile({{1, "Gebuehr"},
                   {11, "Einheiten"},
                   {30, Einheiten(lEinheiten)},
                   {37, "Betrag"},
                   {45, Betrag(lPfennig)}}),
            Zeile({{1, "Stand"},
                   {11, sTln},
                   {20, "Einheiten"},
                   {30, Einheiten(aSumEinheiten[iTln - 11])},
                   {37, "Betrag"},
                   {45, Betrag(aSumPfennig[iTln - 11])}}),
        };
        if (lGespraeche % 5 == 0)
            v.push_back(Zeile({{1, "Anlage"},
                               {11, "Summe"},
                               {20, "Einheiten"},
                               {32, Einheiten(lAnlageEinheiten)},
                               {39, "Betrag"},
                               {47, Betrag(lAnlagePfennig)}}));
        return v;
    }

  private:
    static constexpr long PF_PRO_EINHEIT = 12; // 0,12 DM a unit
    std::mt19937 rng;
    long aSumEinheiten[8] = {};
    long aSumPfennig[8] = {};
    long lAnlageEinheiten = 0;
    long lAnlagePfennig = 0;
    long lGespraeche = 0;
};

// Writes all bytes, waiting while the terminal's queue is full; false once
// stopped or on an error.
bool Schreiben(int fd, const std::string &s)
{
    size_t iPos = 0;
    while (iPos < s.size()) {
        ssize_t n = write(fd, s.data() + iPos, s.size() - iPos);
        if (n < 0) {
            if (errno == EINTR && !fStop)
                continue;
            return false;
        }
        iPos += static_cast<size_t>(n);
    }
    return true;
}

// Sleeps, waking early when stopped.
void Pause(double dSekunden)
{
    while (dSekunden > 0 && !fStop) {
        double d = std::min(dSekunden, 0.1);
        timespec ts{static_cast<time_t>(d), static_cast<long>((d - static_cast<time_t>(d)) * 1e9)};
        nanosleep(&ts, nullptr);
        dSekunden -= d;
    }
}

} // namespace

int main(int argc, char **argv)
{
    Options opt;
    opt.uSeed = static_cast<unsigned>(std::time(nullptr));
    int c;
    while ((c = getopt(argc, argv, "d:l:i:b:n:fs:qh")) != -1) {
        switch (c) {
        case 'd':
            opt.sDir = optarg;
            break;
        case 'l':
            opt.sLink = optarg;
            break;
        case 'i':
            opt.dPause = std::atof(optarg);
            break;
        case 'b':
            opt.iBacklog = std::atoi(optarg);
            break;
        case 'n':
            opt.lCalls = std::atol(optarg);
            break;
        case 'f':
            opt.fFast = true;
            break;
        case 's':
            opt.uSeed = static_cast<unsigned>(std::strtoul(optarg, nullptr, 10));
            break;
        case 'q':
            opt.fQuiet = true;
            break;
        case 'h':
            Usage(stdout);
            return 0;
        default:
            Usage(stderr);
            return 2;
        }
    }
    if (optind != argc || opt.dPause < 0 || opt.iBacklog < 0) {
        Usage(stderr);
        return 2;
    }

    int fdMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fdMaster < 0 || grantpt(fdMaster) != 0 || unlockpt(fdMaster) != 0) {
        std::perror("zt48sim: pseudo-terminal");
        return 1;
    }
    std::string sDevice = ptsname(fdMaster);
    // Holding the terminal open keeps it raw and alive whoever else opens
    // and closes it; raw, so that carriage returns reach the reader as they are.
    int fdSlave = open(sDevice.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (fdSlave < 0 || tcgetattr(fdSlave, &tio) != 0) {
        std::perror("zt48sim: terminal");
        return 1;
    }
    cfmakeraw(&tio);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    tcsetattr(fdSlave, TCSANOW, &tio);

    std::string sLink = opt.sDir + "/" + opt.sLink;
    struct stat st {
    };
    if (lstat(sLink.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            std::fprintf(stderr, "zt48sim: %s exists and is no link; not replaced\n", sLink.c_str());
            return 1;
        }
        unlink(sLink.c_str());
    }
    if (symlink(sDevice.c_str(), sLink.c_str()) != 0) {
        std::fprintf(stderr, "zt48sim: cannot link %s: %s\n", sLink.c_str(), std::strerror(errno));
        return 1;
    }
    if (!opt.fQuiet)
        std::printf("zt48sim: %s -> %s\n", sLink.c_str(), sDevice.c_str());
    std::fflush(stdout);

    struct sigaction sa {
    };
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    Anlage anlage(opt.uSeed);
    Schreiben(fdMaster, Zeile({{1, "Gebuehrenausdruck"}, {20, "Anlage ZT 48"}}) + "\r\n");
    long lGesendet = 0;
    while (!fStop && (opt.lCalls < 0 || lGesendet < opt.lCalls)) {
        bool fBacklog = lGesendet < opt.iBacklog;
        for (const std::string &s : anlage.Gespraech()) {
            if (!opt.fQuiet)
                std::printf("%s\n", s.c_str());
            if (!Schreiben(fdMaster, s + "\r\n"))
                break;
            // 10 bits a character at 9600 bit/s.
            if (!opt.fFast)
                Pause((s.size() + 2) * 10.0 / 9600.0);
        }
        std::fflush(stdout);
        ++lGesendet;
        if (!fBacklog)
            Pause(opt.dPause);
    }
    // With a number of calls given, wait until the program has read them all.
    // What is written to the master reaches the slave's queue a moment later,
    // so right after the last write the count can still be 0: poll on the
    // slave moves the bytes on their way into the queue first, and only then
    // does a count of 0 mean that the program has read everything.
    while (!fStop && opt.lCalls >= 0) {
        pollfd pfd{fdSlave, POLLIN, 0};
        poll(&pfd, 1, 0);
        int iWartend = 0;
        if (ioctl(fdSlave, FIONREAD, &iWartend) != 0 || iWartend == 0)
            break;
        Pause(0.1);
    }

    // The link goes only if it still names this terminal.
    char szZiel[256];
    ssize_t n = readlink(sLink.c_str(), szZiel, sizeof szZiel - 1);
    if (n > 0 && sDevice == std::string(szZiel, static_cast<size_t>(n)))
        unlink(sLink.c_str());
    close(fdSlave);
    close(fdMaster);
    return 0;
}
