// Notices on their way: the retry rule, the tries on the host's work thread,
// and the log line of each once it has ended.
#include "build/notice_delivery.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "base/bounded_format.h"
#include "log/log.h"
#include "state/app_data.h"

// Takes each notice from a queued job to its line in the log. QueueNotice adds the job to s_pJobs
// and gives it to the work queue, where DeliverNotice tries, waits as GetNoticeRetryDelayMs says
// and at last sets bDone. ReportFinishedNotices then logs, unlinks and frees finished jobs from
// the front. The work thread touches only its own job, never the list, and bDone hands the job's
// fields back to the side that reports them.
int IsNoticeTaken(int iChannel, int iOutcome, int iStatus) {
    if (iOutcome != PlatNet_Replied) return 0;
    if (iChannel == NoticeChannel_Mail) return iStatus >= 200 && iStatus < 300;
    return iStatus >= 200 && iStatus < 300;
}

int32_t GetNoticeRetryDelayMs(int iChannel, int iTry, int iOutcome, int iStatus, int iRetryAfterSeconds) {
    // iTry is the try just made, counted from 1. A taken notice and a spent last try both give -1,
    // so the caller reads bTaken to tell them apart.
    if (iTry >= NOTICE_TRIES || IsNoticeTaken(iChannel, iOutcome, iStatus)) return -1;
    int32_t iScheduled = iTry <= 1 ? 10000 : 30000;
    switch (iOutcome) {
    case PlatNet_NoConnection:
    case PlatNet_TimedOut: return iScheduled;
    case PlatNet_Replied: break;
    // A certificate that does not check out stays so: final, as any failure not named.
    case PlatNet_Untrusted:
    default: return -1;
    }
    // SMTP uses 4xx for passing trouble and 5xx for a lasting refusal, the reverse of the HTTP
    // rule at the end, where 5xx is worth another try.
    if (iChannel == NoticeChannel_Mail) return iStatus >= 400 && iStatus < 500 ? iScheduled : -1;
    if (iStatus == 429) {
        // Negative means that the reply named no wait. A named 0 is kept and leads to a retry
        // without delay; 5 gives 5000 ms, and long waits are cut to the limit.
        if (iRetryAfterSeconds < 0) return iScheduled;
        int iSeconds =
            iRetryAfterSeconds < NOTICE_RETRY_AFTER_LIMIT_S ? iRetryAfterSeconds : NOTICE_RETRY_AFTER_LIMIT_S;
        return (int32_t)iSeconds * 1000;
    }
    return iStatus >= 500 && iStatus < 600 ? iScheduled : -1;
}

static NoticeJob* s_pJobs;  // queued, oldest first, until reported

char* CopyNoticeText(const char* pText) {
    if (pText == nullptr) return nullptr;
    size_t iLength = strlen(pText);
    // Allocated with malloc because FreeNoticeJob gives these texts back with free. A null result
    // means either no text or no memory.
    char* pCopy = (char*)malloc(iLength + 1);
    if (pCopy != nullptr) memcpy(pCopy, pText, iLength + 1);
    return pCopy;
}

NoticeJob* NewNoticeJob(int iChannel) {
    // Zeroed memory makes every pointer null and the recipient count 0, so a job only partly
    // filled in can still be freed.
    NoticeJob* pJob = (NoticeJob*)calloc(1, sizeof(NoticeJob));
    if (pJob == nullptr) return nullptr;
    // calloc runs no constructor, so the atomic is built in place before its first use.
    new (&pJob->bDone) std::atomic<int>(0);
    pJob->iChannel = iChannel;
    return pJob;
}

// A secret's bytes are wiped before its memory goes back.
static void FreeSecret(char* pText) {
    if (pText == nullptr) return;
    // Through a volatile pointer the writes must happen; plain writes just before free could be
    // dropped by the compiler as having no effect.
    volatile char* p = pText;
    while (*p != '\0') *p++ = '\0';
    free(pText);
}

static void FreeNoticeJob(NoticeJob* pJob) {
    // Wiped like the password, since a webhook's address can itself be what grants access.
    FreeSecret(pJob->pUrl);
    FreeSecret(pJob->pPassword);
    free(pJob->pFrom);
    free(pJob->pUser);
    for (int i = 0; i < pJob->iRecipientCount; ++i) free(pJob->recipients[i]);
    free(pJob->pBody);
    free(pJob);
}

static int TryNotice(NoticeJob* pJob, int32_t* piRetryAfter) {
    *piRetryAfter = -1;
    if (pJob->iChannel == NoticeChannel_Webhook) {
        // The reply starts as a failure, so a call that fills in nothing is not taken for a
        // delivery.
        PlatHttpReply reply = {PlatNet_Failed, 0, -1};
        PlatHttpPost(pJob->pUrl, pJob->contentType, pJob->pBody, pJob->iBodyLength, NOTICE_TRY_TIMEOUT_MS,
                     &reply);
        pJob->iOutcome = reply.iOutcome;
        pJob->iStatus = reply.iStatus;
        *piRetryAfter = reply.iRetryAfterSeconds;
    } else {
        // The mail only borrows the job's texts, which stay with the job for the next try.
        PlatMail mail = {pJob->host,  pJob->iPort,     pJob->pFrom, pJob->recipients, pJob->iRecipientCount,
                         pJob->pUser, pJob->pPassword, pJob->pBody, pJob->iBodyLength};
        PlatMailReply reply = {PlatNet_Failed, 0};
        PlatSendMail(&mail, NOTICE_TRY_TIMEOUT_MS, &reply);
        pJob->iOutcome = reply.iOutcome;
        pJob->iStatus = reply.iCode;
    }
    return IsNoticeTaken(pJob->iChannel, pJob->iOutcome, pJob->iStatus);
}

void DeliverNotice(void* pContext) {
    NoticeJob* pJob = (NoticeJob*)pContext;
    for (int iTry = 1;; ++iTry) {
        int32_t iRetryAfter = -1;
        // Set before the try, so the log line counts the one that ended it.
        pJob->iTries = iTry;
        pJob->bTaken = TryNotice(pJob, &iRetryAfter);
        int32_t iDelay =
            GetNoticeRetryDelayMs(pJob->iChannel, iTry, pJob->iOutcome, pJob->iStatus, iRetryAfter);
        if (iDelay < 0) break;
        PlatWorkSleep((uint32_t)iDelay);
    }
    // This has to be the last use of the job: once it is seen, the reporting side may free it. The
    // release order makes the outcome, status and tries visible to the acquire load there.
    pJob->bDone.store(1, std::memory_order_release);
}

void QueueNotice(NoticeJob* pJob) {
    pJob->pNext = nullptr;
    NoticeJob** ppLast = &s_pJobs;
    while (*ppLast != nullptr) ppLast = &(*ppLast)->pNext;
    *ppLast = pJob;
    // A job that could not be made ready ends here with its failure.
    if (!pJob->bDone.load(std::memory_order_acquire) && !PlatQueueWork(AppData.hWnd, DeliverNotice, pJob)) {
        // With no thread to run it, the job is closed here; left open, it would hold up every
        // notice queued behind it.
        pJob->iOutcome = PlatNet_Failed;
        pJob->bDone.store(1, std::memory_order_release);
    }
    // Logs at once a job that was finished on arrival, if none before it is still open.
    ReportFinishedNotices();
}

static void FormatReason(const NoticeJob* pJob, char* pReason, size_t iSize) {
    switch (pJob->iOutcome) {
    case PlatNet_Replied:
        BoundedFormat(pReason, iSize, "%s %d", pJob->iChannel == NoticeChannel_Mail ? "SMTP" : "HTTP",
                      (int)pJob->iStatus);
        break;
    case PlatNet_NoConnection: BoundedCopy(pReason, iSize, "no connection"); break;
    case PlatNet_TimedOut: BoundedCopy(pReason, iSize, "timed out"); break;
    case PlatNet_NoTls: BoundedCopy(pReason, iSize, "no TLS"); break;
    case PlatNet_Untrusted: BoundedCopy(pReason, iSize, "certificate not trusted"); break;
    default: BoundedCopy(pReason, iSize, "not sent"); break;
    }
}

static void LogNoticeResult(const NoticeJob* pJob) {
    char text[512];
    if (pJob->bTaken) {
        BoundedFormat(text, sizeof(text), "Notice sent to %s at ", pJob->host);
    } else {
        // An extra line, ahead of the usual failure line, says that the login was held back.
        if (pJob->iOutcome == PlatNet_NoTls)
            LogPrintf("Warning: mail server %s offers no TLS, login not sent\n", pJob->host);
        char reason[64];
        FormatReason(pJob, reason, sizeof(reason));
        BoundedFormat(text, sizeof(text), "Warning: notice to %s failed (%s), tried %d times at ", pJob->host,
                      reason, (int)pJob->iTries);
    }
    LogEvent(text);
}

void ReportFinishedNotices(void) {
    NoticeJob** ppJob = &s_pJobs;
    while (*ppJob != nullptr) {
        NoticeJob* pJob = *ppJob;
        if (!pJob->bDone.load(std::memory_order_acquire)) {
            // Lines keep the order the notices were queued in.
            return;
        }
        *ppJob = pJob->pNext;
        // The job is already out of the list here, and its host and outcome are read before it is
        // freed.
        LogNoticeResult(pJob);
        FreeNoticeJob(pJob);
    }
}

// Also true for a job that is finished but not yet reported.
int NoticesPending(void) { return s_pJobs != nullptr; }

void DropNotices(void) {
    while (s_pJobs != nullptr) {
        // Freed without a log line and without looking at bDone, so no work may still be using a
        // queued job when this is called.
        NoticeJob* pJob = s_pJobs;
        s_pJobs = pJob->pNext;
        FreeNoticeJob(pJob);
    }
}

void WaitForNotices(uint32_t iMaxMs) {
    if (s_pJobs == nullptr) return;
    PlatWaitWork(iMaxMs);
    // Jobs still unfinished when the wait runs out stay in the list, as do finished ones behind
    // them.
    ReportFinishedNotices();
}
