// A pseudo-terminal standing in for the telephone system's serial line: the
// test writes into the master side, the program opens the slave side through
// a link "COM1" .. "COM4" in the working directory.
#pragma once
#include <string>

class Pty
{
  public:
    Pty() = default;
    // Opens a pseudo-terminal and links pszLink to its slave side, keeping
    // the test's own descriptor of the slave open, so its input queue lives
    // while the program closes and reopens the port. Ok() tells the outcome.
    explicit Pty(const char *pszLink);
    ~Pty() { Close(); }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    // Opens the pair, raw from the start (a carriage return written before
    // the program configures the port stays one), and links the slave as
    // sLink without holding it, so SlaveClosed can tell when the program let
    // go of the port. False on failure.
    bool Open(const std::string &sLink = "COM1");

    bool Ok() const { return fdMaster >= 0 && fdSlave >= 0; }

    // Writes all bytes into the line, waiting while the line is full.
    // false when the pty refuses them.
    bool Write(const std::string &sBytes) const;

    // True when no one holds the slave open any more (the port was closed).
    bool SlaveClosed() const;

    // Characters that have arrived on the held slave side and wait to be read.
    int Wartend() const;

    // Waits until at least iAnz characters wait on the held slave side (the
    // kernel moves written bytes across asynchronously). false after iMs ms.
    bool WartenBisWartend(int iAnz, int iMs) const;

    void Close();

    int fdMaster = -1;
    int fdSlave = -1; // the test's own descriptor of the slave side, if held
    std::string sSlave;
};
