// The build-end listener that sends notices off the machine: the choice of
// notice, the channels of the settings, their protected values.
#include "outlets/notice_outlet.h"

#include <stdlib.h>
#include <string.h>

#include "base/bounded_format.h"
#include "log/log.h"
#include "log/printable_text.h"
#include "outlets/notice_delivery.h"
#include "outlets/notice_message.h"
#include "settings/protected_value.h"

// The facts and bodies are large; they live on the heap for one build end.
struct NoticeWork {
    NoticeFacts facts;
    char value[SETTINGS_TEXT_SIZE];
    char password[SETTINGS_TEXT_SIZE];
};

enum { NOTICE_BODY_SIZE = 512 * 1024 };

static char* FormatBody(const NoticeFacts* pFacts, int iChannel, size_t* piLength) {
    char* pData = (char*)malloc(NOTICE_BODY_SIZE);
    if (pData == nullptr) return nullptr;
    pData[0] = '\0';
    GrowingText text = {pData, NOTICE_BODY_SIZE, 0, 1};
    const Settings& s = BuildSettings();
    if (iChannel == NoticeChannel_Webhook)
        FormatWebhookBody(pFacts, ReadNoticeFormat(s.notifyWebhookFormat), &text);
    else
        FormatMailMessage(pFacts, s.notifyMailFrom, s.notifyMailTo, &text);
    *piLength = text.iLength;
    return pData;
}

static void WarnUnreadable(const char* pKey) {
    LogPrintf("Warning: cannot read the protected value of %s\n", pKey);
}

// The webhook's job: its address, the body, or why it cannot be sent.
static void FillWebhookJob(NoticeWork* pWork, NoticeJob* pJob) {
    if (!GetUrlHost(pWork->value, pJob->host, sizeof(pJob->host))) {
        BoundedCopy(pJob->host, sizeof(pJob->host), "the webhook");
        pJob->pFailure = "notifyWebhookUrl is not an http or https address";
        pJob->iOutcome = PlatNet_Failed;
        pJob->bDone.store(1);
    }
    pJob->pUrl = CopyNoticeText(pWork->value);
    BoundedCopy(pJob->contentType, sizeof(pJob->contentType), "application/json; charset=utf-8");
    pJob->pBody = FormatBody(&pWork->facts, NoticeChannel_Webhook, &pJob->iBodyLength);
    if (pJob->pUrl == nullptr || pJob->pBody == nullptr) pJob->bDone.store(1);
}

// "host" or "host:port" into the job; 0 when it is neither.
static int ReadMailServer(const char* pValue, NoticeJob* pJob) {
    return ReadHostAndPort(pValue, 587, pJob->host, sizeof(pJob->host), &pJob->iPort);
}

// The recipients, separated by commas, blanks around each dropped.
static void ReadRecipients(const char* pValue, NoticeJob* pJob) {
    const char* p = pValue;
    while (*p != '\0' && pJob->iRecipientCount < NOTICE_MAX_RECIPIENTS) {
        size_t iLength = strcspn(p, ",");
        const char* pStart = p;
        const char* pEnd = p + iLength;
        while (pStart < pEnd && (*pStart == ' ' || *pStart == '\t')) ++pStart;
        while (pEnd > pStart && (pEnd[-1] == ' ' || pEnd[-1] == '\t')) --pEnd;
        if (pEnd > pStart) {
            char* pCopy = (char*)malloc((size_t)(pEnd - pStart) + 1);
            if (pCopy == nullptr) return;
            memcpy(pCopy, pStart, (size_t)(pEnd - pStart));
            pCopy[pEnd - pStart] = '\0';
            pJob->recipients[pJob->iRecipientCount++] = pCopy;
        }
        p += iLength;
        if (*p == ',') ++p;
    }
}

// The mail's job: server, recipients, login, the message, or why it
// cannot be sent.
static void FillMailJob(NoticeWork* pWork, NoticeJob* pJob) {
    const Settings& s = BuildSettings();
    int bReady = ReadMailServer(s.notifyMailServer, pJob);
    if (!bReady) {
        CopyPrintable(pJob->host, sizeof(pJob->host), s.notifyMailServer);
        pJob->pFailure = "notifyMailServer is not a host or host:port";
    }
    ReadRecipients(s.notifyMailTo, pJob);
    if (bReady && pJob->iRecipientCount == 0) pJob->pFailure = "notifyMailTo names no recipient";
    pJob->pFrom = CopyNoticeText(s.notifyMailFrom);
    pJob->pUser = CopyNoticeText(s.notifyMailUser);
    pJob->pPassword = CopyNoticeText(pWork->password);
    pJob->pBody = FormatBody(&pWork->facts, NoticeChannel_Mail, &pJob->iBodyLength);
    bReady = bReady && pJob->iRecipientCount > 0 && pJob->pFrom != nullptr && pJob->pUser != nullptr &&
             pJob->pPassword != nullptr && pJob->pBody != nullptr;
    if (!bReady) {
        pJob->iOutcome = PlatNet_Failed;
        pJob->bDone.store(1);
    }
}

// How a channel opens: the key that turns it on, the key whose protected
// value it reads and where that value goes, and how its job is filled (one
// that cannot be sent is marked done, to be logged as failed).
struct NoticeChannelOpening {
    int32_t iChannel;
    char (Settings::*pOnKey)[SETTINGS_TEXT_SIZE];
    char (Settings::*pProtectedKey)[SETTINGS_TEXT_SIZE];
    const char* pProtectedKeyName;
    char (NoticeWork::*pOpened)[SETTINGS_TEXT_SIZE];
    void (*pFill)(NoticeWork* pWork, NoticeJob* pJob);
};

static const NoticeChannelOpening kWebhookOpening = {NoticeChannel_Webhook,       &Settings::notifyWebhookUrl,
                                                     &Settings::notifyWebhookUrl, "notifyWebhookUrl",
                                                     &NoticeWork::value,          FillWebhookJob};
static const NoticeChannelOpening kMailOpening = {
    NoticeChannel_Mail,   &Settings::notifyMailServer, &Settings::notifyMailPassword,
    "notifyMailPassword", &NoticeWork::password,       FillMailJob};

// A channel that is on reads its protected value (warned about and skipped
// when it cannot be read, whether or not a notice is due); a due notice is
// then filled in and queued.
static void QueueChannel(const NoticeChannelOpening* pOpening, NoticeWork* pWork, int bDue) {
    const Settings& s = BuildSettings();
    if ((s.*(pOpening->pOnKey))[0] == '\0') return;
    char* pOpened = pWork->*(pOpening->pOpened);
    if (!ReadProtectedValue(s.*(pOpening->pProtectedKey), pOpened, SETTINGS_TEXT_SIZE)) {
        WarnUnreadable(pOpening->pProtectedKeyName);
        return;
    }
    if (!bDue) return;
    NoticeJob* pJob = NewNoticeJob(pOpening->iChannel);
    if (pJob == nullptr) return;
    pOpening->pFill(pWork, pJob);
    QueueNotice(pJob);
}

static int IsChannelOn(const NoticeChannelOpening* pOpening) {
    return (BuildSettings().*(pOpening->pOnKey))[0] != '\0';
}

static void WipeAndFree(NoticeWork* pWork) {
    memset(pWork->value, 0, sizeof(pWork->value));
    memset(pWork->password, 0, sizeof(pWork->password));
    free(pWork);
}

void SendBuildNotices(const BuildReport* pReport) {
    const Settings& s = BuildSettings();
    int iOn = ReadNotifyOn(s.notifyOn);
    if (iOn == NotifyOn_Never || (s.notifyWebhookUrl[0] == '\0' && s.notifyMailServer[0] == '\0')) return;
    int iKind = ChooseNotice(iOn, 0, pReport->pSummary->bFailed, pReport->bPreviousFailed);
    NoticeWork* pWork = (NoticeWork*)malloc(sizeof(NoticeWork));
    if (pWork == nullptr) return;
    if (iKind != NoticeKind_None) GatherNoticeFacts(iKind, pReport, &pWork->facts);
    QueueChannel(&kWebhookOpening, pWork, iKind != NoticeKind_None);
    QueueChannel(&kMailOpening, pWork, iKind != NoticeKind_None);
    WipeAndFree(pWork);
}

int SendTestNotices(void) {
    const Settings& s = BuildSettings();
    int iChannels = IsChannelOn(&kWebhookOpening) + IsChannelOn(&kMailOpening);
    if (iChannels == 0) {
        LogEvent(
            "Test notice not sent: no channel is set (notifyWebhookUrl, notifyMailServer), quitting at ");
        return TestNotice_Refused;
    }
    int iKind = ChooseNotice(ReadNotifyOn(s.notifyOn), 1, 0, 0);
    if (iKind == NoticeKind_None) {
        LogEvent("Test notice not sent: notifyOn is never, quitting at ");
        return TestNotice_Refused;
    }
    NoticeWork* pWork = (NoticeWork*)malloc(sizeof(NoticeWork));
    if (pWork == nullptr) return TestNotice_NotAllSent;
    int iSentBefore = CountNoticesSent();
    GatherTestNoticeFacts(&pWork->facts);
    QueueChannel(&kWebhookOpening, pWork, 1);
    QueueChannel(&kMailOpening, pWork, 1);
    WipeAndFree(pWork);
    // Every channel's every try and wait, one after the other, with room to spare.
    WaitForNotices((uint32_t)iChannels * NOTICE_LONGEST_MS + NOTICE_EXIT_WAIT_MS);
    return CountNoticesSent() - iSentBefore == iChannels ? TestNotice_AllSent : TestNotice_NotAllSent;
}
