// A pseudo-terminal that plays the telephone system's serial line in the GUI
// tests: linked as COM1 in the working directory, written to from the master.
#pragma once
#include <string>

struct GuiPty {
    int fdMaster = -1;
    std::string sSlave;

    // Opens the pair, raw, and links the slave as sLink. False on failure.
    bool Open(const std::string &sLink = "COM1");
    // Writes the text whole; false on failure.
    bool Write(const std::string &s) const;
    // True when no one holds the slave open any more (the port was closed).
    bool SlaveClosed() const;
    void Close();
    ~GuiPty() { Close(); }
};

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
