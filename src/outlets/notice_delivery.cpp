// Notices on their way: the retry rule, the tries on the host's work thread,
// and the log line of each once it has ended.
#include "outlets/notice_delivery.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "base/bounded_format.h"
#include "base/civil_date.h"
#include "log/log.h"
#include "state/app_data.h"

// Decides when a notice counts as delivered, sends it with waits between tries, and logs how it
// ended. QueueNotice appends a job to a list kept by the main thread and hands it to DeliverNotice
// on the work thread, which tries, asks the retry rule for the next wait and at last sets bDone.
// That flag is the hand-over: before it the job's plain result fields belong to the work thread,
// after it ReportFinishedNotices may log and free the job. Jobs that finish later need another
// call of ReportFinishedNotices; WaitForNotices settles what is left at exit.
int IsNoticeTaken(int iChannel, int iOutcome, int iStatus) {
    if (iOutcome != PlatNet_Replied) return 0;
    if (iChannel == NoticeChannel_Mail) return iStatus >= 200 && iStatus < 300;
    return iStatus >= 200 && iStatus < 300;
}

int32_t GetNoticeRetryDelayMs(int iChannel, int iTry, int iOutcome, int iStatus, int iRetryAfterSeconds) {
    if (iTry >= NOTICE_TRIES || IsNoticeTaken(iChannel, iOutcome, iStatus)) return -1;
    // Try 1 is followed by 10 s and try 2 by 30 s; try 3 has already returned -1 above.
    // NOTICE_LONGEST_MS counts 60 s for each wait, so a longer schedule here would break that
    // bound.
    int32_t iScheduled = iTry <= 1 ? 10000 : 30000;
    switch (iOutcome) {
    case PlatNet_NoConnection:
    case PlatNet_TimedOut: return iScheduled;
    case PlatNet_Replied: break;
    // A certificate that does not check out stays so: final, as any failure not named.
    case PlatNet_Untrusted:
    default: return -1;
    }
    // The two channels read the hundreds differently: an SMTP 4xx is a passing refusal and a 5xx
    // is final, while for HTTP a 503 is worth another try and a 404 is not.
    if (iChannel == NoticeChannel_Mail) return iStatus >= 400 && iStatus < 500 ? iScheduled : -1;
    if (iStatus == 429) {
        if (iRetryAfterSeconds <= 0) return iScheduled;
        // A Retry-After of 120 s is cut to 60 s and gives 60000 ms; one of 5 s is taken as it is,
        // even though it is shorter than the schedule.
        int iSeconds =
            iRetryAfterSeconds < NOTICE_RETRY_AFTER_LIMIT_S ? iRetryAfterSeconds : NOTICE_RETRY_AFTER_LIMIT_S;
        return (int32_t)iSeconds * 1000;
    }
    return iStatus >= 500 && iStatus < 600 ? iScheduled : -1;
}

// The cap of 604800 s keeps the results of ReadRetryAfterSeconds well inside int32_t.
static const int64_t RETRY_AFTER_MAX_S = 7 * 86400;

// The characters of pText from *ppAt that are digits, as a number (at most
// iMaxDigits of them); -1 when there are fewer than iMinDigits.
static int64_t ReadDigits(const char** ppAt, int iMinDigits, int iMaxDigits) {
    int64_t iValue = 0;
    int iDigits = 0;
    const char* p = *ppAt;
    while (*p >= '0' && *p <= '9' && iDigits < iMaxDigits) {
        iValue = iValue * 10 + (*p++ - '0');
        ++iDigits;
    }
    // A number longer than iMaxDigits is refused, not split: "123" read with 2 and 2 gives -1.
    // *ppAt moves only on success.
    if (iDigits < iMinDigits || (*p >= '0' && *p <= '9')) return -1;
    *ppAt = p;
    return iValue;
}

// Compares three letters at a time, with case: "Nov" matches at offset 30, so i is 10 and the
// result 11. 0 means no month, and *ppAt then stays where it was.
static int ReadMonth(const char** ppAt) {
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    for (int i = 0; i < 12; ++i) {
        if (strncmp(*ppAt, kMonths + i * 3, 3) == 0) {
            *ppAt += 3;
            return i + 1;
        }
    }
    return 0;
}

static int Skip(const char** ppAt, char c) {
    if (**ppAt != c) return 0;
    ++*ppAt;
    return 1;
}

// "08:49:37" as seconds of the day; -1 when it is not one.
static int64_t ReadClock(const char** ppAt) {
    int64_t iHour = ReadDigits(ppAt, 2, 2);
    if (iHour < 0 || iHour > 23 || !Skip(ppAt, ':')) return -1;
    int64_t iMinute = ReadDigits(ppAt, 2, 2);
    if (iMinute < 0 || iMinute > 59 || !Skip(ppAt, ':')) return -1;
    int64_t iSecond = ReadDigits(ppAt, 2, 2);
    // Second 60 is let through because a leap second is written that way.
    if (iSecond < 0 || iSecond > 60) return -1;
    // For 08:49:37 this is 28800 + 2940 + 37 = 31777.
    return iHour * 3600 + iMinute * 60 + iSecond;
}

// An HTTP date, "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94
// 08:49:37 GMT" or "Sun Nov  6 08:49:37 1994", as seconds since 1970 (UTC);
// -1 when pText is none of them.
static int64_t ReadHttpDate(const char* pText) {
    const char* p = pText;
    while (*p == ' ') ++p;
    const char* pName = p;
    while ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')) ++p;
    // The weekday is only skipped, never compared with the date; three letters are the least it
    // may have.
    if (p - pName < 3) return -1;
    int64_t iYear, iDay, iClock;
    int iMonth;
    // The comma after the weekday tells the first two forms from the third, which has none.
    if (Skip(&p, ',')) {
        // The first two forms: the day, the month and the year, then the clock and GMT.
        if (!Skip(&p, ' ')) return -1;
        iDay = ReadDigits(&p, 2, 2);
        // The character after the day picks the form: a blank means a four-digit year, "-" a
        // two-digit one. The same character must also stand between month and year.
        char cGap = *p;
        if (iDay < 0 || (cGap != ' ' && cGap != '-')) return -1;
        ++p;
        iMonth = ReadMonth(&p);
        if (iMonth == 0 || !Skip(&p, cGap)) return -1;
        iYear = cGap == ' ' ? ReadDigits(&p, 4, 4) : ReadDigits(&p, 2, 2);
        if (iYear < 0) return -1;
        // Two digits below 70 belong to this century: 94 becomes 1994 and 69 becomes 2069.
        if (cGap == '-') iYear += iYear < 70 ? 2000 : 1900;
        if (!Skip(&p, ' ') || (iClock = ReadClock(&p)) < 0 || strncmp(p, " GMT", 4) != 0) return -1;
        p += 4;
    } else {
        // The C library's form: the month, the day (padded by a blank), the clock, the year.
        if (!Skip(&p, ' ') || (iMonth = ReadMonth(&p)) == 0 || !Skip(&p, ' ')) return -1;
        Skip(&p, ' ');
        iDay = ReadDigits(&p, 1, 2);
        if (iDay < 0 || !Skip(&p, ' ') || (iClock = ReadClock(&p)) < 0 || !Skip(&p, ' ')) return -1;
        if ((iYear = ReadDigits(&p, 4, 4)) < 0) return -1;
    }
    while (*p == ' ') ++p;
    if (*p != '\0' || iDay < 1 || iDay > 31) return -1;
    // The first example above gives 9075 days * 86400 + 31777 = 784111777. A four-digit year
    // before 1970 comes out negative, which callers treat as unreadable.
    return DaysFromCivil(iYear, iMonth, (int)iDay) * 86400 + iClock;
}

int32_t ReadRetryAfterSeconds(const char* pRetryAfter, const char* pDate, int64_t iNowUtc) {
    const char* p = pRetryAfter;
    while (*p == ' ') ++p;
    if (*p >= '0' && *p <= '9') {
        int64_t iSeconds = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            // Once the value has reached the cap, further digits are passed over but no longer
            // added, so a header of any length cannot overflow: "99999999999" stops at 999999 and
            // returns 604800.
            if (iSeconds < RETRY_AFTER_MAX_S) iSeconds = iSeconds * 10 + (*p - '0');
        }
        while (*p == ' ') ++p;
        if (*p != '\0' || iSeconds == 0) return -1;
        return (int32_t)(iSeconds < RETRY_AFTER_MAX_S ? iSeconds : RETRY_AFTER_MAX_S);
    }
    int64_t iWhen = ReadHttpDate(pRetryAfter);
    if (iWhen < 0) return -1;
    // Taking the server's own Date as the base cancels a difference between the two machines'
    // clocks: Date 08:49:37 and Retry-After 08:50:07 give 30 s, whatever the local time is.
    int64_t iBase = ReadHttpDate(pDate);
    if (iBase < 0) iBase = iNowUtc;
    int64_t iSeconds = iWhen - iBase;
    if (iSeconds <= 0) return -1;
    return (int32_t)(iSeconds < RETRY_AFTER_MAX_S ? iSeconds : RETRY_AFTER_MAX_S);
}

// The lists have no lock. DeliverNotice works on its job but never reads or writes these lists or
// pNext, and that has to stay so.
static NoticeJob* s_pJobs;       // queued, oldest first, until reported
static NoticeJob* s_pAbandoned;  // given up while the work thread may still hold them
static int s_iSentCount;         // reported as sent

// Null comes back both for a null pText and when memory runs out, so a caller that passed a text
// must check the result.
char* CopyNoticeText(const char* pText) {
    if (pText == nullptr) return nullptr;
    size_t iLength = strlen(pText);
    char* pCopy = (char*)malloc(iLength + 1);
    if (pCopy != nullptr) memcpy(pCopy, pText, iLength + 1);
    return pCopy;
}

NoticeJob* NewNoticeJob(int iChannel) {
    NoticeJob* pJob = (NoticeJob*)calloc(1, sizeof(NoticeJob));
    if (pJob == nullptr) return nullptr;
    // calloc only supplies zeroed bytes; the placement new is what starts the atomics' lifetime.
    // Because of calloc the job goes back through free, not delete.
    new (&pJob->bDone) std::atomic<int>(0);
    new (&pJob->iTries) std::atomic<int>(0);
    pJob->iChannel = iChannel;
    return pJob;
}

// A secret's bytes are wiped before its memory goes back.
static void FreeSecret(char* pText) {
    if (pText == nullptr) return;
    // Through a volatile pointer the writes must be carried out; plain writes to memory about to
    // be freed could be optimized away.
    volatile char* p = pText;
    while (*p != '\0') *p++ = '\0';
    free(pText);
}

static void FreeNoticeJob(NoticeJob* pJob) {
    // The webhook's address is wiped like the password. Fields the channel does not use are still
    // null from calloc, which both FreeSecret and free accept.
    FreeSecret(pJob->pUrl);
    FreeSecret(pJob->pPassword);
    free(pJob->pFrom);
    free(pJob->pUser);
    for (int i = 0; i < pJob->iRecipientCount; ++i) free(pJob->recipients[i]);
    free(pJob->pBody);
    free(pJob);
}

// Makes one try on the work thread and leaves its outcome and code in the job. *piRetryAfter stays
// -1 for mail and for a webhook that got no reply.
static int TryNotice(NoticeJob* pJob, int32_t* piRetryAfter) {
    *piRetryAfter = -1;
    if (pJob->iChannel == NoticeChannel_Webhook) {
        PlatHttpReply reply;
        memset(&reply, 0, sizeof(reply));
        reply.iOutcome = PlatNet_Failed;
        PlatHttpPost(pJob->pUrl, pJob->contentType, pJob->pBody, pJob->iBodyLength, NOTICE_TRY_TIMEOUT_MS,
                     &reply);
        pJob->iOutcome = reply.iOutcome;
        pJob->iStatus = reply.iStatus;
        // Both header texts are closed by force before they are parsed, since
        // ReadRetryAfterSeconds runs until it meets a zero byte.
        reply.retryAfter[sizeof(reply.retryAfter) - 1] = '\0';
        reply.date[sizeof(reply.date) - 1] = '\0';
        if (reply.iOutcome == PlatNet_Replied)
            *piRetryAfter = ReadRetryAfterSeconds(reply.retryAfter, reply.date, PlatGetUtcSeconds());
    } else {
        // The mail structure only points into the job, so the job must not be freed while a try
        // runs.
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
    // The loop has no limit of its own: it ends because GetNoticeRetryDelayMs returns -1 from try
    // NOTICE_TRIES on. Replies 503, 503, 200 mean waits of 10 s and 30 s, then bTaken 1.
    for (int iTry = 1;; ++iTry) {
        int32_t iRetryAfter = -1;
        pJob->iTries.store(iTry, std::memory_order_relaxed);
        pJob->bTaken = TryNotice(pJob, &iRetryAfter);
        int32_t iDelay =
            GetNoticeRetryDelayMs(pJob->iChannel, iTry, pJob->iOutcome, pJob->iStatus, iRetryAfter);
        if (iDelay < 0) break;
        if (!PlatWorkSleep((uint32_t)iDelay)) {
            // The program ends: no try is begun that it would not wait for.
            pJob->bEnded = 1;
            break;
        }
    }
    // This must be the last touch of the job, as the main thread may free it at once. The release
    // pairs with the acquire loads of bDone, which makes the plain fields written above visible
    // there.
    pJob->bDone.store(1, std::memory_order_release);
}

// Takes the job over. It may already be logged and freed when this returns, so the caller must not
// use pJob afterwards.
void QueueNotice(NoticeJob* pJob) {
    pJob->pNext = nullptr;
    NoticeJob** ppLast = &s_pJobs;
    while (*ppLast != nullptr) ppLast = &(*ppLast)->pNext;
    *ppLast = pJob;
    // A job that could not be made ready ends here with its failure.
    if (!pJob->bDone.load(std::memory_order_acquire) && !PlatQueueWork(AppData.hWnd, DeliverNotice, pJob)) {
        // The work thread never got this job, so the main thread may write its result fields here.
        pJob->iOutcome = PlatNet_Failed;
        pJob->bDone.store(1, std::memory_order_release);
    }
    ReportFinishedNotices();
}

static void FormatReason(const NoticeJob* pJob, char* pReason, size_t iSize) {
    // A job that could not be made ready had no try, so its own text goes before iOutcome, which
    // says nothing then.
    if (pJob->pFailure != nullptr) {
        BoundedCopy(pReason, iSize, pJob->pFailure);
        return;
    }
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

// Also called for a job whose try is still running, so it may read only host, which the work
// thread does not change, and the atomic iTries.
static void LogNoticeEnded(const NoticeJob* pJob) {
    char text[512];
    BoundedFormat(text, sizeof(text),
                  "Warning: notice to %s not sent, the program ended (tried %d times) at ", pJob->host,
                  pJob->iTries.load(std::memory_order_relaxed));
    LogEvent(text);
}

static void LogNoticeResult(const NoticeJob* pJob) {
    char text[512];
    // Tested first, because a job ended between tries has bTaken 0 and would otherwise be logged
    // as an ordinary failure.
    if (pJob->bEnded) {
        LogNoticeEnded(pJob);
        return;
    }
    if (pJob->bTaken) {
        ++s_iSentCount;
        BoundedFormat(text, sizeof(text), "Notice sent to %s at ", pJob->host);
    } else {
        if (pJob->iOutcome == PlatNet_NoTls)
            LogPrintf("Warning: mail server %s offers no TLS, login not sent\n", pJob->host);
        char reason[64];
        FormatReason(pJob, reason, sizeof(reason));
        BoundedFormat(text, sizeof(text), "Warning: notice to %s failed (%s), tried %d times at ", pJob->host,
                      reason, pJob->iTries.load(std::memory_order_relaxed));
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
        LogNoticeResult(pJob);
        FreeNoticeJob(pJob);
    }
}

int NoticesPending(void) { return s_pJobs != nullptr; }

int CountNoticesSent(void) { return s_iSentCount; }

static void FreeNoticeList(NoticeJob** ppJobs) {
    while (*ppJobs != nullptr) {
        NoticeJob* pJob = *ppJobs;
        *ppJobs = pJob->pNext;
        // The list's head has already moved on to pNext, which is gone once the job is freed.
        FreeNoticeJob(pJob);
    }
}

void DropNotices(void) {
    FreeNoticeList(&s_pJobs);
    FreeNoticeList(&s_pAbandoned);
}

void WaitForNotices(uint32_t iMaxMs) {
    if (s_pJobs == nullptr) return;
    PlatWaitWork(iMaxMs);
    // Stops at the first unfinished job, so finished ones may still stand behind it; the loop
    // below gives those their real result line.
    ReportFinishedNotices();
    // What is left is still queued or in a try: its line now, its memory
    // left to the work thread, which the program's end stops.
    while (s_pJobs != nullptr) {
        NoticeJob* pJob = s_pJobs;
        s_pJobs = pJob->pNext;
        if (pJob->bDone.load(std::memory_order_acquire)) {
            LogNoticeResult(pJob);
            FreeNoticeJob(pJob);
            continue;
        }
        LogNoticeEnded(pJob);
        // The job is kept, not freed, because a running try may still write to it; only
        // DropNotices frees this list.
        pJob->pNext = s_pAbandoned;
        s_pAbandoned = pJob;
    }
}
