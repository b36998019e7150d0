// One SMTP exchange over Winsock, with STARTTLS through the system's TLS
// (Schannel) whenever the server offers it and the server's certificate
// checked here right after the handshake; a login only ever inside TLS, and
// every wait bounded by the try's one deadline.
#define SECURITY_WIN32
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS  // the chain's fetches bounded by the try's time left
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
// Winsock before the rest of Windows, and Schannel after it.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wincrypt.h>
#include <schannel.h>
#include <security.h>
// clang-format on

#include "base/base64.h"
#include "platform/platform.h"

enum { RAW_SIZE = 64 * 1024, PLAIN_SIZE = 64 * 1024, LINE_SIZE = 1024, SEND_PIECE = 8 * 1024 };
// The AUTH PLAIN login: its raw bytes at the most, and the room of its base64.
enum { LOGIN_RAW_SIZE = 2048, LOGIN_TEXT_SIZE = 2 * LOGIN_RAW_SIZE };
static_assert((LOGIN_RAW_SIZE + 2) / 3 * 4 + 1 <= LOGIN_TEXT_SIZE, "any login's base64 fits its room");

namespace {
// State of one exchange. The bHave flags tell Close which Schannel handles to free, and bTls
// switches SendBytes and ReceivePlain to encrypted records. Only the first iRaw bytes of raw and
// iPlain bytes of plain are valid.
struct Connection {
    SOCKET hSocket;
    DWORD iStart;
    uint32_t iTimeoutMs;
    // Set when a wait runs out; the helpers return a bare 0 for any failure, and this later tells
    // a timeout from a lost connection.
    int bTimedOut;
    int bTls;
    CredHandle credentials;
    CtxtHandle context;
    int bHaveCredentials;
    int bHaveContext;
    // Filled at the end of Handshake; SendBytes lays out each TLS record by these sizes.
    SecPkgContext_StreamSizes sizes;
    char raw[RAW_SIZE];  // bytes received, not yet decrypted
    size_t iRaw;
    char plain[PLAIN_SIZE];  // bytes of the exchange, not yet read as lines
    size_t iPlain;
};

// Over 128 KB with its two buffers, a lot to put on a thread's stack.
Connection s_connection;
}  // namespace

static DWORD TimeLeft(Connection* pConnection) {
    // Unsigned subtraction stays right when the tick counter wraps: start 0xFFFFFF00 and now 0x100
    // give 0x200, 512 ms.
    DWORD iSpent = GetTickCount() - pConnection->iStart;
    return iSpent < pConnection->iTimeoutMs ? pConnection->iTimeoutMs - iSpent : 0;
}

// Waits until the socket can be read (or written); 0 when the try's time ran
// out, also while the server keeps sending: past the deadline nothing more
// is read or written.
static int WaitSocket(Connection* pConnection, int bWrite) {
    DWORD iLeft = TimeLeft(pConnection);
    if (iLeft == 0) {
        pConnection->bTimedOut = 1;
        return 0;
    }
    fd_set set;
    FD_ZERO(&set);
    FD_SET(pConnection->hSocket, &set);
    timeval wait = {(long)(iLeft / 1000), (long)(iLeft % 1000 * 1000)};
    int iReady = select(0, bWrite ? nullptr : &set, bWrite ? &set : nullptr, nullptr, &wait);
    if (iReady == 0) pConnection->bTimedOut = 1;
    return iReady > 0;
}

// Sends everything or returns 0. The socket is non-blocking and send may take fewer bytes than
// offered, so each round waits for room and goes on after what was taken.
static int SendRaw(Connection* pConnection, const char* pData, size_t iLength) {
    while (iLength > 0) {
        if (!WaitSocket(pConnection, 1)) return 0;
        int iSent = send(pConnection->hSocket, pData,
                         (int)(iLength < (size_t)SEND_PIECE ? iLength : (size_t)SEND_PIECE), 0);
        if (iSent <= 0) return 0;
        pData += iSent;
        iLength -= (size_t)iSent;
    }
    return 1;
}

// More bytes into raw; 0 when the connection ended, failed or timed out.
static int ReceiveRaw(Connection* pConnection) {
    // A full buffer counts as failure: the callers come here only when they need more bytes, and
    // there is no room for them.
    if (pConnection->iRaw == sizeof(pConnection->raw) || !WaitSocket(pConnection, 0)) return 0;
    int iGot = recv(pConnection->hSocket, pConnection->raw + pConnection->iRaw,
                    (int)(sizeof(pConnection->raw) - pConnection->iRaw), 0);
    if (iGot <= 0) return 0;
    pConnection->iRaw += (size_t)iGot;
    return 1;
}

// Sends through TLS when it is up, otherwise as is. Each round makes one record of at most
// SEND_PIECE bytes: 20000 bytes go out as 8192, 8192 and 3616, if the negotiated maximum allows
// that.
static int SendBytes(Connection* pConnection, const char* pData, size_t iLength) {
    if (!pConnection->bTls) return SendRaw(pConnection, pData, iLength);
    static char s_message[SEND_PIECE + 1024];
    const SecPkgContext_StreamSizes& sizes = pConnection->sizes;
    while (iLength > 0) {
        size_t iTake = iLength;
        if (iTake > sizes.cbMaximumMessage) iTake = sizes.cbMaximumMessage;
        if (iTake > SEND_PIECE) iTake = SEND_PIECE;
        if (sizes.cbHeader + iTake + sizes.cbTrailer > sizeof(s_message)) return 0;
        // EncryptMessage works in place, so the caller's constant data is copied first, leaving
        // room in front for the record header.
        memcpy(s_message + sizes.cbHeader, pData, iTake);
        SecBuffer buffers[4] = {
            {sizes.cbHeader, SECBUFFER_STREAM_HEADER, s_message},
            {(unsigned long)iTake, SECBUFFER_DATA, s_message + sizes.cbHeader},
            {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, s_message + sizes.cbHeader + iTake},
            {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc description = {SECBUFFER_VERSION, 4, buffers};
        if (EncryptMessage(&pConnection->context, 0, &description, 0) != SEC_E_OK) return 0;
        // The sizes are read back from the buffers because EncryptMessage updates them; the
        // trailer may come out shorter than cbTrailer.
        if (!SendRaw(pConnection, s_message, buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer))
            return 0;
        pData += iTake;
        iLength -= iTake;
    }
    return 1;
}

// More bytes of the exchange into plain.
static int ReceivePlain(Connection* pConnection) {
    if (!pConnection->bTls) {
        if (!ReceiveRaw(pConnection)) return 0;
        // Without TLS raw is only a stopover: it is emptied on each pass, so iRaw counts just the
        // bytes received now.
        size_t iTake = pConnection->iRaw;
        if (iTake > sizeof(pConnection->plain) - pConnection->iPlain) return 0;
        memcpy(pConnection->plain + pConnection->iPlain, pConnection->raw, iTake);
        pConnection->iPlain += iTake;
        pConnection->iRaw = 0;
        return 1;
    }
    for (;;) {
        // Bytes left from the last record or from the handshake are tried first; waiting for new
        // ones could stall although a whole record is already here.
        if (pConnection->iRaw == 0 && !ReceiveRaw(pConnection)) return 0;
        SecBuffer buffers[4] = {{(unsigned long)pConnection->iRaw, SECBUFFER_DATA, pConnection->raw},
                                {0, SECBUFFER_EMPTY, nullptr},
                                {0, SECBUFFER_EMPTY, nullptr},
                                {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc description = {SECBUFFER_VERSION, 4, buffers};
        SECURITY_STATUS iStatus = DecryptMessage(&pConnection->context, &description, 0, nullptr);
        // Only part of a record is here. Raw stays untouched, and the next bytes are added behind
        // it before decrypting again.
        if (iStatus == SEC_E_INCOMPLETE_MESSAGE) {
            if (!ReceiveRaw(pConnection)) return 0;
            continue;
        }
        if (iStatus != SEC_E_OK) return 0;
        int bGot = 0;
        const SecBuffer* pExtra = nullptr;
        for (SecBuffer& buffer : buffers) {
            if (buffer.BufferType == SECBUFFER_DATA && buffer.cbBuffer > 0) {
                if (buffer.cbBuffer > sizeof(pConnection->plain) - pConnection->iPlain) return 0;
                // The decrypted bytes lie inside raw itself, so they must be copied out before the
                // leftover is moved over them below.
                memcpy(pConnection->plain + pConnection->iPlain, buffer.pvBuffer, buffer.cbBuffer);
                pConnection->iPlain += buffer.cbBuffer;
                bGot = 1;
            }
            if (buffer.BufferType == SECBUFFER_EXTRA) pExtra = &buffer;
        }
        if (pExtra != nullptr) {
            // The extra bytes are the tail of raw and begin the next record. With 300 bytes in raw
            // and 100 extra, bytes 200 to 299 move to the front and iRaw becomes 100.
            memmove(pConnection->raw, pConnection->raw + pConnection->iRaw - pExtra->cbBuffer,
                    pExtra->cbBuffer);
            pConnection->iRaw = pExtra->cbBuffer;
        } else {
            pConnection->iRaw = 0;
        }
        // A record may carry no data; then the loop goes on, since the caller counts on plain
        // having grown.
        if (bGot) return 1;
    }
}

// One line of the exchange, without its line end.
static int ReadLine(Connection* pConnection, char* pLine, size_t iSize) {
    for (;;) {
        char* pEnd = (char*)memchr(pConnection->plain, '\n', pConnection->iPlain);
        if (pEnd != nullptr) {
            // For "250 OK\r\n" the line feed is at 7, so iLength is 7, iTake drops to 6 and 8
            // bytes leave plain.
            size_t iLength = (size_t)(pEnd - pConnection->plain);
            size_t iTake = iLength;
            if (iTake > 0 && pConnection->plain[iTake - 1] == '\r') --iTake;
            // An overlong line is cut to the caller's buffer but still removed whole, so its rest
            // is not read as another line.
            if (iTake >= iSize) iTake = iSize - 1;
            memcpy(pLine, pConnection->plain, iTake);
            pLine[iTake] = '\0';
            memmove(pConnection->plain, pEnd + 1, pConnection->iPlain - iLength - 1);
            pConnection->iPlain -= iLength + 1;
            return 1;
        }
        if (!ReceivePlain(pConnection)) return 0;
    }
}

// The server's reply: its code (0 when none came), and with pbStartTls and
// pbAuthPlain what an EHLO reply's lines offer.
static int ReadReply(Connection* pConnection, int* pbStartTls, int* pbAuthPlain) {
    char line[LINE_SIZE];
    for (;;) {
        if (!ReadLine(pConnection, line, sizeof(line))) return 0;
        if (strlen(line) < 3) return 0;
        const char* pText = line + 4;
        if (strlen(line) >= 4) {
            // The flags are only ever set here, so the caller must clear them first. The text
            // compared starts after the code and its separator, as in "250-STARTTLS".
            if (pbStartTls != nullptr && _strnicmp(pText, "STARTTLS", 8) == 0) *pbStartTls = 1;
            if (pbAuthPlain != nullptr && _strnicmp(pText, "AUTH", 4) == 0 &&
                strstr(pText, "PLAIN") != nullptr)
                *pbAuthPlain = 1;
        }
        // A hyphen after the code means more lines follow; "250 OK" or a bare "250" ends the
        // reply, and atoi stops after the digits.
        if (line[3] != '-') return atoi(line);
    }
}

// Sends one command, line end included in pText, and waits for its reply. Returns 0 both when
// sending failed and when no reply came.
static int Command(Connection* pConnection, const char* pText, int* pbStartTls, int* pbAuthPlain) {
    if (!SendBytes(pConnection, pText, strlen(pText))) return 0;
    return ReadReply(pConnection, pbStartTls, pbAuthPlain);
}

static int Handshake(Connection* pConnection, const char* pHost) {
    SCHANNEL_CRED schannel;
    memset(&schannel, 0, sizeof(schannel));
    schannel.dwVersion = SCHANNEL_CRED_VERSION;
    // The certificate is checked after the handshake (IsCertificateTrusted),
    // the same on every host: some hosts' own check takes any certificate.
    schannel.dwFlags = SCH_CRED_NO_DEFAULT_CREDS | SCH_CRED_MANUAL_CRED_VALIDATION;
    if (AcquireCredentialsHandleA(nullptr, (LPSTR)UNISP_NAME_A, SECPKG_CRED_OUTBOUND, nullptr, &schannel,
                                  nullptr, nullptr, &pConnection->credentials, nullptr) != SEC_E_OK)
        return 0;
    pConnection->bHaveCredentials = 1;
    DWORD iFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                   ISC_REQ_EXTENDED_ERROR | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM;
    DWORD iAttributes = 0;
    pConnection->iRaw = 0;
    int bFirst = 1;
    for (;;) {
        SecBuffer inBuffers[2] = {{(unsigned long)pConnection->iRaw, SECBUFFER_TOKEN, pConnection->raw},
                                  {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc inDescription = {SECBUFFER_VERSION, 2, inBuffers};
        SecBuffer outBuffer = {0, SECBUFFER_TOKEN, nullptr};
        SecBufferDesc outDescription = {SECBUFFER_VERSION, 1, &outBuffer};
        SECURITY_STATUS iStatus = InitializeSecurityContextA(
            &pConnection->credentials, bFirst ? nullptr : &pConnection->context, (SEC_CHAR*)pHost, iFlags, 0,
            0, bFirst ? nullptr : &inDescription, 0, bFirst ? &pConnection->context : nullptr,
            &outDescription, &iAttributes, nullptr);
        if (bFirst) pConnection->bHaveContext = 1;
        bFirst = 0;
        if (outBuffer.cbBuffer > 0 && outBuffer.pvBuffer != nullptr) {
            int bSent = SendRaw(pConnection, (const char*)outBuffer.pvBuffer, outBuffer.cbBuffer);
            FreeContextBuffer(outBuffer.pvBuffer);
            if (!bSent) return 0;
        }
        if (iStatus == SEC_E_INCOMPLETE_MESSAGE) {
            if (!ReceiveRaw(pConnection)) return 0;
            continue;
        }
        if (inBuffers[1].BufferType == SECBUFFER_EXTRA && inBuffers[1].cbBuffer > 0) {
            memmove(pConnection->raw, pConnection->raw + pConnection->iRaw - inBuffers[1].cbBuffer,
                    inBuffers[1].cbBuffer);
            pConnection->iRaw = inBuffers[1].cbBuffer;
        } else {
            pConnection->iRaw = 0;
        }
        if (iStatus == SEC_E_OK) break;
        if (iStatus != SEC_I_CONTINUE_NEEDED) return 0;
        if (pConnection->iRaw == 0 && !ReceiveRaw(pConnection)) return 0;
    }
    if (QueryContextAttributesA(&pConnection->context, SECPKG_ATTR_STREAM_SIZES, &pConnection->sizes) !=
        SEC_E_OK)
        return 0;
    pConnection->bTls = 1;
    return 1;
}

// The certificate the server showed in the handshake: of a chain that ends
// in a root the system trusts, good for a server, and for pHost's name. A
// certificate the system must fetch to build the chain is waited for only
// while the try has time left.
static int IsCertificateTrusted(Connection* pConnection, const char* pHost) {
    PCCERT_CONTEXT pCertificate = nullptr;
    if (QueryContextAttributesA(&pConnection->context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &pCertificate) !=
            SEC_E_OK ||
        pCertificate == nullptr)
        return 0;
    static char s_serverUsage[] = szOID_PKIX_KP_SERVER_AUTH;
    LPSTR pUsages[1] = {s_serverUsage};
    CERT_CHAIN_PARA chainPara;
    memset(&chainPara, 0, sizeof(chainPara));
    chainPara.cbSize = sizeof(chainPara);
    chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
    chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = pUsages;
    DWORD iLeft = TimeLeft(pConnection);
    chainPara.dwUrlRetrievalTimeout = iLeft > 0 ? iLeft : 1;  // 0 would be the system's default
    WCHAR name[256];
    PCCERT_CHAIN_CONTEXT pChain = nullptr;
    int bTrusted = 0;
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, pHost, -1, name, 256) > 0 &&
        CertGetCertificateChain(nullptr, pCertificate, nullptr, pCertificate->hCertStore, &chainPara, 0,
                                nullptr, &pChain)) {
        HTTPSPolicyCallbackData server;
        memset(&server, 0, sizeof(server));
        server.cbStruct = sizeof(server);
        server.dwAuthType = AUTHTYPE_SERVER;
        server.pwszServerName = name;
        CERT_CHAIN_POLICY_PARA policy;
        memset(&policy, 0, sizeof(policy));
        policy.cbSize = sizeof(policy);
        policy.pvExtraPolicyPara = &server;
        CERT_CHAIN_POLICY_STATUS status;
        memset(&status, 0, sizeof(status));
        status.cbSize = sizeof(status);
        bTrusted = CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, pChain, &policy, &status) &&
                   status.dwError == 0;
        CertFreeCertificateChain(pChain);
    }
    CertFreeCertificateContext(pCertificate);
    return bTrusted;
}

// Tries the host's addresses in turn, IPv4 or IPv6, until one connects or the time is spent. On
// success the socket stays in pConnection for Close to release.
static int Connect(Connection* pConnection, const char* pHost, int iPort) {
    char port[16];
    snprintf(port, sizeof(port), "%d", iPort);
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* pAddresses = nullptr;
    if (getaddrinfo(pHost, port, &hints, &pAddresses) != 0) return 0;
    int bConnected = 0;
    for (addrinfo* p = pAddresses; p != nullptr && !bConnected && TimeLeft(pConnection) > 0; p = p->ai_next) {
        SOCKET hSocket = socket(p->ai_family, p->ai_socktype, p->ai_protocol);
        if (hSocket == INVALID_SOCKET) continue;
        // Non-blocking, so that connect returns at once and WaitSocket can bound the wait by the
        // time left.
        u_long iNonBlocking = 1;
        ioctlsocket(hSocket, FIONBIO, &iNonBlocking);
        pConnection->hSocket = hSocket;
        if (connect(hSocket, p->ai_addr, (int)p->ai_addrlen) == 0 ||
            (WSAGetLastError() == WSAEWOULDBLOCK && WaitSocket(pConnection, 1))) {
            // The wait only says that the attempt was decided; the socket's pending error tells
            // whether it succeeded.
            int iError = 0;
            int iSize = sizeof(iError);
            getsockopt(hSocket, SOL_SOCKET, SO_ERROR, (char*)&iError, &iSize);
            bConnected = iError == 0;
        }
        if (!bConnected) {
            closesocket(hSocket);
            // Forgotten at once, or Close would close the same handle a second time.
            pConnection->hSocket = INVALID_SOCKET;
        }
    }
    freeaddrinfo(pAddresses);
    return bConnected;
}

// Works after a failure at any stage, as it frees only what the flags and the socket value say
// exists. The wipe also clears the mail server's replies held in the buffers.
static void Close(Connection* pConnection) {
    if (pConnection->hSocket != INVALID_SOCKET) closesocket(pConnection->hSocket);
    if (pConnection->bHaveContext) DeleteSecurityContext(&pConnection->context);
    if (pConnection->bHaveCredentials) FreeCredentialsHandle(&pConnection->credentials);
    SecureZeroMemory(pConnection, sizeof(*pConnection));
    // The wipe leaves 0 here, which is not Winsock's mark for "no socket".
    pConnection->hSocket = INVALID_SOCKET;
}

// "\0user\0password" in base64, for AUTH PLAIN.
static void FormatPlainLogin(const char* pUser, const char* pPassword, char* pText, size_t iSize) {
    static unsigned char s_raw[LOGIN_RAW_SIZE];
    size_t iUser = strlen(pUser);
    size_t iPassword = strlen(pPassword);
    size_t iLength = 0;
    if (iUser + iPassword + 2 <= sizeof(s_raw)) {
        s_raw[iLength++] = 0;
        memcpy(s_raw + iLength, pUser, iUser);
        iLength += iUser;
        s_raw[iLength++] = 0;
        memcpy(s_raw + iLength, pPassword, iPassword);
        iLength += iPassword;
    }
    // Any login fits LOGIN_TEXT_SIZE; a longer one is sent as none.
    EncodeBase64(s_raw, iLength, pText, iSize);
    SecureZeroMemory(s_raw, sizeof(s_raw));
}

// The message dot-stuffed and ended by the lone dot.
static int SendMessageData(Connection* pConnection, const char* pMessage, size_t iLength) {
    size_t iLineStart = 0;
    // Runs one step past the end so that a last line without a line feed is sent too. When the
    // message ends in a line feed, that step finds nothing left.
    for (size_t i = 0; i <= iLength; ++i) {
        if (i < iLength && pMessage[i] != '\n') continue;
        size_t iEnd = i < iLength ? i + 1 : i;
        if (iEnd > iLineStart) {
            // A line starting with a dot gets a second one, which the server takes off again; a
            // line holding only a dot would otherwise end the mail early.
            if (pMessage[iLineStart] == '.' && !SendBytes(pConnection, ".", 1)) return 0;
            if (!SendBytes(pConnection, pMessage + iLineStart, iEnd - iLineStart)) return 0;
        }
        iLineStart = iEnd;
    }
    // The closing dot must stand on its own line. After "\r\n" it can follow directly; any other
    // ending, or an empty message, gets a line end first.
    int bEndsInLine = iLength >= 2 && pMessage[iLength - 2] == '\r' && pMessage[iLength - 1] == '\n';
    return SendBytes(pConnection, bEndsInLine ? ".\r\n" : "\r\n.\r\n", bEndsInLine ? 3 : 5);
}

static int Exchange(Connection* pConnection, const PlatMail* pMail, PlatMailReply* pReply) {
    char line[LINE_SIZE * 3];
    int iCode = ReadReply(pConnection, nullptr, nullptr);
    if (iCode != 220) return iCode;
    int bStartTls = 0;
    int bAuthPlain = 0;
    iCode = Command(pConnection, "EHLO localhost\r\n", &bStartTls, &bAuthPlain);
    if (iCode != 250) return iCode;
    if (bStartTls) {
        iCode = Command(pConnection, "STARTTLS\r\n", nullptr, nullptr);
        if (iCode != 220) return iCode;
        if (!Handshake(pConnection, pMail->pHost)) {
            pReply->iOutcome = pConnection->bTimedOut ? PlatNet_TimedOut : PlatNet_Failed;
            return -1;
        }
        // Not a byte more to a server that is not the one named: the caller closes.
        if (!IsCertificateTrusted(pConnection, pMail->pHost)) {
            pReply->iOutcome = PlatNet_Untrusted;
            return -1;
        }
        bAuthPlain = 0;
        iCode = Command(pConnection, "EHLO localhost\r\n", nullptr, &bAuthPlain);
        if (iCode != 250) return iCode;
    }
    if (pMail->pUser[0] != '\0') {
        if (!pConnection->bTls) {
            Command(pConnection, "QUIT\r\n", nullptr, nullptr);
            pReply->iOutcome = PlatNet_NoTls;
            return -1;
        }
        static char s_login[LOGIN_TEXT_SIZE];
        FormatPlainLogin(pMail->pUser, pMail->pPassword, s_login, sizeof(s_login));
        static char s_command[sizeof(s_login) + 32];
        snprintf(s_command, sizeof(s_command), "AUTH PLAIN %s\r\n", s_login);
        iCode = Command(pConnection, s_command, nullptr, nullptr);
        SecureZeroMemory(s_login, sizeof(s_login));
        SecureZeroMemory(s_command, sizeof(s_command));
        if (iCode != 235) return iCode;
    }
    snprintf(line, sizeof(line), "MAIL FROM:<%s>\r\n", pMail->pFrom);
    iCode = Command(pConnection, line, nullptr, nullptr);
    if (iCode != 250) return iCode;
    for (int i = 0; i < pMail->iToCount; ++i) {
        snprintf(line, sizeof(line), "RCPT TO:<%s>\r\n", pMail->ppTo[i]);
        iCode = Command(pConnection, line, nullptr, nullptr);
        if (iCode != 250 && iCode != 251) return iCode;
    }
    iCode = Command(pConnection, "DATA\r\n", nullptr, nullptr);
    if (iCode != 354) return iCode;
    if (!SendMessageData(pConnection, pMail->pMessage, pMail->iLength)) return 0;
    iCode = ReadReply(pConnection, nullptr, nullptr);
    if (iCode == 250) Command(pConnection, "QUIT\r\n", nullptr, nullptr);
    return iCode;
}

int PlatSendMail(const PlatMail* pMail, uint32_t iTimeoutMs, PlatMailReply* pReply) {
    // Stands for failures that set nothing more specific, such as Winsock not starting.
    pReply->iOutcome = PlatNet_Failed;
    pReply->iCode = 0;
    static int s_bStarted;
    // Winsock is started by the first call that succeeds and stays up for later ones; a failed
    // start is tried again next time.
    if (!s_bStarted) {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
        s_bStarted = 1;
    }
    Connection* pConnection = &s_connection;
    memset(pConnection, 0, sizeof(*pConnection));
    pConnection->hSocket = INVALID_SOCKET;
    // The time budget starts here, so connecting uses up part of what the dialogue has left.
    pConnection->iStart = GetTickCount();
    pConnection->iTimeoutMs = iTimeoutMs;
    if (!Connect(pConnection, pMail->pHost, pMail->iPort)) {
        pReply->iOutcome = pConnection->bTimedOut ? PlatNet_TimedOut : PlatNet_NoConnection;
        Close(pConnection);
        return 0;
    }
    int iCode = Exchange(pConnection, pMail, pReply);
    // A -1 matches neither branch, which keeps the outcome Exchange chose.
    if (iCode > 0) {
        pReply->iOutcome = PlatNet_Replied;
        pReply->iCode = iCode;
    } else if (iCode == 0) {
        pReply->iOutcome = pConnection->bTimedOut ? PlatNet_TimedOut : PlatNet_NoConnection;
    }
    Close(pConnection);
    return pReply->iOutcome == PlatNet_Replied && iCode == 250;
}
