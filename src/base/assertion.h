// Invariant checks that report their expression's text in diagnostic builds
// and never change what the program does.
#ifndef QUILLON_ASSERTION_H
#define QUILLON_ASSERTION_H

// Reports a failed check (each host defines it: the debugger's output, or
// the simulated host's record). Part of the host seam, declared here so that
// the checks need nothing above the ground.
void PlatReportAssertion(const char* pExpr, const char* pFile, int iLine);

// QASSERT_AS reports pText in place of the expression's own text, for a check
// whose reported text is fixed while the expression behind it is not.
#ifdef QUILLON_DIAGNOSTICS
#define QASSERT(expr) ((expr) ? (void)0 : PlatReportAssertion(#expr, __FILE__, __LINE__))
#define QASSERT_AS(expr, pText) ((expr) ? (void)0 : PlatReportAssertion(pText, __FILE__, __LINE__))
#else
#define QASSERT(expr) ((void)0)
#define QASSERT_AS(expr, pText) ((void)0)
#endif

#endif
