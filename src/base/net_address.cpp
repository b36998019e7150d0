// Reading a webhook's URL and a mail server's address.
#include "base/net_address.h"

#include <string.h>

// A host holds no blank and no control character.
static int IsHostText(const char* p, size_t iLength) {
    for (size_t i = 0; i < iLength; ++i) {
        unsigned char c = (unsigned char)p[i];
        if (c <= 0x20 || c == 0x7F) return 0;
    }
    return 1;
}

// The scheme is matched in lower case only, and with iSize above 0 every refusal leaves pHost as
// "".
int GetUrlHost(const char* pUrl, char* pHost, size_t iSize) {
    if (iSize > 0) pHost[0] = '\0';
    const char* p = nullptr;
    if (strncmp(pUrl, "http://", 7) == 0) p = pUrl + 7;
    if (strncmp(pUrl, "https://", 8) == 0) p = pUrl + 8;
    if (p == nullptr) return 0;
    // Cutting at the path, query or fragment first keeps an @ or a colon further on from being
    // read as part of the host.
    size_t iAuthority = strcspn(p, "/?#");
    // A user part (user:password@) is never named.
    const char* pAt = nullptr;
    // The last @ counts, so a password holding one is dropped whole: "u:a@b@host" gives "host".
    for (size_t i = 0; i < iAuthority; ++i) {
        if (p[i] == '@') pAt = p + i;
    }
    if (pAt != nullptr) {
        iAuthority -= (size_t)(pAt + 1 - p);
        p = pAt + 1;
    }
    size_t iLength = iAuthority;
    // An IPv6 address has colons of its own, so it ends at its bracket and keeps both:
    // "[::1]:8080" gives "[::1]".
    if (p[0] == '[') {
        const char* pClose = (const char*)memchr(p, ']', iAuthority);
        iLength = pClose != nullptr ? (size_t)(pClose + 1 - p) : iAuthority;
    } else {
        const char* pColon = (const char*)memchr(p, ':', iAuthority);
        if (pColon != nullptr) iLength = (size_t)(pColon - p);
    }
    // A length equal to iSize is refused too, as the terminator needs a byte.
    if (iLength == 0 || iLength >= iSize) return 0;
    if (!IsHostText(p, iLength)) return 0;
    memcpy(pHost, p, iLength);
    pHost[iLength] = '\0';
    return 1;
}

int ReadHostAndPort(const char* pValue, int32_t iDefaultPort, char* pHost, size_t iSize, int32_t* piPort) {
    const char* pColon = strrchr(pValue, ':');
    size_t iHost = pColon != nullptr ? (size_t)(pColon - pValue) : strlen(pValue);
    *piPort = iDefaultPort;
    if (pColon != nullptr) {
        const char* p = pColon + 1;
        int32_t iPort = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            iPort = iPort * 10 + (*p - '0');
            // Checked after each digit, so a long row of digits is refused before iPort can
            // overflow.
            if (iPort > 65535) return 0;
        }
        // Refuses "mail:", "mail:25x" and "mail:0"; a colon must be followed by a whole port.
        if (p == pColon + 1 || *p != '\0' || iPort == 0) return 0;
        *piPort = iPort;
    }
    if (iHost == 0 || iHost >= iSize || !IsHostText(pValue, iHost)) return 0;
    memcpy(pHost, pValue, iHost);
    pHost[iHost] = '\0';
    return 1;
}
