// The recorder service's unit and its sysusers.d entry, checked with
// systemd's own tools: the unit verifies clean (its program and manual page
// found), rates at most 2.0 in the offline security check, names the
// installed service program and keeps the settings the recorder and its
// viewers rely on; the entry makes the system user and group in a private
// root. Skipped where systemd's tools are missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "befehl.h"
#include "tempdir.h"

namespace fs = std::filesystem;

namespace
{

std::string Inhalt(const std::string &sPfad)
{
    std::ifstream f(sPfad);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::vector<std::string> Zeilen(const std::string &s)
{
    std::vector<std::string> a;
    std::istringstream ss(s);
    for (std::string sZeile; std::getline(ss, sZeile);)
        a.push_back(sZeile);
    return a;
}

// The value of the unit's first line "sSchluessel=...", or "(none)".
std::string Wert(const std::string &sUnit, const std::string &sSchluessel)
{
    for (const std::string &s : Zeilen(sUnit))
        if (s.rfind(sSchluessel + "=", 0) == 0)
            return s.substr(sSchluessel.size() + 1);
    return "(none)";
}

// The unit with its ExecStart= pointing at sProgramm.
std::string UnitMitProgramm(const std::string &sProgramm)
{
    std::string r;
    for (const std::string &s : Zeilen(Inhalt(ZT48_UNIT)))
        r += (s.rfind("ExecStart=", 0) == 0 ? "ExecStart=" + sProgramm : s) + "\n";
    return r;
}

class DienstUnit : public TempDirTest
{
  protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        if (!Vorhanden("systemd-analyze"))
            GTEST_SKIP() << "systemd-analyze is not installed";
    }
    // A program to stand where the service's program will be: the built one
    // when this tree builds it, else a throw-away script.
    std::string Programm()
    {
#ifdef ZT48D_GEBAUT
        return ZT48D_GEBAUT;
#else
        std::string s = sDir + "/zt48d";
        WriteFileBytes(s, "#!/bin/sh\nexit 0\n");
        fs::permissions(s, fs::perms::owner_all);
        return s;
#endif
    }
};

TEST_F(DienstUnit, NamesTheInstalledServiceProgram)
{
    EXPECT_EQ(Wert(Inhalt(ZT48_UNIT), "ExecStart"), ZT48D_INSTALLIERT);
}

// verify reports nothing for the unit as built; and it does look: a missing
// program or manual page is reported.
TEST_F(DienstUnit, VerifyReportsNothing)
{
    struct Fall {
        const char *pszName;
        bool fProgramm, fHandbuch;
        const char *pszMeldung; // nullptr: no output at all
    } faelle[] = {
        {"as built", true, true, nullptr},
        {"program missing", false, true, "is not executable"},
        {"manual page missing", true, false, "man zt48c(1)"},
    };
    for (const Fall &f : faelle) {
        SCOPED_TRACE(f.pszName);
        fs::remove_all(sDir + "/man");
        if (f.fHandbuch) {
            fs::create_directories(sDir + "/man/man1");
            fs::copy_file(ZT48_MANSEITE, sDir + "/man/man1/zt48.1");
            fs::copy_file(ZT48C_MANSEITE, sDir + "/man/man1/zt48c.1");
        }
        std::string sProgramm = f.fProgramm ? Programm() : sDir + "/fehlt/zt48d";
        WriteFileBytes(sDir + "/zt48.service", UnitMitProgramm(sProgramm));
        tBefehl t =
            Befehl("MANPATH=" + Sh(sDir + "/man") + " systemd-analyze verify " + Sh(sDir + "/zt48.service"));
        if (!f.pszMeldung) {
            EXPECT_EQ(t.iRc, 0) << t.sAus;
            EXPECT_EQ(t.sAus, "");
        } else {
            EXPECT_NE(t.sAus.find(f.pszMeldung), std::string::npos) << t.sAus;
        }
    }
}

TEST_F(DienstUnit, SecurityRatesAtMostTwo)
{
    WriteFileBytes(sDir + "/zt48.service", UnitMitProgramm(Programm()));
    tBefehl t = Befehl("systemd-analyze security --offline=true --no-pager " + Sh(sDir + "/zt48.service"));
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(t.sAus, m, std::regex("Overall exposure level for zt48.service: ([0-9.]+)")))
        << t.sAus;
    double dStufe = std::stod(m[1].str());
    std::printf("exposure level of zt48.service: %.1f (at most 2.0)\n", dStufe);
    EXPECT_LE(dStufe, 2.0) << t.sAus;
}

// What the recorder and the office's viewers rely on: notification and
// watchdog, the user, the directory the group shares, the serial ports and
// nothing else under /dev (never major 4 whole: the virtual consoles share
// it), the bounds, the exit code that needs a person.
TEST_F(DienstUnit, KeepsWhatTheRecorderReliesOn)
{
    std::vector<std::string> aUnit = Zeilen(Inhalt(ZT48_UNIT));
    for (const char *psz :
         {"Type=notify", "User=zt48", "Group=zt48", "SupplementaryGroups=dialout", "StateDirectory=zt48",
          "StateDirectoryMode=2750", "WorkingDirectory=%S/zt48", "UMask=0007", "Restart=on-failure",
          "RestartPreventExitStatus=11", "ExecReload=/bin/kill -HUP $MAINPID", "DevicePolicy=closed",
          "LimitNOFILE=256", "TasksMax=32", "MemoryMax=128M", "WantedBy=multi-user.target"})
        EXPECT_NE(std::find(aUnit.begin(), aUnit.end(), psz), aUnit.end()) << psz;
    std::vector<std::string> aGeraete;
    for (const std::string &s : aUnit)
        if (s.rfind("DeviceAllow=", 0) == 0)
            aGeraete.push_back(s);
    EXPECT_EQ(aGeraete,
              (std::vector<std::string>{"DeviceAllow=/dev/char/4:64 rw", "DeviceAllow=/dev/char/4:65 rw",
                                        "DeviceAllow=/dev/char/4:66 rw", "DeviceAllow=/dev/char/4:67 rw",
                                        "DeviceAllow=char-ttyUSB rw", "DeviceAllow=char-ttyACM rw",
                                        "DeviceAllow=char-pts rw"}));
    // No modules-load.d entry any more: the unit loads the drivers quietly.
    EXPECT_NE(std::find(aUnit.begin(), aUnit.end(), "ExecStartPre=-+/sbin/modprobe -qab usbserial cdc_acm"),
              aUnit.end());
    std::string sWachhund = Wert(Inhalt(ZT48_UNIT), "WatchdogSec");
    EXPECT_TRUE(std::regex_match(sWachhund, std::regex("[0-9]+s"))) << sWachhund;
    EXPECT_GE(std::atoi(sWachhund.c_str()), 10) << "a pass and its flushes fit many times";
}

// systemd-sysusers makes the user and its group from the entry in a private
// root, once however often it runs.
TEST_F(DienstUnit, SysusersMakesUserAndGroup)
{
    if (!Vorhanden("systemd-sysusers"))
        GTEST_SKIP() << "systemd-sysusers is not installed";
    std::string sRoot = sDir + "/root";
    fs::create_directories(sRoot + "/etc");
    for (int i = 0; i < 2; ++i) {
        tBefehl t = Befehl("systemd-sysusers --root=" + Sh(sRoot) + " " + Sh(ZT48_SYSUSERS));
        ASSERT_EQ(t.iRc, 0) << t.sAus;
    }
    std::string sPasswd = ReadFileBytes(sRoot + "/etc/passwd"), sGroup = ReadFileBytes(sRoot + "/etc/group");
    std::smatch mU, mG;
    ASSERT_TRUE(std::regex_search(sPasswd, mU,
                                  std::regex("(^|\n)zt48:x:([0-9]+):([0-9]+):ZT48 call-charge recorder:"
                                             "/var/lib/zt48:/usr/sbin/nologin\n")))
        << sPasswd;
    ASSERT_TRUE(std::regex_search(sGroup, mG, std::regex("(^|\n)zt48:x:([0-9]+):"))) << sGroup;
    EXPECT_EQ(mU[3].str(), mG[2].str()) << "the user's group is zt48";
    EXPECT_TRUE(std::regex_search(sGroup, std::regex("(^|\n)zt48-admin:x:[0-9]+:\n"))) << sGroup;
    EXPECT_LT(std::stoi(mU[2].str()), 1000) << "a system user";
    auto aUser = Zeilen(sPasswd);
    EXPECT_EQ(std::count_if(aUser.begin(), aUser.end(),
                            [](const std::string &s) { return s.rfind("zt48:", 0) == 0; }),
              1)
        << "one user however often it runs";
}

} // namespace
