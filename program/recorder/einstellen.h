// A viewer's change of the recorder's settings, sent over the state socket:
// the recorder checks the sender, validates, writes the file itself, takes
// the settings at once and answers with the result.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "pltypes.h"

// Lines a client sends: "SETUP <hex of the whole ZT48Cfg.Dat record>" and
// "UEBERWACHUNG <key=value&...>" (values percent-encoded, UTF-8). The
// answer block: "antwort=ok", "antwort=abgelehnt" or "antwort=verboten",
// with "grund=..." (UTF-8).
enum : ULONG { EINSTELLEN_OK = 0, EINSTELLEN_ABGELEHNT = 1, EINSTELLEN_VERBOTEN = 2, EINSTELLEN_KEINER = 3 };

// The viewer's side: sends the change and waits for the answer (10 s).
// *psGrund: the reason (UTF-8) of a refusal, or why nobody answered.
ULONG EinstellenSenden(const std::string &sZeile, std::string *psGrund);
std::string EinstellenSetupZeile(const void *pvSetup, size_t cb);
std::string EinstellenUeberwachungZeile(const std::string &sOhneZeile, const std::string &sZeit,
                                        const std::string &sPort, const std::string &sFrei,
                                        const std::string &sBefehl);
// "DATENSCHUTZ <key=value&...>": the privacy section's keys and values (UTF-8).
std::string EinstellenDatenschutzZeile(const std::vector<std::pair<std::string, std::string>> &werte);

// The recorder's side, on the state server's thread: the answer block to a
// line, or "" when the line is no change of settings. uid: the sender's.
std::string EinstellenAnnehmen(const std::string &sZeile, unsigned uid);

// Whether the user may change settings: root, the recorder's own user, or
// one the group database lists in the group zt48-admin (its primary group
// counts too).
bool EinstellenErlaubt(unsigned uid);
