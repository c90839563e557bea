#pragma once
// Flat functions of the XSI request helper for the network features (main thread).
#include "ORVLib/_chString.h"
#include "XSIActionCmdBase.h"

// Starts the command's request for the line under the group name; the helper owns `cmd` from here
// on, whatever the result: 1 started, 2 refused (no command, no method), 3 failed before it
// reached the network (the command has had its OnRequestError for 2 and 3). A started request's
// id goes into `requestId`.
int XSIActionHelper_DoAction(CXSIActionCmdBase* cmd, const ORV_StringHelper::chReferenceStringT<char>& group,
                             int& requestId, int lineId);
// Cancel pending requests silently (their commands are deleted without a callback).
void XSIActionHelper_CancelGroupRequest(const char* group);
void XSIActionHelper_CancelAllRequest();
// 1 when a pending request had that id, else 0.
int XSIActionHelper_CancelSpecificRequest(int requestId);
// User id, password, server (scheme and host, taken whole) and port; the next request reads the
// line's settings again.
void XSIActionHelper_SetUserInfo(const char* userId, const char* password, const char* host, unsigned int port);
