// Building text lines in the telephone system's fixed columns, for the
// simulator, the tests and the benchmarks.
#pragma once
#include <initializer_list>
#include <string>
#include <utility>

// A line with the given texts placed at their 1-based columns, blanks between.
inline std::string Zeile(std::initializer_list<std::pair<int, std::string>> felder)
{
    std::string s;
    for (const auto &[iSpalte, sText] : felder) {
        size_t iPos = static_cast<size_t>(iSpalte - 1);
        if (s.size() < iPos + sText.size())
            s.resize(iPos + sText.size(), ' ');
        s.replace(iPos, sText.size(), sText);
    }
    return s;
}
