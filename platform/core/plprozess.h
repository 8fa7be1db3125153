// Child processes a program starts and watches itself (posix_spawn(3),
// pidfd_open(2), waitpid(2), kill(2)), and a directory watched for changes
// of one file's name (inotify(7)). No thread of their own: the caller polls
// the descriptors they give.
#pragma once
#include <sys/types.h>

// Starts pszPfad directly (no shell) with argv and envp; its input is
// /dev/null, its output goes where ours does, it starts with no signal
// blocked and every signal at its default, whatever the caller's threads
// block. The child's pid, and in *pfdEnde a descriptor that becomes
// readable when it ends (-1 where the kernel offers none: then poll
// PlProzessEnde). -1 with errno on failure.
pid_t PlProzessStarten(const char *pszPfad, char *const argv[], char *const envp[], int *pfdEnde);

// Whether the child has ended, without waiting; its status in *piStatus.
// The child is reaped then, and fdEnde (when >= 0) closed.
bool PlProzessEnde(pid_t pid, int fdEnde, int *piStatus);

// Sends iSignal to the child. 0 or -1.
int PlProzessSignal(pid_t pid, int iSignal);

// A descriptor that becomes readable when a name in pszVerzeichnis is made,
// changed, renamed or removed; -1 with errno when it cannot be had.
int PlVerzeichnisBeobachten(const char *pszVerzeichnis);

// Reads what is waiting on fd without blocking: true when one of the
// changes concerns pszName (or changes were lost for a full queue).
bool PlBeobachtungBetrifft(int fd, const char *pszName);
