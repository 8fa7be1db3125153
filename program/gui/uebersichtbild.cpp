// The page of the overview: what each chart shows and how it is labelled.
#include "uebersichtbild.h"

#include <string>

namespace
{
// Monday first: row w of the heat map gets apszKurz[w], so row 0 of aulWocheStunde is read as
// Monday.
const char *const apszKurz[7] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};

// For example "<month name> 2024", built from UebMonatsname and the year.
std::string MonatText(int iJahr, int iMonat)
{
    return std::string(UebMonatsname(iMonat)) + " " + std::to_string(iJahr);
}
} // namespace

// The last entry of aMonat is the chosen month and the one before it is the previous month. Both
// the subscriber bars and the month bars index with these two positions.
PlBild UebersichtBild(const tUebersicht &u)
{
    PlBild b{};
    const int iJetzt = UEB_MONATE - 1, iVorher = UEB_MONATE - 2;
    int iVJahr, iVMonat;
    UebMonat(u, iVorher, &iVJahr, &iVMonat);
    const tUebSumme &g = u.aMonat[iJetzt];
    b.sTitel = "Übersicht " + MonatText(u.iJahr, u.iMonat) + ": " + std::to_string(g.ulGespraeche) +
               " Gespräche, " + UebBetrag(g.dHundertstel);
    if (u.blMonatsdatei)
        b.sFuss = "Monatssummen aus ZT48Monat.csv eingerechnet.";

    b.sWertachse = "Betrag";
    b.sTitel1 = "Kosten je Nebenstelle";
    b.asReihe[0] = MonatText(u.iJahr, u.iMonat);
    b.asReihe[1] = MonatText(iVJahr, iVMonat);
    b.sAchse1 = "Nebenstelle";
    for (int t = 0; t < UEB_TLN; ++t) {
        // A subscriber that UebTlnZeigen rejects gets no bar and no gap.
        if (!UebTlnZeigen(u, t))
            continue;
        PlBildBalken k{};
        // Subscriber t is labelled t + 11 (t = 0 gives "11"). The collective slot UEB_TLN_SONSTIGE
        // shows "?".
        k.sName = t == UEB_TLN_SONSTIGE ? "?" : std::to_string(t + 11);
        k.sTipp = "Nebenstelle " + UebTlnName(t);
        // Index 0 is the chosen month and index 1 the previous month, in the same order as
        // asReihe.
        k.adWert[0] = u.aTln[t][iJetzt].dHundertstel;
        k.adWert[1] = u.aTln[t][iVorher].dHundertstel;
        b.aGruppen.push_back(k);
    }

    b.sTitel2 = "Kosten der letzten zwölf Monate";
    b.sAchse2 = "Monat";
    // The last month bar, the chosen month, is the one highlighted.
    b.iHervor = iJetzt;
    for (int i = 0; i < UEB_MONATE; ++i) {
        int iJ, iM;
        UebMonat(u, i, &iJ, &iM);
        PlBildBalken k{};
        // The first three bytes of the month name serve as the short axis label.
        k.sName = std::string(UebMonatsname(iM)).substr(0, 3);
        k.sTipp = MonatText(iJ, iM) + " (" + std::to_string(u.aMonat[i].ulGespraeche) + " Gespräche)";
        k.adWert[0] = u.aMonat[i].dHundertstel;
        b.aMonate.push_back(k);
    }

    b.sTitel3 = "Gespräche nach Wochentag und Stunde";
    b.sAchse3Zeilen = "Wochentag";
    b.sAchse3Spalten = "Stunde";
    for (int w = 0; w < 7; ++w) {
        b.asZeilen[w] = apszKurz[w];
        for (int h = 0; h < 24; ++h)
            b.aulFeld[w][h] = u.aulWocheStunde[w][h];
    }

    b.sTitel4 = "Die zehn teuersten Ziele";
    b.tKopf = {{"Rang", "Telefonnummer", "Name", "Betrag"}};
    b.sLeer = "keine Gespräche in diesem Monat";
    // The rank is the position in aZiele plus one. An empty aZiele leaves aListe empty, and sLeer
    // holds the text for that case.
    for (size_t i = 0; i < u.aZiele.size(); ++i) {
        const tUebZiel &z = u.aZiele[i];
        b.aListe.push_back({{std::to_string(i + 1), z.sNummer, z.sName, UebBetrag(z.tSumme.dHundertstel)}});
    }
    return b;
}
