// The simulated request pipe: scripted clients of the served pipe, and a
// scripted copy for the asking side.
#include <string.h>

#include <deque>
#include <map>
#include <set>

#include "platform/sim/sim.h"
#include "platform/sim/sim_internal.h"

namespace {

struct SimClient {
    // Mirrors s_slotHandles: while this is 0 or more, that slot holds this client's handle.
    int iSlot;  // the program's number for it; -1 once the connection ended
    std::string queued;
    size_t iQueueSize;
    bool bClosed;        // the program ended it
    bool bCloseOnEmpty;  // the program ends it once the client read what is queued
};

// What data holds depends on iKind: the bytes sent for PlatPipe_Data, nothing for PlatPipe_Gone,
// and for PlatPipe_Connected the program name, a zero byte and the raw bytes of the process id.
struct SimEvent {
    int iKind;
    int iHandle;
    std::string data;
};

std::map<std::string, std::string> s_accounts;
std::set<std::string> s_heldElsewhere;
std::string s_served;
std::string s_controlId;
int s_iServed = 0;
// A handle is an index into this vector, so ended clients keep their place until SimResetPipes and
// a test can still read from them.
std::vector<SimClient> s_clients;
std::deque<SimEvent> s_events;
// The client handle in each slot, or -1 for a free one. Since 0 is a valid handle, SimResetPipes
// has to fill this before the first connection.
int s_slotHandles[PLAT_PIPE_CLIENTS];
// Backs the pData pointer of the data event taken last.
std::string s_eventData;
std::map<std::string, std::pair<std::string, size_t>> s_answers;
std::string s_written;

// The asking side of one connection: its own copy of the scripted answer, the most a single read
// returns, and how far reading has come.
struct SimConnection {
    std::string answer;
    size_t iPiece;
    size_t iRead;
};

// Clears both directions of the slot and handle link together. A second call for the same client
// changes nothing.
void FreeSlot(int iHandle) {
    SimClient& client = s_clients[iHandle];
    if (client.iSlot >= 0) s_slotHandles[client.iSlot] = -1;
    client.iSlot = -1;
}

// Clients that already lost their slot are passed over, so one still reading its last bytes is not
// marked closed early.
void DropAll(void) {
    for (size_t i = 0; i < s_clients.size(); ++i) {
        if (s_clients[i].iSlot >= 0) {
            FreeSlot((int)i);
            s_clients[i].bClosed = true;
        }
    }
    s_events.clear();
}

}  // namespace

void SimResetPipes(void) {
    s_accounts.clear();
    s_heldElsewhere.clear();
    s_served.clear();
    s_controlId.clear();
    s_iServed = 0;
    s_clients.clear();
    s_events.clear();
    for (int& iHandle : s_slotHandles) iHandle = -1;
    s_answers.clear();
    s_written.clear();
}

void SimSetAccount(const char* pAccount, const char* pId) {
    if (pId[0] == '\0')
        s_accounts.erase(pAccount);
    else
        s_accounts[pAccount] = pId;
}

void SimHoldPipeElsewhere(const char* pName, bool bHeld) {
    if (bHeld)
        s_heldElsewhere.insert(pName);
    else
        s_heldElsewhere.erase(pName);
}

const std::string& SimServedPipe(void) { return s_served; }
const std::string& SimServedPipeControlId(void) { return s_controlId; }
int SimPipesServed(void) { return s_iServed; }

// Takes the lowest free slot at once, before the program has seen the connection, so connections
// not yet taken count towards PLAT_PIPE_CLIENTS. Returns the handle, or -1 when no pipe is served
// or no slot is free.
int SimPipeConnect(uint32_t iPid, const char* pProgram) {
    if (s_served.empty()) return -1;
    for (int iSlot = 0; iSlot < PLAT_PIPE_CLIENTS; ++iSlot) {
        if (s_slotHandles[iSlot] >= 0) continue;
        int iHandle = (int)s_clients.size();
        s_clients.push_back(SimClient{iSlot, "", 65536, false, false});
        s_slotHandles[iSlot] = iHandle;
        std::string who(pProgram);
        who.push_back('\0');
        // Follows the zero byte directly: for "a.exe" the name fills bytes 0 to 4, the zero is
        // byte 5 and the id starts at byte 6.
        who.append((const char*)&iPid, sizeof(iPid));
        s_events.push_back(SimEvent{PlatPipe_Connected, iHandle, who});
        return iHandle;
    }
    return -1;
}

void SimPipeSend(int iHandle, const std::string& bytes) {
    if (iHandle < 0 || iHandle >= (int)s_clients.size() || s_clients[iHandle].iSlot < 0) return;
    s_events.push_back(SimEvent{PlatPipe_Data, iHandle, bytes});
}

// Queued behind what the client sent before, so the program gets that data first. The slot stays
// taken until PlatTakePipeEvent reaches this event.
void SimPipeHangUp(int iHandle) {
    if (iHandle < 0 || iHandle >= (int)s_clients.size() || s_clients[iHandle].iSlot < 0) return;
    s_events.push_back(SimEvent{PlatPipe_Gone, iHandle, ""});
}

void SimSetPipeQueueSize(int iHandle, size_t iBytes) {
    if (iHandle >= 0 && iHandle < (int)s_clients.size()) s_clients[iHandle].iQueueSize = iBytes;
}

// Takes all that is queued in one go. If the program closed the connection with bytes still
// unread, this read is what completes the close.
std::string SimPipeRead(int iHandle) {
    if (iHandle < 0 || iHandle >= (int)s_clients.size()) return "";
    SimClient& client = s_clients[iHandle];
    std::string read;
    read.swap(client.queued);
    if (client.bCloseOnEmpty) {
        client.bClosed = true;
        client.bCloseOnEmpty = false;
    }
    return read;
}

bool SimPipeClosed(int iHandle) {
    return iHandle < 0 || iHandle >= (int)s_clients.size() || s_clients[iHandle].bClosed;
}

void SimAnswerPipe(const char* pName, const std::string& answer, size_t iPiece) {
    s_answers[pName] = std::make_pair(answer, iPiece);
}

const std::string& SimPipeWritten(void) { return s_written; }

// The id must fit with its terminator: 7 characters need iSize 8. Otherwise pId is left untouched.
int PlatLookUpAccount(const char* pAccount, char* pId, size_t iSize) {
    auto found = s_accounts.find(pAccount);
    if (found == s_accounts.end() || found->second.size() >= iSize) return 0;
    memcpy(pId, found->second.c_str(), found->second.size() + 1);
    return 1;
}

// The pipe served before is stopped first, even if the new name then proves taken, so after a
// failure nothing is served.
int PlatServePipe(const char* pName, const char* pControlId, int* pbNameTaken) {
    PlatStopServingPipe();
    *pbNameTaken = 0;
    if (s_heldElsewhere.count(pName) != 0) {
        *pbNameTaken = 1;
        return 0;
    }
    s_served = pName;
    s_controlId = pControlId;
    ++s_iServed;
    return 1;
}

void PlatStopServingPipe(void) {
    DropAll();
    s_served.clear();
    s_controlId.clear();
}

int PlatTakePipeEvent(PlatPipeEvent* pEvent) {
    memset(pEvent, 0, sizeof(*pEvent));
    while (!s_events.empty()) {
        SimEvent event = s_events.front();
        s_events.pop_front();
        SimClient& client = s_clients[event.iHandle];
        // Closed by the program since: nothing of it comes again.
        if (client.iSlot < 0) continue;
        pEvent->iKind = event.iKind;
        pEvent->iClient = client.iSlot;
        if (event.iKind == PlatPipe_Connected) {
            size_t iEnd = event.data.find('\0');
            snprintf(pEvent->program, sizeof(pEvent->program), "%s", event.data.substr(0, iEnd).c_str());
            memcpy(&pEvent->iPid, event.data.data() + iEnd + 1, sizeof(pEvent->iPid));
        } else if (event.iKind == PlatPipe_Data) {
            // A real pipe's read takes at most PLAT_PIPE_READ_SIZE at a time.
            if (event.data.size() > PLAT_PIPE_READ_SIZE) {
                // The rest goes back to the front, ahead of later events, so the client's bytes
                // stay in order. It has to be copied out before the resize below cuts it off.
                s_events.push_front(
                    SimEvent{PlatPipe_Data, event.iHandle, event.data.substr(PLAT_PIPE_READ_SIZE)});
                event.data.resize(PLAT_PIPE_READ_SIZE);
            }
            // The event is a local copy that ends with this call, so the bytes move to
            // s_eventData. The pointer handed out holds until the next data event is taken.
            s_eventData = event.data;
            pEvent->pData = (const uint8_t*)s_eventData.data();
            pEvent->iSize = s_eventData.size();
        } else if (event.iKind == PlatPipe_Gone) {
            // The slot is freed only now, after iClient was filled in, so the program can still
            // tell which client left.
            FreeSlot(event.iHandle);
            client.bClosed = true;
        }
        return 1;
    }
    return 0;
}

// Queues all of the data or none. iKeepFree is room that must remain afterwards: with 65000 of
// 65536 bytes queued, 500 more fit with iKeepFree 0 but are refused with 100.
int PlatSendToPipeClient(int iClient, const void* pData, size_t iSize, size_t iKeepFree) {
    if (iClient < 0 || iClient >= PLAT_PIPE_CLIENTS || s_slotHandles[iClient] < 0) return 0;
    SimClient& client = s_clients[s_slotHandles[iClient]];
    if (client.queued.size() + iSize + iKeepFree > client.iQueueSize) return 0;
    client.queued.append((const char*)pData, iSize);
    return 1;
}

// Without bNow the client can still read what is queued and counts as closed only after that. The
// slot is free at once either way, so a new client may get the same number while the old one is
// read by its handle.
void PlatClosePipeClient(int iClient, int bNow) {
    if (iClient < 0 || iClient >= PLAT_PIPE_CLIENTS || s_slotHandles[iClient] < 0) return;
    int iHandle = s_slotHandles[iClient];
    SimClient& client = s_clients[iHandle];
    if (bNow) client.queued.clear();
    if (client.queued.empty())
        client.bClosed = true;
    else
        client.bCloseOnEmpty = true;
    FreeSlot(iHandle);
}

PlatPipeConnection PlatConnectPipe(const char* pName, uint32_t /*iWaitMs*/) {
    auto found = s_answers.find(pName);
    if (found == s_answers.end()) return nullptr;
    // Only a successful connection clears this, so the bytes of the last exchange stay readable
    // after a failed attempt.
    s_written.clear();
    return new SimConnection{found->second.first, found->second.second, 0};
}

int PlatWritePipe(PlatPipeConnection hPipe, const void* pData, size_t iSize) {
    if (hPipe == nullptr) return 0;
    s_written.append((const char*)pData, iSize);
    return 1;
}

// Hands out the answer in pieces of at most iPiece bytes, also limited by the caller's buffer. An
// answer of 10 bytes with pieces of 4 gives 4, 4, 2 and then 0.
size_t PlatReadPipe(PlatPipeConnection hPipe, void* pData, size_t iSize) {
    SimConnection* pConnection = (SimConnection*)hPipe;
    size_t iLeft = pConnection->answer.size() - pConnection->iRead;
    size_t iTake = iLeft < pConnection->iPiece ? iLeft : pConnection->iPiece;
    if (iTake > iSize) iTake = iSize;
    memcpy(pData, pConnection->answer.data() + pConnection->iRead, iTake);
    pConnection->iRead += iTake;
    return iTake;
}

void PlatClosePipeConnection(PlatPipeConnection hPipe) { delete (SimConnection*)hPipe; }
