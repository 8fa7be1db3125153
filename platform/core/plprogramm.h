// Running another of the system's programs in place of this one: found beside
// this program's file (the build tree), else at a path relative to it (the
// installed private directory).
#pragma once

// Replaces this process with the program pszName, looked for beside
// /proc/self/exe and then at pszRelativ (relative to that file's directory),
// with argv as its arguments (argv[0] is set to pszName). Returns only when
// neither can be run, errno kept.
void PlProgrammAusfuehren(const char *pszName, const char *pszRelativ, char **argv);

// Whether pszPfad names a regular file this process may execute: 0, else
// the cause as errno (ENOENT, EACCES, EISDIR for a directory or anything
// that is not a regular file).
int PlAusfuehrbar(const char *pszPfad);
