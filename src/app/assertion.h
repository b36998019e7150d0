// Invariant checks that report their expression's text in diagnostic builds
// and never change what the program does.
#ifndef QUILLON_ASSERTION_H
#define QUILLON_ASSERTION_H

#include "platform/platform.h"

#ifdef QUILLON_DIAGNOSTICS
#define QASSERT(expr) ((expr) ? (void)0 : PlatReportAssertion(#expr, __FILE__, __LINE__))
#else
#define QASSERT(expr) ((void)0)
#endif

#endif
