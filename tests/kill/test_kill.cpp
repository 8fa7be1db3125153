// kill -9 of the recorder while lines stream in: the data files keep their
// sizes and load, every log holds whole CR LF lines, no line is logged twice,
// temporaries do not pile up; the lines lost at the kills are counted.
#include <gtest/gtest.h>

#include <cstdio>

#include "killlauf.h"
#include "tempdir.h"
#include "zt48file.h"

namespace
{
class Kill : public TempDirTest
{
};
} // namespace

TEST_F(Kill, FilesStayWholeOverHundredsOfKills)
{
    // Four times the line rate: the recorder meets a backlog at every start.
    tKillErgebnis erg = KillLauf(KILL_LESER, 250, 64, 4711);
    ASSERT_EQ(erg.sFehler, "");
    EXPECT_EQ(erg.iKills, 250);
    EXPECT_EQ(erg.lDoppelt, 0);
    EXPECT_EQ(erg.lBruchAusgewertet, 0) << "a fragment was evaluated as a call";
    EXPECT_LE(erg.iTempMax, 2) << "temporaries pile up";
    EXPECT_EQ(erg.iTempEnde, 0);
    DatenVorbelegen();
    EXPECT_EQ(VgbDatenLoad("ZT48Vgb.Dat"), 0u);
    EXPECT_EQ(TlnGebDatenLoad("ZT48Geb.Dat"), 0u);
    std::printf(
        "%d kills, %ld lines sent: %ld whole lines taken but never logged (%.2f a kill, at most %ld at "
        "once), %ld torn in assembly, %d logs ending in a torn line after a kill (cut off at the next "
        "start)\n",
        erg.iKills, erg.lGesendet, erg.lVerloren, static_cast<double>(erg.lVerloren) / erg.iKills,
        erg.lVerlorenMax, erg.lZerrissen, erg.iAbgerissen);
}
