// The Debian packages as built by scripts/build-deb, zt48-dienst (the
// service and zt48c, for a server without a desktop) and zt48 (the window
// program): their file lists, the run paths of the programs and libraries in
// the unpacked tree, the service package's freedom from Qt, X and CUPS, the
// maintainer scripts debhelper wrote, lintian's verdict, and an install,
// remove and purge in a throw-away root (this machine seen through an overlay
// in a private mount namespace, so nothing here changes): the programs start
// and report, the user and group exist, the unit is enabled and verifies, and
// the call records outlive the purge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "befehl.h"
#include "evntest.h"
#include "tempdir.h"
#include "zt48file.h"

namespace fs = std::filesystem;

namespace
{

// A package (not its debug symbols) in the build folder: "zt48" the window
// program's, "zt48-dienst" the service's; with ".changes" the upload's.
std::string Paket(const std::string &sName = "zt48", const char *pszEndung = ".deb")
{
    for (const auto &e : fs::directory_iterator(ZT48_PAKETDIR)) {
        std::string s = e.path().filename().string();
        if (s.rfind(sName + "_", 0) == 0 && s.size() > std::strlen(pszEndung) &&
            s.compare(s.size() - std::strlen(pszEndung), std::string::npos, pszEndung) == 0)
            return e.path().string();
    }
    return "";
}

std::vector<std::string> Zeilen(const std::string &s)
{
    std::vector<std::string> a;
    std::istringstream ss(s);
    for (std::string sZeile; std::getline(ss, sZeile);)
        a.push_back(sZeile);
    return a;
}

// What lintian says beyond its note that it runs as root.
std::string LintianBefund(const std::string &sAus)
{
    std::string r;
    for (const std::string &s : Zeilen(sAus))
        if (s.find("running with root privileges is not recommended") == std::string::npos)
            r += s + "\n";
    return r;
}

class PaketTest : public TempDirTest
{
  protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        sDeb = Paket();
        sDienstDeb = Paket("zt48-dienst");
        ASSERT_NE(sDeb, "") << "no package zt48 in " << ZT48_PAKETDIR;
        ASSERT_NE(sDienstDeb, "") << "no package zt48-dienst in " << ZT48_PAKETDIR;
    }
    std::string sDeb, sDienstDeb;
};

// path -> mode and owner as dpkg-deb lists them; the package's text too.
std::map<std::string, std::string> Dateien(const std::string &sDeb, std::string *psAus)
{
    tBefehl t = Befehl("dpkg-deb -c " + Sh(sDeb));
    EXPECT_EQ(t.iRc, 0) << t.sAus;
    std::map<std::string, std::string> aIst;
    std::regex re(R"(^(\S+) (\S+) +\d+ \S+ \S+ \.(/\S*))");
    for (const std::string &s : Zeilen(t.sAus)) {
        std::smatch m;
        EXPECT_TRUE(std::regex_search(s, m, re)) << s;
        if (m.size() == 4 && m[1].str()[0] != 'd')
            aIst[m[3].str()] = m[1].str() + " " + m[2].str();
    }
    *psAus = t.sAus;
    return aIst;
}

TEST_F(PaketTest, HoldsExactlyTheProgramsFiles)
{
    const std::string r = "-rw-r--r-- root/root", x = "-rwxr-xr-x root/root";
    struct Fall {
        std::string sDeb, sName;
        std::map<std::string, std::string> aSoll;
    } faelle[] = {
        {sDienstDeb,
         "zt48-dienst",
         {
             {"/lib/systemd/system/zt48.service", r},
             {"/usr/bin/zt48c", x},
             {"/usr/lib/sysusers.d/zt48.conf", r},
             {"/usr/lib/zt48/libzt48kw.so", r},
             {ZT48D_IM_PAKET, x},
             {"/usr/share/doc/zt48-dienst/changelog.Debian.gz", r},
             {"/usr/share/doc/zt48-dienst/copyright", r},
             {"/usr/share/lintian/overrides/zt48-dienst", r},
             {"/usr/share/man/man1/zt48c.1.gz", r},
         }},
        {sDeb,
         "zt48",
         {
             {"/usr/bin/zt48", x},
             {"/usr/bin/zt48-start", x},
             {"/usr/lib/zt48/libZT48PRT.so", r},
             {"/usr/lib/zt48/libzt48plat_print.so", r},
             {"/usr/lib/zt48/libzt48plat_win.so", r},
             {"/usr/share/applications/zt48.desktop", r},
             {"/usr/share/doc/zt48/changelog.Debian.gz", r},
             {"/usr/share/doc/zt48/copyright", r},
             {"/usr/share/icons/hicolor/scalable/apps/zt48.svg", r},
             {"/usr/share/lintian/overrides/zt48", r},
             {"/usr/share/man/man1/zt48-start.1.gz", r},
             {"/usr/share/man/man1/zt48.1.gz", r},
         }},
    };
    for (const Fall &f : faelle) {
        SCOPED_TRACE(f.sName);
        std::string sAus;
        EXPECT_EQ(Dateien(f.sDeb, &sAus), f.aSoll) << sAus;
        // Nothing in a multiarch directory, nothing under /var: the call
        // records' directory is the service's, made when it first starts.
        EXPECT_EQ(sAus.find("-linux-gnu"), std::string::npos);
        EXPECT_EQ(sAus.find("./var/"), std::string::npos);
        tBefehl tCopyright = Befehl("dpkg-deb --fsys-tarfile " + Sh(f.sDeb) +
                                    " | tar -xOf - ./usr/share/doc/" + f.sName + "/copyright");
        EXPECT_NE(tCopyright.sAus.find(
                      "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"),
                  std::string::npos);
        EXPECT_NE(tCopyright.sAus.find("License: GPL-3.0+"), std::string::npos);
    }

    // The unit starts the service's program where the package puts it.
    tBefehl tUnit = Befehl("dpkg-deb --fsys-tarfile " + Sh(sDienstDeb) +
                           " | tar -xOf - ./lib/systemd/system/zt48.service");
    std::vector<std::string> aUnit = Zeilen(tUnit.sAus);
    EXPECT_NE(std::find(aUnit.begin(), aUnit.end(), "ExecStart=" ZT48D_IM_PAKET), aUnit.end()) << tUnit.sAus;
}

// Unpacked anywhere, the program and every library find our libraries in
// the private directory beside them through run paths relative to
// themselves, and the system's libraries where the system keeps them.
TEST_F(PaketTest, EveryLibraryResolvesFromTheInstalledPlaces)
{
    std::string sRoot = sDir + "/root";
    for (const std::string &s : {sDienstDeb, sDeb}) {
        tBefehl t = Befehl("dpkg-deb -x " + Sh(s) + " " + Sh(sRoot));
        ASSERT_EQ(t.iRc, 0) << t.sAus;
    }
    std::vector<std::string> aElf = {sRoot + "/usr/bin/zt48", sRoot + "/usr/bin/zt48c"};
    for (const auto &e : fs::directory_iterator(sRoot + "/usr/lib/zt48"))
        aElf.push_back(e.path().string());
    ASSERT_GE(aElf.size(), 5u);
    for (const std::string &sElf : aElf) {
        SCOPED_TRACE(sElf);
        tBefehl tDyn = Befehl("readelf -d " + Sh(sElf));
        ASSERT_EQ(tDyn.iRc, 0) << tDyn.sAus;
        std::smatch m;
        if (std::regex_search(tDyn.sAus, m,
                              std::regex(R"(\((?:RPATH|RUNPATH)\)\s+Library \w+: \[([^\]]*)\])"))) {
            EXPECT_TRUE(m[1].str() == "$ORIGIN" || m[1].str() == "$ORIGIN/../lib/zt48") << m[1].str();
        }
        tBefehl tLdd = Befehl("ldd " + Sh(sElf));
        ASSERT_EQ(tLdd.iRc, 0) << tLdd.sAus;
        EXPECT_EQ(tLdd.sAus.find("not found"), std::string::npos) << tLdd.sAus;
        for (const std::string &s : Zeilen(tLdd.sAus)) {
            std::smatch mLib;
            if (std::regex_search(s, mLib, std::regex(R"(^\s*(lib(?:zt48\w*|ZT48PRT)\.so) => (\S+))"))) {
                EXPECT_EQ(fs::canonical(mLib[2].str()),
                          fs::canonical(sRoot + "/usr/lib/zt48/" + mLib[1].str()))
                    << s;
            }
        }
    }
    tBefehl tLdd = Befehl("ldd " + Sh(sRoot + "/usr/bin/zt48"));
    for (const char *psz : {"libZT48PRT.so", "libzt48kw.so"})
        EXPECT_NE(tLdd.sAus.find(psz), std::string::npos) << psz << "\n" << tLdd.sAus;
}

// A server without a desktop: nothing of the service package loads or asks
// for Qt, X, Mesa or CUPS; the window package brings them and the service.
TEST_F(PaketTest, TheServicePackageNeedsNoDesktop)
{
    std::string sRoot = sDir + "/root";
    tBefehl t = Befehl("dpkg-deb -x " + Sh(sDienstDeb) + " " + Sh(sRoot));
    ASSERT_EQ(t.iRc, 0) << t.sAus;
    // Libraries as ldd names them, packages as Depends names them.
    const std::regex reDesktop(R"(libQt6|libcups|libX11|libxcb|libGL|libEGL|libgbm|libdrm|libfontconfig)");
    const std::regex reDesktopPaket(R"((^|[ ,])(libqt6|qt6-|libcups|cups|libx11|libxcb|libgl|libegl|mesa))");
    for (const char *psz : {ZT48D_IM_PAKET, "/usr/bin/zt48c", "/usr/lib/zt48/libzt48kw.so"}) {
        SCOPED_TRACE(psz);
        tBefehl tLdd = Befehl("ldd " + Sh(sRoot + psz));
        ASSERT_EQ(tLdd.iRc, 0) << tLdd.sAus;
        EXPECT_FALSE(std::regex_search(tLdd.sAus, reDesktop)) << tLdd.sAus;
    }
    tBefehl tDienst = Befehl("dpkg-deb -f " + Sh(sDienstDeb) + " Depends Recommends Pre-Depends");
    EXPECT_FALSE(std::regex_search(tDienst.sAus, reDesktopPaket)) << tDienst.sAus;
    tBefehl tFenster = Befehl("dpkg-deb -f " + Sh(sDeb) + " Depends");
    EXPECT_TRUE(std::regex_search(tFenster.sAus, std::regex(R"(zt48-dienst \(= [^)]+\))"))) << tFenster.sAus;
    EXPECT_TRUE(std::regex_search(tFenster.sAus, std::regex("libqt6widgets6"))) << tFenster.sAus;
}

// debhelper's scripts: the user made before the unit is enabled; the unit
// enabled through deb-systemd-helper and started, restarted or stopped
// through deb-systemd-invoke, only where systemd runs; systemctl only for
// debhelper's guarded daemon-reload; nothing touches the call records.
TEST_F(PaketTest, MaintainerScriptsComeFromDebhelper)
{
    // The window program's package has no scripts: the service is the other's.
    tBefehl tFenster = Befehl("dpkg-deb -e " + Sh(sDeb) + " " + Sh(sDir + "/fenster"));
    ASSERT_EQ(tFenster.iRc, 0) << tFenster.sAus;
    for (const char *psz : {"preinst", "postinst", "prerm", "postrm"})
        EXPECT_FALSE(FileExists(sDir + "/fenster/" + psz)) << psz;
    tBefehl t = Befehl("dpkg-deb -e " + Sh(sDienstDeb) + " " + Sh(sDir + "/control"));
    ASSERT_EQ(t.iRc, 0) << t.sAus;
    struct Fall {
        const char *pszSkript;
        std::vector<const char *> aInOrdnung; // each after the one before
    } faelle[] = {
        {"postinst",
         {"systemd-sysusers ${DPKG_ROOT:+--root=\"$DPKG_ROOT\"} zt48.conf",
          "deb-systemd-helper enable 'zt48.service'", "if [ -d /run/systemd/system ]; then",
          "_dh_action=restart", "_dh_action=start", "deb-systemd-invoke $_dh_action 'zt48.service'"}},
        {"prerm",
         {"[ \"$1\" = remove ] && [ -d /run/systemd/system ]", "deb-systemd-invoke stop 'zt48.service'"}},
        {"postrm", {"if [ \"$1\" = \"purge\" ]; then", "deb-systemd-helper purge 'zt48.service'"}},
    };
    for (const Fall &f : faelle) {
        SCOPED_TRACE(f.pszSkript);
        std::string sSkript = ReadFileBytes(sDir + "/control/" + f.pszSkript);
        ASSERT_NE(sSkript, "");
        EXPECT_EQ(Befehl("sh -n " + Sh(sDir + "/control/" + f.pszSkript)).iRc, 0);
        size_t ulAb = 0;
        for (const char *psz : f.aInOrdnung) {
            size_t ul = sSkript.find(psz, ulAb);
            EXPECT_NE(ul, std::string::npos) << psz << " (in this order)\n" << sSkript;
            if (ul != std::string::npos)
                ulAb = ul;
        }
        for (const std::string &s : Zeilen(sSkript)) {
            if (s.find("systemctl") != std::string::npos) {
                EXPECT_NE(s.find("systemctl --system daemon-reload >/dev/null || true"), std::string::npos)
                    << s;
            }
        }
        EXPECT_EQ(sSkript.find("/var/lib/zt48"), std::string::npos);
        EXPECT_EQ(sSkript.find("rm "), std::string::npos);
    }
    EXPECT_FALSE(FileExists(sDir + "/control/preinst")) << "nothing of our own";
}

TEST_F(PaketTest, LintianFindsNoErrorAndNoWarning)
{
    if (!Vorhanden("lintian"))
        GTEST_FAIL() << "lintian is not installed (scripts/install-deps installs it)";
    for (const std::string &s : {sDienstDeb, sDeb, Paket("zt48", ".changes")}) {
        SCOPED_TRACE(s);
        ASSERT_NE(s, "");
        tBefehl t = Befehl("lintian --fail-on error,warning " + Sh(s));
        EXPECT_EQ(t.iRc, 0) << t.sAus;
        EXPECT_EQ(LintianBefund(t.sAus), "");
    }
}

// This machine seen through an overlay in a mount namespace of this test
// process alone: what dpkg, the maintainer scripts and the program write
// lands in the overlay's upper layer and is gone with the process.
class WegwerfRoot : public PaketTest
{
  protected:
    void SetUp() override
    {
        PaketTest::SetUp();
        if (HasFatalFailure())
            return;
        if (geteuid() != 0)
            GTEST_SKIP() << "installing needs root";
        char achRoot[] = "/tmp/zt48root-XXXXXX";
        ASSERT_NE(mkdtemp(achRoot), nullptr);
        sRoot = achRoot;
        fs::create_directories(sDir + "/oben");
        fs::create_directories(sDir + "/arbeit");
        if (unshare(CLONE_NEWNS) != 0 && errno == EPERM)
            GTEST_SKIP() << "no private mount namespace here: " << std::strerror(errno);
        ASSERT_EQ(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
        std::string sOpt = "lowerdir=/,upperdir=" + sDir + "/oben,workdir=" + sDir + "/arbeit";
        ASSERT_EQ(mount("overlay", sRoot.c_str(), "overlay", 0, sOpt.c_str()), 0) << std::strerror(errno);
        fMontiert = true;
        ASSERT_EQ(mount("/dev", (sRoot + "/dev").c_str(), nullptr, MS_BIND | MS_REC, nullptr), 0);
        ASSERT_EQ(mount("proc", (sRoot + "/proc").c_str(), "proc", 0, nullptr), 0);
    }
    void TearDown() override
    {
        // Only an empty directory is removed: never the machine under it.
        if (fMontiert && umount2(sRoot.c_str(), MNT_DETACH) == 0)
            fMontiert = false;
        if (!fMontiert && !sRoot.empty())
            rmdir(sRoot.c_str());
        PaketTest::TearDown();
    }
    // sBefehl run by /bin/sh inside the root.
    tBefehl Drin(const std::string &sBefehl)
    {
        return Befehl("chroot " + Sh(sRoot) + " /bin/sh -c " + Sh(sBefehl));
    }
    std::string sRoot;
    bool fMontiert = false;
};

TEST_F(WegwerfRoot, InstallRunRemovePurge)
{
    const std::string sWants = sRoot + "/etc/systemd/system/multi-user.target.wants/zt48.service";
    ASSERT_NE(Drin("getent passwd zt48").iRc, 0) << "the machine has a user zt48 already";
    ASSERT_FALSE(fs::is_symlink(sWants));

    // The service alone first, as on a server; the window program after it.
    fs::copy_file(sDienstDeb, sRoot + "/tmp/zt48-dienst.deb", fs::copy_options::overwrite_existing);
    fs::copy_file(sDeb, sRoot + "/tmp/zt48.deb", fs::copy_options::overwrite_existing);
    tBefehl t = Drin("dpkg -i /tmp/zt48-dienst.deb");
    ASSERT_EQ(t.iRc, 0) << t.sAus;

    // The user and its group, made by the package.
    tBefehl tUser = Drin("getent passwd zt48"), tGruppe = Drin("getent group zt48");
    ASSERT_EQ(tUser.iRc, 0) << t.sAus;
    ASSERT_EQ(tGruppe.iRc, 0) << t.sAus;
    std::smatch mU, mG;
    ASSERT_TRUE(std::regex_search(tUser.sAus, mU, std::regex(R"(^zt48:x:(\d+):(\d+):[^:]*:/var/lib/zt48:)")))
        << tUser.sAus;
    ASSERT_TRUE(std::regex_search(tGruppe.sAus, mG, std::regex(R"(^zt48:x:(\d+):)"))) << tGruppe.sAus;
    EXPECT_EQ(mU[2].str(), mG[1].str());
    const uid_t uid = std::stoul(mU[1].str());
    const gid_t gid = std::stoul(mG[1].str());

    // Enabled for boot, and the unit as installed verifies clean here, where
    // the whole system is (with a stand-in where the package does not bring
    // the service's program).
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(sWants, ec), "/lib/systemd/system/zt48.service");
    tBefehl tAn = Befehl("systemctl --root=" + Sh(sRoot) + " is-enabled zt48.service");
    EXPECT_EQ(tAn.sAus, "enabled\n");
    if (!fs::exists(sRoot + ZT48D_IM_PAKET)) {
        WriteFileBytes(sRoot + ZT48D_IM_PAKET, "#!/bin/sh\nexit 0\n");
        fs::permissions(sRoot + ZT48D_IM_PAKET, fs::perms::owner_all);
    }
    tBefehl tVerify = Drin("systemd-analyze verify zt48.service");
    EXPECT_EQ(tVerify.iRc, 0) << tVerify.sAus;
    EXPECT_EQ(tVerify.sAus, "");

    tBefehl tVersion = Drin("zt48c --version");
    EXPECT_EQ(tVersion.iRc, 0) << tVersion.sAus;
    EXPECT_EQ(tVersion.sAus, "zt48c " ZT48_VERSION "\n");

    // Call records in the service's directory as it makes it (group zt48,
    // 2770), reported by the installed program for a member of the group as
    // by the program of this build.
    DatenVorbelegen();
    usAktTlnNr = 0;
    EvnAnruf(11, "05.03.96", "14:07", "   0891234567", "    3", "      0,24 DM");
    EvnAnruf(13, "06.03.96", "09:15", "      0301234", "  100", "      9,99 DM");
    EvnAnruf(11, "14.03.96", "23:59", "     08977123", "   12", "      1,10 DM");
    ASSERT_EQ(SetupDatenSave("ZT48Cfg.Dat"), 0u);
    tLauf tHier = ZT48Lauf({ZT48_PROGRAMM, "--bericht", "1.3.1996", "15.3.1996"});
    ASSERT_EQ(tHier.iRc, 0) << tHier.sFehler;
    EXPECT_NE(tHier.sAus.find("Summe der Gebühren : 11.33 DM\n"), std::string::npos) << tHier.sAus;

    const std::string sDaten = sRoot + "/var/lib/zt48";
    fs::create_directories(sDaten);
    ASSERT_EQ(chown(sDaten.c_str(), uid, gid), 0);
    ASSERT_EQ(chmod(sDaten.c_str(), 02770), 0);
    std::map<std::string, std::string> aAufzeichnung;
    for (const auto &e : fs::directory_iterator(sDir)) {
        if (!e.is_regular_file())
            continue;
        std::string sZiel = sDaten + "/" + e.path().filename().string();
        fs::copy_file(e.path(), sZiel);
        ASSERT_EQ(chown(sZiel.c_str(), uid, gid), 0);
        ASSERT_EQ(chmod(sZiel.c_str(), 0660), 0);
        aAufzeichnung[e.path().filename().string()] = ReadFileBytes(sZiel);
    }
    ASSERT_GE(aAufzeichnung.size(), 3u);
    // zt48c of the service package, then zt48 of the window package once
    // it is installed: the same record for a member of the group.
    auto Bericht = [&](const std::string &sProgramm) {
        return Befehl("chroot --userspec=65534:" + std::to_string(gid) + " " + Sh(sRoot) +
                      " /bin/sh -c 'cd /var/lib/zt48 && HOME=/nonexistent " + sProgramm +
                      " --bericht 1.3.1996 15.3.1996 2>&1'");
    };
    tBefehl tBericht = Bericht("zt48c");
    EXPECT_EQ(tBericht.iRc, 0) << tBericht.sAus;
    EXPECT_EQ(tBericht.sAus, tHier.sAus);
    t = Drin("dpkg -i /tmp/zt48.deb");
    ASSERT_EQ(t.iRc, 0) << t.sAus;
    tVersion = Drin("zt48 --version");
    EXPECT_EQ(tVersion.sAus, "zt48 " ZT48_VERSION "\n");
    tBericht = Bericht("zt48");
    EXPECT_EQ(tBericht.iRc, 0) << tBericht.sAus;
    EXPECT_EQ(tBericht.sAus, tHier.sAus);

    // Remove, then purge: the program goes, the unit's links go with the
    // purge, the call records and the user stay.
    struct Schritt {
        const char *pszBefehl;
        bool fAktiviert;
    } schritte[] = {{"dpkg -r zt48 zt48-dienst", true}, {"dpkg -P zt48 zt48-dienst", false}};
    for (const Schritt &s : schritte) {
        SCOPED_TRACE(s.pszBefehl);
        t = Drin(s.pszBefehl);
        ASSERT_EQ(t.iRc, 0) << t.sAus;
        EXPECT_FALSE(fs::exists(sRoot + "/usr/bin/zt48"));
        EXPECT_FALSE(fs::exists(sRoot + "/usr/bin/zt48c"));
        EXPECT_FALSE(fs::exists(sRoot + ZT48D_IM_PAKET));
        EXPECT_FALSE(fs::exists(sRoot + "/usr/lib/zt48/libZT48PRT.so"));
        EXPECT_EQ(fs::is_symlink(sWants), s.fAktiviert);
        EXPECT_EQ(Drin("getent passwd zt48").iRc, 0);
        struct stat st;
        ASSERT_EQ(stat(sDaten.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 02770u);
        EXPECT_EQ(st.st_uid, uid);
        std::map<std::string, std::string> aDanach;
        for (const auto &e : fs::directory_iterator(sDaten))
            aDanach[e.path().filename().string()] = ReadFileBytes(e.path().string());
        EXPECT_EQ(aDanach, aAufzeichnung);
    }
    EXPECT_NE(Drin("dpkg -s zt48").iRc, 0) << "purged";
    EXPECT_NE(Drin("dpkg -s zt48-dienst").iRc, 0) << "purged";
}

} // namespace
