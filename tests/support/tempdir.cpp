// Fresh working directory per test.
#include "tempdir.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <stdlib.h>
#include <unistd.h>

// mkdtemp replaces the six X's of the writable array in place with a unique suffix and creates
// that directory, so sDir is the real name and two tests never share a directory.
void TempDirTest::SetUp()
{
    char szTemplate[] = "/tmp/zt48test.XXXXXX";
    ASSERT_NE(mkdtemp(szTemplate), nullptr);
    sDir = szTemplate;
    sOldDir = std::filesystem::current_path().string();
    // The old directory is saved before changing into the new one so that TearDown can return
    // there before removing it.
    std::filesystem::current_path(sDir);
    // The user's settings (the main window's place) go beside the working
    // directory, never into the real user's configuration.
    const char *pszKonfig = getenv("XDG_CONFIG_HOME");
    fKonfigVorher = pszKonfig != nullptr;
    sKonfigVorher = pszKonfig ? pszKonfig : "";
    // The path is a sibling of sDir, not a child: "/tmp/zt48test.ab12Cd" gives
    // "/tmp/zt48test.ab12Cd.config", so it needs its own remove_all in TearDown.
    setenv("XDG_CONFIG_HOME", (sDir + ".config").c_str(), 1);
}

void TempDirTest::TearDown()
{
    // The error_code overloads keep TearDown from throwing when a directory is already gone; the
    // variable is restored or unset to match what SetUp found.
    std::filesystem::current_path(sOldDir);
    std::error_code ec;
    std::filesystem::remove_all(sDir, ec);
    std::filesystem::remove_all(sDir + ".config", ec);
    if (fKonfigVorher)
        setenv("XDG_CONFIG_HOME", sKonfigVorher.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

std::string ReadFileBytes(const std::string &sPath)
{
    std::ifstream in(sPath, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFileBytes(const std::string &sPath, const std::string &sBytes)
{
    std::ofstream out(sPath, std::ios::binary | std::ios::trunc);
    out.write(sBytes.data(), static_cast<std::streamsize>(sBytes.size()));
}

bool FileExists(const std::string &sPath)
{
    return std::filesystem::exists(sPath);
}
