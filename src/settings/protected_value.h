// A settings value sealed for the current user with the host's data
// protection, as the settings file keeps it: "dpapi:<base64>".
#ifndef QUILLON_PROTECTED_VALUE_H
#define QUILLON_PROTECTED_VALUE_H

#include <stddef.h>

// The start of a value sealed with the host's data protection.
inline constexpr char kProtectedValuePrefix[] = "dpapi:";

// A key's value as its user takes it: pValue itself, or for "dpapi:<base64>"
// the text the current user's data protection opens from it. 0 when it
// cannot be read back (then pOut is "").
int ReadProtectedValue(const char* pValue, char* pOut, size_t iSize);
// The "dpapi:<base64>" form of pValue for the current user; 0 on failure.
int ProtectValue(const char* pValue, char* pOut, size_t iSize);

#endif
