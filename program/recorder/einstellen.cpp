// Settings sent by a viewer: encoded into one line, checked, taken and
// answered by the recorder. Compiled with UTF-8 literals: the answers travel
// as the state does.
#include "einstellen.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include "alarm.h"
#include "aufzeichnung.h"
#include "datenschutz.h"
#include "plcodepage.h"
#include "plsocket.h"
#include "zt48com.h"
#include "zt48file.h"
#include "zustand.h"

namespace
{
// Besides root and the recorder's own user, only members of this group may change settings; the
// refusal names it too.
const char szGruppe[] = "zt48-admin";

// Each byte becomes two lowercase hex digits, high nibble first: the bytes 0xAB 0x01 give "ab01".
// AusHex reverses this.
std::string Hex(const void *pv, size_t cb)
{
    static const char ach[] = "0123456789abcdef";
    std::string s;
    const auto *p = static_cast<const unsigned char *>(pv);
    for (size_t i = 0; i < cb; ++i) {
        s += ach[p[i] >> 4];
        s += ach[p[i] & 15];
    }
    return s;
}

// Digits of either case are accepted; any other character gives -1, which makes both decoders
// reject their input.
int HexWert(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool AusHex(const std::string &s, std::string *pBytes)
{
    // An odd length can't be whole bytes, so it fails before *pBytes is touched.
    if (s.size() % 2 != 0)
        return false;
    pBytes->clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        int a = HexWert(s[i]), b = HexWert(s[i + 1]);
        if (a < 0 || b < 0)
            return false;
        *pBytes += static_cast<char>(a * 16 + b);
    }
    return true;
}

// Percent-encoding of a value: everything but letters, digits and "/-._".
std::string Kodiert(const std::string &s)
{
    std::string r;
    for (unsigned char c : s) {
        // '&', '=' and '%' are always escaped, so Paare can split on them before decoding; a blank
        // becomes %20 and ':' %3A, so "08:00 x" gives "08%3A00%20x".
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
            c == '-' || c == '.' || c == '_') {
            r += static_cast<char>(c);
        } else {
            char sz[4];
            std::snprintf(sz, sizeof sz, "%%%02X", c);
            r += sz;
        }
    }
    return r;
}

bool Dekodiert(const std::string &s, std::string *pr)
{
    pr->clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            *pr += s[i];
            continue;
        }
        // A '%' needs two characters after it, so a cut-off escape such as "ab%4" fails the whole
        // value.
        if (i + 2 >= s.size())
            return false;
        int a = HexWert(s[i + 1]), b = HexWert(s[i + 2]);
        if (a < 0 || b < 0)
            return false;
        *pr += static_cast<char>(a * 16 + b);
        i += 2;
    }
    return true;
}

// Builds "antwort=abgelehnt\ngrund=x\n\n", closed by an empty line. Line breaks in the reason
// become blanks because EinstellenSenden reads grund only up to the next line end.
std::string Antwort(const char *pszWas, const std::string &sGrund)
{
    std::string s = std::string("antwort=") + pszWas + "\n";
    if (!sGrund.empty()) {
        std::string g = sGrund;
        for (char &c : g)
            if (c == '\n' || c == '\r')
                c = ' ';
        s += "grund=" + g + "\n";
    }
    return s + "\n";
}

// One change at a time, and never beside a rereading of the settings.
std::mutex mtxEinstellen;

// The setup record: its port must open (else the one read stays), then the
// file is written and the settings are in force.
std::string SetupNehmen(const std::string &sHex)
{
    // The hex must decode to exactly one record; any other size, or a bad digit, refuses before
    // anything changes.
    std::string sBytes;
    if (!AusHex(sHex, &sBytes) || sBytes.size() != sizeof(tSetuptyp))
        return "die Einstellungen sind unvollständig";
    tSetuptyp t;
    std::memcpy(&t, sBytes.data(), sizeof t);
    // ComPort is copied into a zeroed buffer one byte longer, so the name ends with a NUL even
    // when it fills the whole field.
    char szNeu[sizeof t.ComPort + 1] = {};
    std::memcpy(szNeu, t.ComPort, sizeof t.ComPort);
    char szAlt[sizeof t.ComPort + 1] = {};
    ComPortInKraft(szAlt, sizeof szAlt);
    // The port is switched only when its name differs from the one in force. If switching fails,
    // the cause is fetched and the old port reopened, unless none was open, and the CP850 names
    // and cause go back as UTF-8.
    if (std::strcmp(szNeu, szAlt) != 0 && ComPortWechseln(szNeu, 9600, 8, 'N', 1) != 0) {
        char szUrsache[CCH_GERAET + 160];
        ComUrsacheMelden(szNeu, szUrsache, sizeof szUrsache);
        if (szAlt[0] != '\0')
            ComPortWechseln(szAlt, 9600, 8, 'N', 1);
        return "die Schnittstelle " + Cp850ToUtf8(std::string_view(szNeu)) + " ist nicht zu öffnen (" +
               Cp850ToUtf8(std::string_view(szUrsache)) + "); die Aufzeichnung liest weiter " +
               Cp850ToUtf8(std::string_view(szAlt));
    }
    // The previous record is kept so that a failed save leaves the settings in memory as they
    // were.
    tSetuptyp tVorher = tSetupDaten;
    tSetupDaten = t;
    if (SetupDatenSave("ZT48Cfg.Dat") != 0) {
        tSetupDaten = tVorher;
        return "ZT48Cfg.Dat ist nicht zu schreiben";
    }
    return "";
}

// The pairs "key=value&..." of a change, decoded; false when garbled.
bool Paare(const std::string &sDaten, std::vector<std::pair<std::string, std::string>> *pPaare)
{
    // Splits at '&', then each pair at its first '=', and decodes afterwards so encoded '&' and
    // '=' survive. "a=1&b=x%3Dy" gives (a,1),(b,x=y); "" gives no pairs; the empty part in
    // "a=1&&b=2" has no '=' and fails all.
    size_t i = 0;
    while (i < sDaten.size()) {
        size_t j = sDaten.find('&', i);
        if (j == std::string::npos)
            j = sDaten.size();
        std::string sPaar = sDaten.substr(i, j - i), sSchluessel, sWert;
        size_t k = sPaar.find('=');
        if (k == std::string::npos || !Dekodiert(sPaar.substr(0, k), &sSchluessel) ||
            !Dekodiert(sPaar.substr(k + 1), &sWert))
            return false;
        pPaare->emplace_back(sSchluessel, sWert);
        i = j + 1;
    }
    return true;
}

// The watch's settings: each checked as the file's reader checks it (the
// command as the recorder's user sees it), then written and taken.
std::string UeberwachungNehmen(const std::string &sDaten)
{
    // Starts from the defaults, not the file's current values, so a key left out of the line is
    // written with its default.
    tUeberwachung t = UeberwachungVorgabe();
    std::vector<std::pair<std::string, std::string>> paare;
    if (!Paare(sDaten, &paare))
        return "die Einstellungen sind unvollständig";
    // The first bad key refuses the whole line; an unknown key comes back with an empty default,
    // so its reason has no parenthesis.
    for (const auto &[sSchluessel, sWert] : paare) {
        std::string sVorgabe;
        if (!UeberwachungWertLesen(sSchluessel.c_str(), sWert.c_str(), &t, &sVorgabe))
            return sSchluessel + "=" + sWert + " ist ungültig" +
                   (sVorgabe.empty() ? "" : " (" + sVorgabe + ")");
    }
    std::string sFehler;
    // The file is written only after every value passed; AlarmEinstellungenLesen then takes the
    // new values, still under the caller's lock.
    if (!UeberwachungSchreiben(UEBERWACHUNG_DATEI, t, &sFehler))
        return sFehler;
    AlarmEinstellungenLesen();
    return "";
}

// The privacy settings, the same way.
std::string DatenschutzNehmen(const std::string &sDaten)
{
    // Same steps as UeberwachungNehmen with the privacy reader, defaults and writer; the writer is
    // given UEBERWACHUNG_DATEI and DatenschutzEinstellungenLesen takes the result.
    tDatenschutz t = DatenschutzVorgabe();
    std::vector<std::pair<std::string, std::string>> paare;
    if (!Paare(sDaten, &paare))
        return "die Einstellungen sind unvollständig";
    for (const auto &[sSchluessel, sWert] : paare) {
        std::string sVorgabe;
        if (!DatenschutzWertLesen(sSchluessel.c_str(), sWert.c_str(), &t, &sVorgabe))
            return sSchluessel + "=" + sWert + " ist ungültig" +
                   (sVorgabe.empty() ? "" : " (" + sVorgabe + ")");
    }
    std::string sFehler;
    if (!DatenschutzSchreiben(UEBERWACHUNG_DATEI, t, &sFehler))
        return sFehler;
    DatenschutzEinstellungenLesen();
    return "";
}
} // namespace

bool EinstellenErlaubt(unsigned uid)
{
    // Root, and the recorder's own user (a second window of the user who
    // records in a directory of their own).
    if (uid == 0 || uid == geteuid())
        return true;
    // Otherwise both the uid and the group must exist; the user counts as a member through the
    // primary group or as a name in the group's member list.
    const struct group *pg = getgrnam(szGruppe);
    const struct passwd *pw = getpwuid(static_cast<uid_t>(uid));
    if (pg == nullptr || pw == nullptr)
        return false;
    if (pw->pw_gid == pg->gr_gid)
        return true;
    for (char **pp = pg->gr_mem; pp != nullptr && *pp != nullptr; ++pp)
        if (std::strcmp(*pp, pw->pw_name) == 0)
            return true;
    return false;
}

std::string EinstellenAnnehmen(const std::string &sZeile, unsigned uid)
{
    // The prefixes include their blank, which is why 6, 12 and 13 characters are cut off below;
    // any other line returns "" and is left to the state server.
    bool fSetup = sZeile.rfind("SETUP ", 0) == 0;
    bool fUeberwachung = sZeile.rfind("UEBERWACHUNG ", 0) == 0;
    bool fDatenschutz = sZeile.rfind("DATENSCHUTZ ", 0) == 0;
    if (!fSetup && !fUeberwachung && !fDatenschutz)
        return "";
    if (!EinstellenErlaubt(uid))
        return Antwort("verboten", std::string("nur für Mitglieder der Gruppe ") + szGruppe);
    std::string sGrund;
    {
        // The lock covers taking and rereading only; ZustandNeuGelesen runs after it is released
        // and only on success.
        std::lock_guard<std::mutex> lock(mtxEinstellen);
        sGrund = fSetup         ? SetupNehmen(sZeile.substr(6))
                 : fDatenschutz ? DatenschutzNehmen(sZeile.substr(12))
                                : UeberwachungNehmen(sZeile.substr(13));
    }
    if (!sGrund.empty())
        return Antwort("abgelehnt", sGrund);
    ZustandNeuGelesen();
    return Antwort("ok", "");
}

std::string EinstellenSetupZeile(const void *pvSetup, size_t cb)
{
    // SetupNehmen refuses the line unless cb is the size of the whole record.
    return "SETUP " + Hex(pvSetup, cb);
}

std::string EinstellenUeberwachungZeile(const std::string &sOhneZeile, const std::string &sZeit,
                                        const std::string &sPort, const std::string &sFrei,
                                        const std::string &sBefehl)
{
    return "UEBERWACHUNG OhneZeileMinuten=" + Kodiert(sOhneZeile) + "&Geschaeftszeit=" + Kodiert(sZeit) +
           "&PortMinuten=" + Kodiert(sPort) + "&FreiMB=" + Kodiert(sFrei) + "&Befehl=" + Kodiert(sBefehl);
}

// Keys and values are both encoded; an empty list gives "DATENSCHUTZ " alone, which
// DatenschutzNehmen takes as all defaults.
std::string EinstellenDatenschutzZeile(const std::vector<std::pair<std::string, std::string>> &werte)
{
    std::string s = "DATENSCHUTZ ";
    for (size_t i = 0; i < werte.size(); ++i)
        s += (i > 0 ? "&" : "") + Kodiert(werte[i].first) + "=" + Kodiert(werte[i].second);
    return s;
}

ULONG EinstellenSenden(const std::string &sZeile, std::string *psGrund)
{
    psGrund->clear();
    int fd = ZustandVerbinden(psGrund);
    if (fd < 0)
        return EINSTELLEN_KEINER;
    std::string sRest, sBlock;
    ULONG ulRc = EINSTELLEN_KEINER;
    if (!PlSockZeileSenden(fd, sZeile)) {
        *psGrund = "die Aufzeichnung antwortet nicht";
    } else {
        // State blocks pushed meanwhile are not the answer.
        for (;;) {
            // Each read waits up to 10000 ms; blocks not starting with "antwort=" are state pushes
            // and are skipped, and each one restarts the wait.
            int iRc = PlSockBlockLesen(fd, &sRest, &sBlock, 10000);
            if (iRc != 0) {
                *psGrund = iRc == 1 && sBlock.empty() && sRest.rfind("zu viele", 0) == 0
                               ? "zu viele Verbindungen"
                               : "die Aufzeichnung antwortet nicht";
                break;
            }
            if (sBlock.rfind("antwort=", 0) != 0)
                continue;
            size_t i = sBlock.find("grund=");
            if (i != std::string::npos)
                *psGrund = sBlock.substr(i + 6, sBlock.find('\n', i) - i - 6);
            // Any answer other than ok or verboten maps to EINSTELLEN_ABGELEHNT.
            ulRc = sBlock.rfind("antwort=ok\n", 0) == 0         ? EINSTELLEN_OK
                   : sBlock.rfind("antwort=verboten\n", 0) == 0 ? EINSTELLEN_VERBOTEN
                                                                : EINSTELLEN_ABGELEHNT;
            break;
        }
    }
    // The socket is closed on every path after connecting; ulRc stays EINSTELLEN_KEINER when no
    // answer came.
    PlSockTrennen(fd);
    return ulRc;
}
