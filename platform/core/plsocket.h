// A local stream socket that pushes text to every client: the server in a
// thread of its own (poll on the listening socket, the clients and an
// eventfd), and the client's side (connect, read lines, send a line). Plain
// POSIX: Unix domain sockets, poll(2), eventfd(2).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "pltypes.h"

struct PlSockServer;

// What the server asks of its owner: the text every client gets on connect
// and after each PlSockWecken, and what to do with a line a client sent
// (without its line end). Both are called on the server's thread.
// pfnAnfrage (may be missing): a line the owner answers to its sender
// alone, given the sender's user id (SO_PEERCRED); an empty answer hands the
// line on to pfnZeile.
struct PlSockRufe {
    std::string (*pfnText)();
    void (*pfnZeile)(const std::string &sZeile);
    std::string (*pfnAnfrage)(const std::string &sZeile, unsigned uid) = nullptr;
};

// At most this many clients at once, and this many of one user: one beyond
// is told "zu viele Verbindungen" and closed. When no descriptor is left
// for a new client, a spare one lets it be told; the listening socket never
// keeps the server spinning.
enum { PL_SOCK_KLIENTEN_MAX = 64, PL_SOCK_JE_BENUTZER = 8 };

// Creates the socket file pszPfad (mode 0660 whatever the umask) and starts
// the server's thread. A socket of that name left behind is replaced: the
// caller holds the directory's lock, so no live server can own it; any other
// file of that name stays, and the start fails with EEXIST. nullptr on
// failure, errno kept.
PlSockServer *PlSockStarten(PCSZ pszPfad, PlSockRufe tRufe);

// Something changed: every client gets the text anew. Never blocks; many
// calls before the thread runs cost one push.
void PlSockWecken(PlSockServer *pServer);

// The rounds the server's loop has made so far, and a wake-up that makes it
// come round once more without pushing anything: a watchdog that sees the
// count unchanged at its next call knows the thread hangs.
uint64_t PlSockRunde(PlSockServer *pServer);

// How many clients are connected: with none, a change need not wake the
// server (a client that connects gets the text then).
size_t PlSockKlienten(PlSockServer *pServer);

// Stops the thread, closes every client and removes the socket file.
void PlSockBeenden(PlSockServer *pServer);

// Bytes a client may have waiting unsent before it is dropped: a client that
// does not read must never hold the server up.
enum { PL_SOCK_RUECKSTAU = 64 * 1024 };

// ---------------------------------------------------------------------------
// The client's side.

// Connects to the socket pszPfad: the descriptor, or -1 (errno kept).
int PlSockVerbinden(PCSZ pszPfad);

// Reads one block: lines up to an empty line, the line ends kept, into
// *psBlock; bytes read past the block stay in *psRest for the next call.
// Waits at most iMs milliseconds (-1: without limit) for it. 0 a block;
// 1 the server closed the connection (or it failed); 2 the time passed;
// 3 more than PL_SOCK_BLOCK_MAX bytes came without a whole block.
enum { PL_SOCK_BLOCK_MAX = 64 * 1024 };
int PlSockBlockLesen(int fd, std::string *psRest, std::string *psBlock, int iMs);

// The user id of the process at the other end (SO_PEERCRED). 0 or -1.
int PlSockPartner(int fd, unsigned *puid);

// Sends one line (the line end added). false when the connection is gone.
bool PlSockZeileSenden(int fd, const std::string &sZeile);

// Ends the connection for both sides at once: a thread waiting in
// PlSockBlockLesen on it returns 1. The descriptor stays to be closed.
void PlSockAbbrechen(int fd);

// Closes the connection.
void PlSockTrennen(int fd);
