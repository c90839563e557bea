#pragma once
// What forwarding and do-not-disturb share: line ids, the kinds of server synchronisation, the
// log module and the outward layer NS_FD_EI through which they reach the other libraries.
#include "logsink.h"

constexpr int FWD_DND_LOG_MODULE = 29;
#define FWD_DND_LOG(level, ...) app_log(FWD_DND_LOG_MODULE, level, __VA_ARGS__)

// A line id is an account index 0 to 5, or ALL_LINES_ID for all six.
constexpr int ALL_LINES_ID = 0x1111;

// Kinds of synchronisation, a mask.
enum {
    SYNC_TYPE_ACTION_URL = 1,    // the action URL of the change
    SYNC_TYPE_FEATURE_CODE = 2,  // the on or off code as a short call
    SYNC_TYPE_FEATURE_SYNC = 4,  // the server feature-key synchronisation request
    SYNC_TYPE_ALL = 255,
};

// Whether the line id names one account (or, with `allowAll`, all of them); otherwise logs the
// invalid-line message with the caller's file and line.
bool FD_IsValidLineId(int iLineId, bool allowAll, const char* file, int line);
#define FD_CHECK_LINE_ID(id) FD_IsValidLineId((id), true, __FILE__, __LINE__)
#define FD_CHECK_ACCOUNT_ID(id) FD_IsValidLineId((id), false, __FILE__, __LINE__)

// Logs that a record the caller needs is missing, with the caller's file and line.
void FD_LogUnexpectedNull(const char* file, int line);

// The first and last account of a valid line id.
void FD_LineRange(int iLineId, int& first, int& last);

namespace NS_FD_EI {

int AccountNum();
int DefaultAccountID();
int SyncToServer(int type, int iLineId, void* data);
void UpdateDNDLight();
void UpdateStatusByDNDChanged(int, int iLineId);
void UpdateDSSKeyStatusByFWDChanged();
void UpDateDSSKeyCustomFWDLight();
// Refreshes of the screens after a change; none is needed here.
void UpdateWnd();
void IdleUpdate();
// Hooks of a forwarded incoming call; the call logic forwards the call itself.
int RequestForward(int, int, const char*);
int SetFwdTarget(const char*);
int SetStatus(int, int);

}  // namespace NS_FD_EI
