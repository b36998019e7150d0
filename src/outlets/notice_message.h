// A notice of a build's end: whether one is due, its facts in UTF-8, and its
// body in each format a channel takes (chat text, a card, a JSON object, an
// e-mail).
#ifndef QUILLON_NOTICE_MESSAGE_H
#define QUILLON_NOTICE_MESSAGE_H

#include <stddef.h>
#include <stdint.h>

#include "base/growing_text.h"
#include "build/record/build_history.h"
#include "build/run/build_events.h"

enum NotifyOn { NotifyOn_Never = 0, NotifyOn_Failures = 1, NotifyOn_Always = 2 };
enum NoticeKind {
    NoticeKind_None = 0,
    NoticeKind_Failed = 1,
    NoticeKind_Fixed = 2,
    NoticeKind_Ok = 3,
    NoticeKind_Test = 4  // asked for by hand (/test-notice), no build behind it
};
enum NoticeFormat { NoticeFormat_Text = 0, NoticeFormat_Teams = 1, NoticeFormat_Json = 2 };

// notifyOn's value: "never", "failures" or "always" (any other is never).
int ReadNotifyOn(const char* pValue);
// notifyWebhookFormat's value: "teams", "json", anything else is text.
int ReadNoticeFormat(const char* pValue);
// The notice due: under never none; a test notice asked for (bTest) under
// failures and always; else for a build that failed (bFailed) after one that
// did (bPreviousFailed): under failures a failed build and the first good
// one after a failed one, under always every build.
int ChooseNotice(int iNotifyOn, int bTest, int bFailed, int bPreviousFailed);

enum {
    NOTICE_TEXT_SIZE = 4 * 1024,       // a name or line in UTF-8 (each 8-bit character at most 3 bytes)
    NOTICE_TAIL_POOL_SIZE = 96 * 1024  // the failing stages' last lines, in UTF-8
};

struct NoticeStage {
    char name[64];
    int32_t bHaveExitCode;
    uint32_t iExitCode;
    int32_t iOutcome;  // StageOutcome
    int32_t iSeconds;
    int32_t bFailed;     // it counts among the build's failures
    int32_t iTailStart;  // its last lines in the pool: the first's offset, and how many
    int32_t iTailLines;
};

// Everything a notice says, each text already UTF-8.
struct NoticeFacts {
    int32_t iKind;  // NoticeKind
    char name[NOTICE_TEXT_SIZE];
    char subject[NOTICE_TEXT_SIZE + 1024];
    char resultLine[NOTICE_TEXT_SIZE];
    PlatLocalTime start;
    PlatLocalTime ended;
    // When the notice was made and by which process: an e-mail's Date and Message-ID.
    PlatZonedTime made;
    uint32_t iProcessId;
    int32_t iStageCount;
    NoticeStage stages[HISTORY_MAX_ROWS_PER_BUILD];
    // The program that sends it: its release ("0.9.0") and build id ("g3d07d43").
    char version[64];
    char buildId[64];
    char logFile[NOTICE_TEXT_SIZE];
    char pageFile[NOTICE_TEXT_SIZE];
    // A test notice's sender: the machine's name and the settings file's full name.
    char machine[NOTICE_TEXT_SIZE];
    char settingsFile[NOTICE_TEXT_SIZE];
    size_t iTailUsed;
    char tailPool[NOTICE_TAIL_POOL_SIZE];  // lines one after the other, each NUL-terminated
};

// Fills *pFacts (large: give it heap memory) for notice iKind from the
// night's report: its rows, its result line, the failing stages' last lines
// when their output was kept, the program's version, and the log's and
// page's full names.
void GatherNoticeFacts(int iKind, const BuildReport* pReport, NoticeFacts* pFacts);
// Fills *pFacts for a test notice of the settings in use: the subject
// "Quillon <name>: test notice", a result line naming the machine and the
// settings file's full name, the time it was made as start and end, no
// stages, the program's version, and the full names the night's log and
// page would have.
void GatherTestNoticeFacts(NoticeFacts* pFacts);

// The bodies, each into a growing text of the caller's (heap) memory. Each
// is UTF-8 with every value escaped for its format.
// The plain lines, each ended by pEnd.
void FormatNoticeLines(const NoticeFacts* pFacts, const char* pEnd, GrowingText* pText);
void FormatWebhookBody(const NoticeFacts* pFacts, int iFormat, GrowingText* pText);
// The whole e-mail: headers (From, To, Subject, Date, Message-ID, MIME),
// CRLF lines, the body in base64 so that no line is too long and any byte
// passes. Date is the moment made in RFC 5322's form with the zone's offset
// ("Tue, 22 Dec 2026 02:00:00 +0100"); Message-ID is
// <quillon.<unix ms>.<process id>@<domain>>, the domain that of pFrom's
// address (after its last "@", up to a ">" or the end) when it is letters,
// digits, hyphens and inner dots, else localhost.
void FormatMailMessage(const NoticeFacts* pFacts, const char* pFrom, const char* pTo, GrowingText* pText);

#endif
