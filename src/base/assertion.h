// Invariant checks that report their expression's text in diagnostic builds
// and never change what the program does.
#ifndef QUILLON_ASSERTION_H
#define QUILLON_ASSERTION_H

// Reports a failed check (each host defines it: the debugger's output, or
// the simulated host's record). Part of the host seam, declared here so that
// the checks need nothing above the ground.
void PlatReportAssertion(const char* pExpr, const char* pFile, int iLine);

#ifdef QUILLON_DIAGNOSTICS
#define QASSERT(expr) ((expr) ? (void)0 : PlatReportAssertion(#expr, __FILE__, __LINE__))
#else
#define QASSERT(expr) ((void)0)
#endif

#endif
