// One HTTP POST through the system's HTTP client (WinHTTP), its certificate
// checks on and redirects off, with a hard time limit for the whole try: the
// request runs on a thread of its own and a watchdog (the calling thread)
// closes it when the limit passes, whatever the server does.
#include <stdlib.h>
#include <string.h>
#include <windows.h>
#include <winhttp.h>

#include <new>

#include "platform/platform.h"

// Posts one body and reports the result in two ways: pReply says how far the try got, and the
// return value is 1 only for a 2xx status. The URL is widened and split into host, path and query,
// then session, connection and request are opened in turn, each needing the one before. Time spent
// on sending is taken off what the reply may use. The working buffers are static and shared
// between calls, so calls must not overlap.
enum { URL_WIDE_SIZE = 4096, WSA_TIMED_OUT = 10060 };

namespace {
// One try, shared by the caller and the thread that runs it; whichever lets
// go of it last frees it. The thread may outlive the caller's wait: a host
// whose calls a closed handle does not end lets it run on until the server
// ends the connection.
struct HttpTry {
    LONG iRefs;
    CRITICAL_SECTION lock;  // guards the handles and bCut
    int bCut;               // the watchdog closed the handles: the thread touches them no more
    HINTERNET hSession;
    HINTERNET hConnect;
    HINTERNET hRequest;
    uint32_t iTimeoutMs;
    int bSecure;
    INTERNET_PORT iPort;
    wchar_t hostName[URL_WIDE_SIZE];
    wchar_t object[URL_WIDE_SIZE * 2];
    wchar_t contentType[128];
    char* pBody;
    size_t iLength;
    PlatHttpReply reply;  // the thread's result, read by the caller once it ended
};
}  // namespace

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

static void FreeTry(HttpTry* pTry) {
    if (InterlockedDecrement(&pTry->iRefs) != 0) return;
    DeleteCriticalSection(&pTry->lock);
    if (pTry->pBody != nullptr) {
        SecureZeroMemory(pTry->pBody, pTry->iLength);
        free(pTry->pBody);
    }
    // The address may hold a secret: its copies do not stay behind.
    SecureZeroMemory(pTry, sizeof(*pTry));
    free(pTry);
}

// Closes the try's handles once; 0 when the watchdog had closed them already.
static int CloseTryHandles(HttpTry* pTry) {
    EnterCriticalSection(&pTry->lock);
    int bOpen = !pTry->bCut;
    if (bOpen) {
        if (pTry->hRequest != nullptr) WinHttpCloseHandle(pTry->hRequest);
        if (pTry->hConnect != nullptr) WinHttpCloseHandle(pTry->hConnect);
        if (pTry->hSession != nullptr) WinHttpCloseHandle(pTry->hSession);
        pTry->hRequest = pTry->hConnect = pTry->hSession = nullptr;
        pTry->bCut = 1;
    }
    LeaveCriticalSection(&pTry->lock);
    return bOpen;
}

// The request handle while the watchdog has not cut the try; null after.
static HINTERNET LiveRequest(HttpTry* pTry) {
    EnterCriticalSection(&pTry->lock);
    HINTERNET hRequest = pTry->bCut ? nullptr : pTry->hRequest;
    LeaveCriticalSection(&pTry->lock);
    return hRequest;
}

// A header's text as ASCII ("" when it is missing or does not fit).
static void QueryHeaderText(HINTERNET hRequest, DWORD iHeader, char* pOut, size_t iSize) {
    pOut[0] = '\0';
    wchar_t text[PLAT_HTTP_HEADER_SIZE];
    DWORD iBytes = sizeof(text);
    if (!WinHttpQueryHeaders(hRequest, iHeader, WINHTTP_HEADER_NAME_BY_INDEX, text, &iBytes,
                             WINHTTP_NO_HEADER_INDEX))
        return;
    size_t iChars = iBytes / sizeof(wchar_t);
    if (iChars >= iSize) return;
    for (size_t i = 0; i < iChars; ++i) pOut[i] = text[i] > 0 && text[i] < 0x7F ? (char)text[i] : '?';
    pOut[iChars] = '\0';
}

static void SetRequestOptions(HINTERNET hRequest, DWORD iMs) {
    WinHttpSetTimeouts(hRequest, (int)iMs, (int)iMs, (int)iMs, (int)iMs);
    // Under some hosts only this option cuts the wait for the reply headers.
    WinHttpSetOption(hRequest, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &iMs, sizeof(iMs));
    // A 3xx is the answer: the body never goes to an address it names.
    DWORD iPolicy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(hRequest, WINHTTP_OPTION_REDIRECT_POLICY, &iPolicy, sizeof(iPolicy));
    DWORD iFeatures = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(hRequest, WINHTTP_OPTION_DISABLE_FEATURE, &iFeatures, sizeof(iFeatures));
}

static void RunTry(HttpTry* pTry) {
    PlatHttpReply* pReply = &pTry->reply;
    pReply->iOutcome = PlatNet_Failed;
    HINTERNET hSession = WinHttpOpen(L"Quillon", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, 0);
    HINTERNET hConnect =
        hSession != nullptr ? WinHttpConnect(hSession, pTry->hostName, pTry->iPort, 0) : nullptr;
    HINTERNET hRequest =
        hConnect != nullptr
            ? WinHttpOpenRequest(hConnect, L"POST", pTry->object, nullptr, WINHTTP_NO_REFERER,
                                 WINHTTP_DEFAULT_ACCEPT_TYPES, pTry->bSecure ? WINHTTP_FLAG_SECURE : 0)
            : nullptr;
    DWORD iError = GetLastError();
    EnterCriticalSection(&pTry->lock);
    int bCut = pTry->bCut;
    if (!bCut) {
        pTry->hSession = hSession;
        pTry->hConnect = hConnect;
        pTry->hRequest = hRequest;
    }
    LeaveCriticalSection(&pTry->lock);
    if (bCut) {
        // The watchdog came first: these handles are this thread's to close.
        if (hRequest != nullptr) WinHttpCloseHandle(hRequest);
        if (hConnect != nullptr) WinHttpCloseHandle(hConnect);
        if (hSession != nullptr) WinHttpCloseHandle(hSession);
        return;
    }
    if (hRequest == nullptr) {
        pReply->iOutcome = OutcomeOfError(iError);
        return;
    }
    SetRequestOptions(hRequest, pTry->iTimeoutMs);
    BOOL bDone = WinHttpSendRequest(hRequest, pTry->contentType, (DWORD)-1L, (LPVOID)pTry->pBody,
                                    (DWORD)pTry->iLength, (DWORD)pTry->iLength, 0);
    if (bDone) {
        hRequest = LiveRequest(pTry);
        bDone = hRequest != nullptr && WinHttpReceiveResponse(hRequest, nullptr);
    }
    if (!bDone) {
        pReply->iOutcome = OutcomeOfError(GetLastError());
        return;
    }
    if ((hRequest = LiveRequest(pTry)) == nullptr) return;
    DWORD iStatus = 0;
    DWORD iSize = sizeof(iStatus);
    if (!WinHttpQueryHeaders(hRequest, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &iStatus, &iSize, WINHTTP_NO_HEADER_INDEX))
        return;
    QueryHeaderText(hRequest, WINHTTP_QUERY_RETRY_AFTER, pReply->retryAfter, sizeof(pReply->retryAfter));
    QueryHeaderText(hRequest, WINHTTP_QUERY_DATE, pReply->date, sizeof(pReply->date));
    pReply->iStatus = (int32_t)iStatus;
    pReply->iOutcome = PlatNet_Replied;
}

static DWORD WINAPI TryThread(LPVOID pContext) {
    HttpTry* pTry = (HttpTry*)pContext;
    RunTry(pTry);
    CloseTryHandles(pTry);
    FreeTry(pTry);
    return 0;
}

// The parts of pUrl the request needs, into *pTry; 0 when it is no http or
// https URL.
static int CrackUrl(const char* pUrl, HttpTry* pTry) {
    static wchar_t s_url[URL_WIDE_SIZE];
    static wchar_t s_path[URL_WIDE_SIZE];
    static wchar_t s_extra[URL_WIDE_SIZE];
    int bCracked = 0;
    URL_COMPONENTS parts;
    memset(&parts, 0, sizeof(parts));
    parts.dwStructSize = sizeof(parts);
    parts.lpszHostName = pTry->hostName;
    parts.dwHostNameLength = URL_WIDE_SIZE;
    parts.lpszUrlPath = s_path;
    parts.dwUrlPathLength = URL_WIDE_SIZE;
    parts.lpszExtraInfo = s_extra;
    parts.dwExtraInfoLength = URL_WIDE_SIZE;
    if (MultiByteToWideChar(CP_ACP, 0, pUrl, -1, s_url, URL_WIDE_SIZE) != 0 &&
        WinHttpCrackUrl(s_url, 0, 0, &parts) &&
        (parts.nScheme == INTERNET_SCHEME_HTTP || parts.nScheme == INTERNET_SCHEME_HTTPS)) {
        int iLength = _snwprintf(pTry->object, URL_WIDE_SIZE * 2, L"%ls%ls",
                                 s_path[0] != L'\0' ? s_path : L"/", s_extra);
        bCracked = iLength >= 0 && iLength < URL_WIDE_SIZE * 2;
        pTry->iPort = parts.nPort;
        pTry->bSecure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    }
    SecureZeroMemory(s_url, sizeof(s_url));
    SecureZeroMemory(s_path, sizeof(s_path));
    SecureZeroMemory(s_extra, sizeof(s_extra));
    return bCracked;
}

int PlatHttpPost(const char* pUrl, const char* pContentType, const char* pBody, size_t iLength,
                 uint32_t iTimeoutMs, PlatHttpReply* pReply) {
    memset(pReply, 0, sizeof(*pReply));
    pReply->iOutcome = PlatNet_Failed;
    HttpTry* pTry = (HttpTry*)calloc(1, sizeof(HttpTry));
    if (pTry == nullptr) return 0;
    pTry->iRefs = 1;
    InitializeCriticalSection(&pTry->lock);
    pTry->iTimeoutMs = iTimeoutMs;
    int iHeaderLength = _snwprintf(pTry->contentType, 128, L"Content-Type: %hs", pContentType);
    pTry->pBody = (char*)malloc(iLength + 1);
    if (iHeaderLength < 0 || iHeaderLength >= 128 || pTry->pBody == nullptr || !CrackUrl(pUrl, pTry)) {
        FreeTry(pTry);
        return 0;
    }
    memcpy(pTry->pBody, pBody, iLength);
    pTry->iLength = iLength;
    InterlockedIncrement(&pTry->iRefs);
    HANDLE hThread = CreateThread(nullptr, 0, TryThread, pTry, 0, nullptr);
    if (hThread == nullptr) {
        InterlockedDecrement(&pTry->iRefs);
        FreeTry(pTry);
        return 0;
    }
    if (WaitForSingleObject(hThread, iTimeoutMs) == WAIT_OBJECT_0) {
        *pReply = pTry->reply;
    } else if (!CloseTryHandles(pTry)) {
        // The try ended as the time ran out: its own result stands.
        WaitForSingleObject(hThread, INFINITE);
        *pReply = pTry->reply;
    } else {
        pReply->iOutcome = PlatNet_TimedOut;
    }
    CloseHandle(hThread);
    FreeTry(pTry);
    return pReply->iOutcome == PlatNet_Replied && pReply->iStatus >= 200 && pReply->iStatus < 300;
}
