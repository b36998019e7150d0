// The two network addresses a settings file names: a webhook's URL and a
// mail server's "host" or "host:port". One reading of each, for the check
// at load and for the notice that uses it.
#ifndef QUILLON_NET_ADDRESS_H
#define QUILLON_NET_ADDRESS_H

#include <stddef.h>
#include <stdint.h>

// The host of an http:// or https:// URL (after any user part, before any
// port or path); 0 when pUrl is not such a URL.
int GetUrlHost(const char* pUrl, char* pHost, size_t iSize);
// "host" or "host:port" (split at the last colon; the port digits only,
// 1 to 65535, else iDefaultPort): the host into pHost, the port into
// *piPort. 0 when pValue is neither (an empty host or port, a host with a
// blank or a control character, a port out of range or not all digits, a
// host that does not fit); pHost and *piPort are then unspecified.
int ReadHostAndPort(const char* pValue, int32_t iDefaultPort, char* pHost, size_t iSize, int32_t* piPort);

#endif
