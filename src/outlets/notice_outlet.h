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

#endif
