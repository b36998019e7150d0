// Showing the control characters of an outside text as '?'.
#include "log/printable_text.h"

#include "base/bounded_format.h"

int CopyPrintable(char* pTarget, size_t iSize, const char* pText) {
    int bFitted = BoundedCopy(pTarget, iSize, pText);
    for (char* p = pTarget; *p != '\0'; ++p) {
        if ((unsigned char)*p < 0x20 || *p == 0x7F) *p = '?';
    }
    return bFitted;
}
