// A stop seam for the end-to-end tests of the real programs: at a named
// point the process stops itself (SIGSTOP) when ZT48_HALT asks for that
// point, so a test can kill it there with certainty instead of by chance.
#pragma once

// Stops the process when the environment's ZT48_HALT is pszPunkt, or
// "pszPunkt:N" and this is the N-th time the point is passed (counted per
// point and process). Does nothing without ZT48_HALT.
void PlHaltepunkt(const char *pszPunkt);
