// The notices of a build's end sent off the machine: to a chat webhook and
// by e-mail, as the notify keys of the build's settings ask.
#ifndef QUILLON_NOTICE_OUTLET_H
#define QUILLON_NOTICE_OUTLET_H

#include <stddef.h>

#include "base/net_address.h"
#include "build/run/build_events.h"
#include "state/app_data.h"

// The build-end listener: decides whether a notice is due (failed, fixed or
// ok, by the report's result and its previous build's), reads the protected
// values ("Warning: cannot read the protected value of <key>" and that
// channel skipped), and hands each channel's message to the work thread. The
// night's path never waits for the network.
void SendBuildNotices(const BuildReport* pReport);

enum TestNoticeResult { TestNotice_AllSent = 0, TestNotice_NotAllSent = 1, TestNotice_Refused = 2 };
// A test notice of the settings in use (GatherTestNoticeFacts) to each
// channel that is on, now, through the same delivery as a night's notice,
// waited for until every channel's tries have ended (their lines logged).
// AllSent when every channel took it; NotAllSent when one did not (or its
// protected value could not be read); Refused, with nothing sent and an
// event line "Test notice not sent: <why>, quitting at ", when no channel
// is set or notifyOn is never (or reads as never).
int SendTestNotices(void);

#endif
