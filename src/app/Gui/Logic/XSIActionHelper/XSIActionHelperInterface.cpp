// Flat functions of the XSI request helper.
#include "XSIActionHelperInterface.h"

#include "XSIActionHelper.h"

// Passes each call straight on to the single CXSIActionHelper, which GetInstance creates on first
// use, so callers need neither that class nor a pointer to it. Nothing is kept or checked here.
int XSIActionHelper_DoAction(CXSIActionCmdBase* cmd, const ORV_StringHelper::chReferenceStringT<char>& group,
                             int& requestId, int lineId) {
    return CXSIActionHelper::GetInstance()->DoAction(cmd, group, requestId, lineId);
}

void XSIActionHelper_CancelGroupRequest(const char* group) {
    // The C string turns into a temporary String here, because CancelGroupRequest takes its group
    // by value.
    CXSIActionHelper::GetInstance()->CancelGroupRequest(group);
}

void XSIActionHelper_CancelAllRequest() { CXSIActionHelper::GetInstance()->CancelAllRequest(); }

int XSIActionHelper_CancelSpecificRequest(int requestId) {
    return CXSIActionHelper::GetInstance()->CancelSpecificRequest(requestId);
}

void XSIActionHelper_SetUserInfo(const char* userId, const char* password, const char* host, unsigned int port) {
    CXSIActionHelper* helper = CXSIActionHelper::GetInstance();
    helper->SetUserId(userId);
    helper->SetPassword(password);
    helper->SetHost(host);
    helper->SetPort(port);
}
