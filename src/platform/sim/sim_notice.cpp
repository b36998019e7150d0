// The simulated host's services for notices: code pages, data protection,
// the work queue, and HTTP and SMTP that answer as the test scripted.
#include <stdlib.h>
#include <string.h>

#include <deque>
#include <utility>

#include "base/bounded_format.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_internal.h"

namespace {
bool s_bFailProtection;
// While this is set, PlatQueueWork stores work in s_heldWork instead of running it on the spot.
bool s_bHoldWork;
// Takes precedence over s_bWorkWaitRunsOut in PlatWaitWork: held work stays in the queue and is
// not run by the wait.
bool s_bWorkNeverEnds;
bool s_bWorkWaitRunsOut;
bool s_bWorkEnding;  // a wait ran out: PlatWorkSleep returns 0
std::deque<std::pair<PlatWork, void*>> s_heldWork;
std::vector<uint32_t> s_workWaits;
std::vector<uint32_t> s_workSleeps;
// Used up from the front, one per post. With none left, a post is answered with status 200.
std::deque<PlatHttpReply> s_httpReplies;
std::vector<SimHttpRequest> s_httpRequests;
std::deque<PlatMailReply> s_mailReplies;
std::vector<SimMailSent> s_mailsSent;
bool s_bDistrustMailCertificate;
// Marks the front of sealed data. It is used without its terminator, so it takes 7 bytes.
const char kSeal[] = "SIMSEAL";

// Code page 437 from 0x80 to 0xAF.
const uint16_t kOem[48] = {0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0,   0xE5,   0xE7,  0xEA, 0xEB, 0xE8, 0xEF,
                           0xEE, 0xEC, 0xC4, 0xC5, 0xC9, 0xE6,   0xC6,   0xF4,  0xF6, 0xF2, 0xFB, 0xF9,
                           0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5,   0x20A7, 0x192, 0xE1, 0xED, 0xF3, 0xFA,
                           0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0x2310, 0xAC,   0xBD,  0xBC, 0xA1, 0xAB, 0xBB};
}  // namespace

// Held work is dropped here without being run. Nothing else clears s_bWorkEnding, so once a wait
// has run out, PlatWorkSleep returns 0 until this reset.
void SimResetNotices(void) {
    s_bFailProtection = false;
    s_bHoldWork = false;
    s_bWorkNeverEnds = false;
    s_bWorkWaitRunsOut = false;
    s_bWorkEnding = false;
    s_heldWork.clear();
    s_workWaits.clear();
    s_workSleeps.clear();
    s_httpReplies.clear();
    s_httpRequests.clear();
    s_mailReplies.clear();
    s_mailsSent.clear();
    s_bDistrustMailCertificate = false;
}

// Turns each input byte into a code point and writes that as one to three bytes of UTF-8. With
// bOem, 0x80 to 0xAF go through kOem and higher bytes become '?'; without it a byte is its own
// code point. OEM 0x80 is 0xC7, written as C3 87; OEM 0x9E is 0x20A7, written as E2 82 A7.
int PlatToUtf8(const char* pText, size_t iLength, int bOem, char* pOut, size_t iSize) {
    // With no room even for the terminator nothing is written, and the result is 0 even for an
    // empty text.
    if (iSize == 0) return 0;
    size_t iUsed = 0;
    for (size_t i = 0; i < iLength; ++i) {
        unsigned char c = (unsigned char)pText[i];
        uint32_t iCode = c;
        if (bOem && c >= 0x80) iCode = c < 0xB0 ? kOem[c - 0x80] : '?';
        char bytes[3];
        size_t iBytes = 0;
        if (iCode < 0x80) {
            bytes[iBytes++] = (char)iCode;
        } else if (iCode < 0x800) {
            bytes[iBytes++] = (char)(0xC0 | (iCode >> 6));
            bytes[iBytes++] = (char)(0x80 | (iCode & 0x3F));
        } else {
            bytes[iBytes++] = (char)(0xE0 | (iCode >> 12));
            bytes[iBytes++] = (char)(0x80 | ((iCode >> 6) & 0x3F));
            bytes[iBytes++] = (char)(0x80 | (iCode & 0x3F));
        }
        // The comparison is >= to keep one byte for the terminator: with iSize 4 and 2 bytes used,
        // a two-byte character no longer fits. The output then ends after the last whole
        // character, and the 0 tells the caller it was cut.
        if (iUsed + iBytes >= iSize) {
            pOut[iUsed] = '\0';
            return 0;
        }
        memcpy(pOut + iUsed, bytes, iBytes);
        iUsed += iBytes;
    }
    pOut[iUsed] = '\0';
    return 1;
}

void SimFailProtection(bool bFail) { s_bFailProtection = bFail; }

// Sealing puts kSeal in front and inverts each data byte; opening checks and strips the mark and
// inverts again, which restores the data. Three bytes seal to 10 and open to 3. The result is a
// malloc buffer handed to the caller, and *piOut stays 0 on each failure.
uint8_t* PlatProtectData(const uint8_t* pData, size_t iLength, int bSeal, size_t* piOut) {
    *piOut = 0;
    if (s_bFailProtection) return nullptr;
    size_t iSeal = sizeof(kSeal) - 1;
    // The length is tested first, so memcmp stays within the data and iLength - iSeal below cannot
    // wrap around.
    if (!bSeal && (iLength < iSeal || memcmp(pData, kSeal, iSeal) != 0)) return nullptr;
    size_t iOut = bSeal ? iLength + iSeal : iLength - iSeal;
    // The extra byte keeps the request above zero, so opening sealed empty data does not depend on
    // what malloc(0) returns.
    uint8_t* pOut = (uint8_t*)malloc(iOut + 1);
    if (pOut == nullptr) return nullptr;
    if (bSeal) {
        memcpy(pOut, kSeal, iSeal);
        for (size_t i = 0; i < iLength; ++i) pOut[iSeal + i] = (uint8_t)~pData[i];
    } else {
        for (size_t i = 0; i < iOut; ++i) pOut[i] = (uint8_t)~pData[iSeal + i];
    }
    *piOut = iOut;
    return pOut;
}

void SimHoldWork(bool bHold) { s_bHoldWork = bHold; }

// Each entry is copied and removed before it runs, so work that queues more work while holding is
// on only appends to the queue, and this loop runs that too.
void SimRunHeldWork(void) {
    while (!s_heldWork.empty()) {
        std::pair<PlatWork, void*> work = s_heldWork.front();
        s_heldWork.pop_front();
        work.first(work.second);
    }
}

size_t SimHeldWorkCount(void) { return s_heldWork.size(); }
void SimWorkNeverEnds(bool bNever) { s_bWorkNeverEnds = bNever; }
void SimWorkWaitRunsOut(bool bRunsOut) { s_bWorkWaitRunsOut = bRunsOut; }
const std::vector<uint32_t>& SimWorkWaits(void) { return s_workWaits; }
const std::vector<uint32_t>& SimWorkSleeps(void) { return s_workSleeps; }

// Unless work is held, it has finished before this returns, so the caller must have pContext and
// its own state ready before the call.
int PlatQueueWork(PlatWindow /*hWake*/, PlatWork pWork, void* pContext) {
    if (s_bHoldWork) {
        s_heldWork.push_back({pWork, pContext});
        return 1;
    }
    pWork(pContext);
    return 1;
}

// Returns 1 when no work is left and 0 when the wait ran out. No simulated time passes here; the
// limit is only recorded.
int PlatWaitWork(uint32_t iMaxMs) {
    s_workWaits.push_back(iMaxMs);
    if (s_bWorkNeverEnds) {
        // Or-ed with the old value, so a later wait that finds no held work does not take back an
        // ending already signalled.
        s_bWorkEnding = s_bWorkEnding || !s_heldWork.empty();
        return s_heldWork.empty() ? 1 : 0;
    }
    if (s_bWorkWaitRunsOut && !s_heldWork.empty()) {
        // Set before the held work runs, so a PlatWorkSleep inside that work already returns 0 and
        // the work can see that it should stop.
        s_bWorkEnding = true;
        SimRunHeldWork();
        return 0;
    }
    SimRunHeldWork();
    return 1;
}

int PlatWorkSleep(uint32_t iMs) {
    s_workSleeps.push_back(iMs);
    return s_bWorkEnding ? 0 : 1;
}

PlatHttpReply SimHttpReply(int iOutcome, int iStatus, const char* pRetryAfter, const char* pDate) {
    PlatHttpReply reply;
    memset(&reply, 0, sizeof(reply));
    reply.iOutcome = iOutcome;
    reply.iStatus = iStatus;
    BoundedCopy(reply.retryAfter, sizeof(reply.retryAfter), pRetryAfter);
    BoundedCopy(reply.date, sizeof(reply.date), pDate);
    return reply;
}

void SimQueueHttpReplies(const std::vector<PlatHttpReply>& replies) {
    s_httpReplies.insert(s_httpReplies.end(), replies.begin(), replies.end());
}

const std::vector<SimHttpRequest>& SimHttpRequests(void) { return s_httpRequests; }

// The request is recorded before a reply is chosen, so it shows up whatever the outcome. The
// result is 1 only for a reply with a status from 200 to 299: 204 succeeds, 302 does not. *pReply
// is filled either way.
int PlatHttpPost(const char* pUrl, const char* pContentType, const char* pBody, size_t iLength,
                 uint32_t iTimeoutMs, PlatHttpReply* pReply) {
    s_httpRequests.push_back({pUrl, pContentType, std::string(pBody, iLength), iTimeoutMs});
    PlatHttpReply reply = SimHttpReply(PlatNet_Replied, 200);
    if (!s_httpReplies.empty()) {
        reply = s_httpReplies.front();
        s_httpReplies.pop_front();
    }
    *pReply = reply;
    return reply.iOutcome == PlatNet_Replied && reply.iStatus >= 200 && reply.iStatus < 300;
}

void SimQueueMailReplies(const std::vector<PlatMailReply>& replies) {
    s_mailReplies.insert(s_mailReplies.end(), replies.begin(), replies.end());
}

const std::vector<SimMailSent>& SimMailsSent(void) { return s_mailsSent; }

void SimDistrustMailCertificate(bool bDistrust) { s_bDistrustMailCertificate = bDistrust; }

int PlatSendMail(const PlatMail* pMail, uint32_t iTimeoutMs, PlatMailReply* pReply) {
    SimMailSent sent;
    sent.host = pMail->pHost;
    sent.iPort = pMail->iPort;
    sent.iTimeoutMs = iTimeoutMs;
    sent.bCertificateRefused = s_bDistrustMailCertificate;
    if (s_bDistrustMailCertificate) {
        // A refused certificate ends the exchange before sender, recipients, password or message
        // are recorded, and uses up no scripted reply.
        s_mailsSent.push_back(sent);
        *pReply = {PlatNet_Untrusted, 0};
        return 0;
    }
    sent.from = pMail->pFrom;
    for (int i = 0; i < pMail->iToCount; ++i) sent.to.push_back(pMail->ppTo[i]);
    sent.user = pMail->pUser;
    sent.password = pMail->pPassword;
    sent.message.assign(pMail->pMessage, pMail->iLength);
    s_mailsSent.push_back(sent);
    PlatMailReply reply = {PlatNet_Replied, 250};
    if (!s_mailReplies.empty()) {
        reply = s_mailReplies.front();
        s_mailReplies.pop_front();
    }
    *pReply = reply;
    // Only code 250 counts as sent; a server that replied with another code still gives 0, with
    // the code in *pReply.
    return reply.iOutcome == PlatNet_Replied && reply.iCode == 250;
}
