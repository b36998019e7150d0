// Notices on their way: each channel's prepared message handed to the host's
// work thread, tried up to three times by the retry rule, and its one log
// line once it was sent or given up.
#ifndef QUILLON_NOTICE_DELIVERY_H
#define QUILLON_NOTICE_DELIVERY_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>

enum NoticeChannel { NoticeChannel_Webhook = 0, NoticeChannel_Mail = 1 };
enum {
    NOTICE_TRIES = 3,
    NOTICE_TRY_TIMEOUT_MS = 10000,
    NOTICE_RETRY_AFTER_LIMIT_S = 60,
    NOTICE_MAX_RECIPIENTS = 16,
    NOTICE_EXIT_WAIT_MS = 15000,
    // The longest one channel's notice can take: every try cut at its
    // limit and the longest waits between them.
    NOTICE_LONGEST_MS =
        NOTICE_TRIES * NOTICE_TRY_TIMEOUT_MS + (NOTICE_TRIES - 1) * NOTICE_RETRY_AFTER_LIMIT_S * 1000
};

// The wait before try iTry + 1 after try iTry (1-based) of channel iChannel
// ended with iOutcome (PlatNetOutcome) and, for a reply, iStatus (an HTTP
// status or an SMTP reply code) and iRetryAfterSeconds (0 or less: none);
// -1 when there is no next try: the notice was taken, the answer is final,
// or the tries are used up. Retried: a failed connection or a try that timed
// out; for a webhook a 429 (after its Retry-After, at most 60 s) and a 5xx;
// for mail a 4xx (a server certificate that is not trusted is final). The
// other waits are 10 s, then 30 s.
int32_t GetNoticeRetryDelayMs(int iChannel, int iTry, int iOutcome, int iStatus, int iRetryAfterSeconds);
// The seconds a reply's Retry-After header (pRetryAfter, "" for none) asks
// to wait: its delay in seconds, or its HTTP date (any of the three forms)
// less the reply's Date header (pDate) or, when that does not read, less
// iNowUtc (seconds since 1970, UTC). -1 for none, 0, a time not after the
// base, or anything else.
int32_t ReadRetryAfterSeconds(const char* pRetryAfter, const char* pDate, int64_t iNowUtc);
// 1 when the try's answer means the notice was taken.
int IsNoticeTaken(int iChannel, int iOutcome, int iStatus);

// One channel's notice, made on the main thread and then owned by the work
// thread until bDone; nothing else of the program is touched there.
struct NoticeJob {
    std::atomic<int> bDone;
    int32_t iChannel;
    char host[256];  // all the log names of the channel
    // A webhook.
    char* pUrl;
    char contentType[64];
    // An e-mail.
    int32_t iPort;
    char* pFrom;
    char* recipients[NOTICE_MAX_RECIPIENTS];
    int32_t iRecipientCount;
    char* pUser;
    char* pPassword;
    // The body (a webhook's) or the whole message (an e-mail's).
    char* pBody;
    size_t iBodyLength;
    // The outcome, for the log line. iTries counts the tries begun; the
    // main thread reads it while a job that the program gave up still runs.
    std::atomic<int> iTries;
    int32_t bTaken;
    int32_t bEnded;  // given up between tries as the program ended
    int32_t iOutcome;
    int32_t iStatus;
    const char* pFailure;  // why a job that could not be made ready fails (a constant text), or null
    NoticeJob* pNext;
};

// A new empty job (null when there is no memory); the texts given to it
// later are its own heap copies.
NoticeJob* NewNoticeJob(int iChannel);
char* CopyNoticeText(const char* pText);  // a heap copy, null for none
// Hands pJob over: queued for the work thread; logged at once as failed when
// it cannot be queued or is already done (a channel that could not be made
// ready).
void QueueNotice(NoticeJob* pJob);
// What the work thread runs for one job: the tries and the waits between them.
void DeliverNotice(void* pJob);
// Logs "Notice sent to <host> at " or "Warning: notice to <host> failed
// (<reason>), tried N times at " for each job that has ended, and frees it.
void ReportFinishedNotices(void);
// Waits at most iMaxMs for the notices still being sent, then reports them:
// those not done by then are given up as the program ends, each with
// "Warning: notice to <host> not sent, the program ended (tried N times) at ".
void WaitForNotices(uint32_t iMaxMs);
// Forgets every notice not yet reported (they are never logged), as a new
// run of the program starts without them; only where no work can still be
// running on them.
void DropNotices(void);
// How many notices were reported as sent ("Notice sent to ") since the
// program started.
int CountNoticesSent(void);
// 1 while some notice has not been reported.
int NoticesPending(void);

#endif
