// A pseudo-terminal standing in for the telephone system's serial line: the
// test writes into the master side, the program opens the slave side through
// a link "COM1" .. "COM4" in the working directory. Also the charge lines a
// telephone system prints. Used by the serial tests and benchmark.
#pragma once
#include <string>
#include <vector>

class Pty
{
  public:
    // Opens a pseudo-terminal and links pszLink (in the working directory) to
    // its slave side. The slave stays open here too, so its input queue lives
    // while the program closes and reopens the port.
    explicit Pty(const char *pszLink);
    ~Pty();
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    bool Ok() const { return fdMaster >= 0 && fdSlave >= 0; }

    // Writes all bytes into the line, waiting while the line is full.
    // false when the pty refuses them.
    bool Schreiben(const std::string &sBytes);

    // Characters that have arrived on the slave side and wait to be read.
    int Wartend() const;

    // Waits until at least iAnz characters wait on the slave side (the kernel
    // moves written bytes across asynchronously). false after iMs ms.
    bool WartenBisWartend(int iAnz, int iMs) const;

    int fdMaster = -1;
    int fdSlave = -1; // the test's own descriptor of the slave side
    std::string sSlave;
};

// The lines a telephone system prints for iAnzahl lines' worth of traffic:
// pairs of call lines for extensions 11 .. 18 and, after every 20 calls, each
// extension's total and the whole system's total. No line exceeds 80
// characters.
std::vector<std::string> Ladungszeilen(int iAnzahl);

// The lines as they travel on the wire, each ended by CR LF.
std::string AufDerLeitung(const std::vector<std::string> &zeilen);

// Reads the whole file; empty when it is missing.
std::string DateiInhalt(const char *pszName);

// Waits until the file's size reaches cb or iMs ms have passed. true when reached.
bool WartenBisGroesse(const char *pszName, size_t cb, int iMs);
