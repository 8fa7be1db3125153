// Builders for the lookup library's input files in tests: a configurator
// file with chosen speed-dial entries.
#pragma once
#include <cstring>
#include <string>

// A configurator file of cb bytes with the right header and all entries free.
inline std::string KonfiguratorDatei(size_t cb = 15212)
{
    std::string s(cb, '\0');
    s.replace(0, 24, "Daten Konfigurator ZT 48");
    return s;
}

// Writes entry k's number and name as they stand in the file: each up to its
// field's size, the rest of the field zero (nothing terminates a full field).
inline void KWEintragSetzen(std::string *ps, int k, const std::string &sNr, const std::string &sName)
{
    size_t ofs = 4012 + 56 * static_cast<size_t>(k);
    ps->replace(ofs, 56, std::string(56, '\0'));
    ps->replace(ofs, sNr.size(), sNr);
    ps->replace(ofs + 17, sName.size(), sName);
}
