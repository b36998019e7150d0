// One HTTP POST through the system's HTTP client (WinHTTP), its certificate
// checks on, within a time limit for the whole try.
#include <stdlib.h>
#include <string.h>
#include <windows.h>
#include <winhttp.h>

#include "platform/platform.h"

// Posts one body and reports the result in two ways: pReply says how far the try got, and the
// return value is 1 only for a 2xx status. The URL is widened and split into host, path and query,
// then session, connection and request are opened in turn, each needing the one before. Time spent
// on sending is taken off what the reply may use. The working buffers are static and shared
// between calls, so calls must not overlap.
enum { URL_WIDE_SIZE = 4096, WSA_TIMED_OUT = 10060 };

// Keeps apart a try that ran out of time, one that found no server, and the rest. It must get the
// error before another system call replaces it.
static int OutcomeOfError(DWORD iError) {
    switch (iError) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSA_TIMED_OUT: return PlatNet_TimedOut;
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CONNECTION_ERROR: return PlatNet_NoConnection;
    default: return PlatNet_Failed;
    }
}

// The time left of the try, at least 1 ms.
static DWORD TimeLeft(DWORD iStart, uint32_t iTimeoutMs) {
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms. With a limit of 10000, 3000 spent leaves 7000, and 12000 spent gives 1, since WinHTTP
    // takes 0 as no limit at all.
    DWORD iSpent = GetTickCount() - iStart;
    return iSpent < iTimeoutMs ? iTimeoutMs - iSpent : 1;
}

static void SetRequestTimeouts(HINTERNET hRequest, DWORD iMs) {
    // The four values are for name lookup, connecting, sending and receiving.
    WinHttpSetTimeouts(hRequest, (int)iMs, (int)iMs, (int)iMs, (int)iMs);
    // Under some hosts only this option cuts the wait for the reply headers.
    WinHttpSetOption(hRequest, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &iMs, sizeof(iMs));
}

int PlatHttpPost(const char* pUrl, const char* pContentType, const char* pBody, size_t iLength,
                 uint32_t iTimeoutMs, PlatHttpReply* pReply) {
    // Set before anything can fail, so that the early returns leave a complete reply. A retry
    // value of -1 means the server named no delay.
    pReply->iOutcome = PlatNet_Failed;
    pReply->iStatus = 0;
    pReply->iRetryAfterSeconds = -1;
    DWORD iStart = GetTickCount();
    static wchar_t s_url[URL_WIDE_SIZE];
    static wchar_t s_hostName[URL_WIDE_SIZE];
    static wchar_t s_path[URL_WIDE_SIZE];
    wchar_t contentType[128];
    // Returns 0 when the URL with its terminator does not fit in the buffer.
    if (MultiByteToWideChar(CP_ACP, 0, pUrl, -1, s_url, URL_WIDE_SIZE) == 0) return 0;
    int iHeaderLength = _snwprintf(contentType, 128, L"Content-Type: %hs", pContentType);
    if (iHeaderLength < 0) return 0;
    URL_COMPONENTS parts;
    memset(&parts, 0, sizeof(parts));
    parts.dwStructSize = sizeof(parts);
    // Giving own buffers makes WinHttpCrackUrl copy each part with a terminator; otherwise it
    // would return pointers into the URL, where the parts run on into each other.
    parts.lpszHostName = s_hostName;
    parts.dwHostNameLength = URL_WIDE_SIZE;
    parts.lpszUrlPath = s_path;
    parts.dwUrlPathLength = URL_WIDE_SIZE;
    static wchar_t s_extra[URL_WIDE_SIZE];
    // The query arrives here apart from the path, so "/a?b=1" splits into "/a" and "?b=1" and is
    // joined again below.
    parts.lpszExtraInfo = s_extra;
    parts.dwExtraInfoLength = URL_WIDE_SIZE;
    if (!WinHttpCrackUrl(s_url, 0, 0, &parts)) return 0;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return 0;
    static wchar_t s_object[URL_WIDE_SIZE * 2];
    // A URL without a path still needs "/" as the object of its request.
    _snwprintf(s_object, URL_WIDE_SIZE * 2, L"%ls%ls", s_path[0] != L'\0' ? s_path : L"/", s_extra);
    // _snwprintf writes no terminator when the text fills the buffer.
    s_object[URL_WIDE_SIZE * 2 - 1] = L'\0';

    int bTaken = 0;
    HINTERNET hSession = WinHttpOpen(L"Quillon", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, 0);
    // After a failed step the later ones are skipped, so GetLastError below still tells of the
    // step that failed.
    HINTERNET hConnect = hSession != nullptr ? WinHttpConnect(hSession, s_hostName, parts.nPort, 0) : nullptr;
    HINTERNET hRequest =
        hConnect != nullptr
            ? WinHttpOpenRequest(hConnect, L"POST", s_object, nullptr, WINHTTP_NO_REFERER,
                                 WINHTTP_DEFAULT_ACCEPT_TYPES,
                                 parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0)
            : nullptr;
    if (hRequest == nullptr) {
        pReply->iOutcome = OutcomeOfError(GetLastError());
    } else {
        SetRequestTimeouts(hRequest, iTimeoutMs);
        // The length -1 makes WinHTTP measure the header text itself. Body length and total length
        // are equal because the whole body goes out with this call.
        BOOL bSent = WinHttpSendRequest(hRequest, contentType, (DWORD)-1L, (LPVOID)pBody, (DWORD)iLength,
                                        (DWORD)iLength, 0);
        if (bSent) {
            // What is left of the try is all the reply gets.
            SetRequestTimeouts(hRequest, TimeLeft(iStart, iTimeoutMs));
            bSent = WinHttpReceiveResponse(hRequest, nullptr);
        }
        // bSent now covers sending and receiving, so a failure of either is reported here.
        if (!bSent) {
            pReply->iOutcome = OutcomeOfError(GetLastError());
        } else {
            DWORD iStatus = 0;
            DWORD iSize = sizeof(iStatus);
            if (WinHttpQueryHeaders(hRequest, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                    WINHTTP_HEADER_NAME_BY_INDEX, &iStatus, &iSize,
                                    WINHTTP_NO_HEADER_INDEX)) {
                // An error status such as 500 is still a reply; only bTaken tells it from success.
                pReply->iOutcome = PlatNet_Replied;
                pReply->iStatus = (int32_t)iStatus;
                DWORD iAfter = 0;
                iSize = sizeof(iAfter);
                // The number flag accepts a delay in seconds; a header holding a date fails the
                // query and leaves -1. The delay is capped at one day, so 100000 becomes 86400.
                if (WinHttpQueryHeaders(hRequest, WINHTTP_QUERY_RETRY_AFTER | WINHTTP_QUERY_FLAG_NUMBER,
                                        WINHTTP_HEADER_NAME_BY_INDEX, &iAfter, &iSize,
                                        WINHTTP_NO_HEADER_INDEX))
                    pReply->iRetryAfterSeconds = iAfter > 86400 ? 86400 : (int32_t)iAfter;
                bTaken = iStatus >= 200 && iStatus < 300;
            }
        }
    }
    // Handles are closed in the reverse order of opening, the request before the connection and
    // session it came from.
    if (hRequest != nullptr) WinHttpCloseHandle(hRequest);
    if (hConnect != nullptr) WinHttpCloseHandle(hConnect);
    if (hSession != nullptr) WinHttpCloseHandle(hSession);
    // The URL may hold a secret: its copies do not stay behind.
    SecureZeroMemory(s_url, sizeof(s_url));
    // The path, query and joined object repeat parts of the URL, so they are cleared along with
    // it. SecureZeroMemory is not optimised away, as a memset of data no longer read could be.
    SecureZeroMemory(s_path, sizeof(s_path));
    SecureZeroMemory(s_extra, sizeof(s_extra));
    SecureZeroMemory(s_object, sizeof(s_object));
    return bTaken;
}
