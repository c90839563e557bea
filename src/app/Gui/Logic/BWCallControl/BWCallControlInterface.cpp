// Flat functions of the network features.
#include "BWCallControlInterface.h"

#include <cstring>

#include "AnonymousCall.h"
#include "CLIDManager.h"
#include "RemoteOfficeManager.h"
#include "RemoteOfficeParse.h"
#include "SimultaneousRingManager.h"
#include "SimultaneousRingParse.h"
#include "knobstore.h"
#include "uistub_netfeatures.h"

// Gives the settings screens plain functions for anonymous call, remote office and simultaneous
// ring, and hands them out as one table of pointers. Most functions pass straight to the manager
// singleton of their feature, with the line choosing the account. The first two are checks made
// here: whether a line has both an XSI user and a host, and whether a typed number is acceptable.
// The table at the end also carries the notification ids of each feature, so a caller can
// recognise the outcomes of its requests.
bool BWCallControl_IsAccountXSIEnable(int lineId) {
    if (lineId < 0) return false;
    return !configParser_GetConfigString(configParser_GetAccountConfigName("AccountBroadsoftXSIUserID", lineId)).empty() &&
           !configParser_GetConfigString(configParser_GetAccountConfigName("AccountBroadsoftXSIHostAddr", lineId)).empty();
}

bool BWCallControl_CheckPhoneNumberValid(const char* number, int maxLength) {
    if (number == nullptr) return false;
    const size_t length = std::strlen(number);
    // maxLength is tested for being negative before the cast, as -1 would turn into a huge size_t
    // and let any length pass. A number of exactly maxLength characters is accepted.
    if (length == 0 || maxLength < 0 || length > static_cast<size_t>(maxLength)) return false;
    for (size_t i = 0; i < length; ++i) {
        const char c = number[i];
        // A plus is accepted only in front: "+49 30-12" passes, "49+30" does not. Spaces and
        // hyphens count towards the length.
        const bool allowed = (c >= '0' && c <= '9') || c == '-' || c == ' ' || (c == '+' && i == 0);
        if (!allowed) return false;
    }
    return true;
}

bool CLID_QueryAnonymousCallState(int lineId) { return CCLIDManager::GetInstance()->QueryAnonymousCallState(lineId); }

// The bool is the manager's immediate result; the server's answer arrives later as
// NETFEATURE_ANONYMOUS_RESULT or NETFEATURE_ANONYMOUS_ERROR.
bool CLID_SetAnonymousCallState(bool state, int lineId) {
    return CCLIDManager::GetInstance()->SetAnonymousCallState(state, lineId);
}

bool CLID_GetAnonymousCallState(int lineId) { return CCLIDManager::GetInstance()->GetAnonymousCallState(lineId); }

bool CLID_QueryAnonymousCallRejectionState(int lineId) {
    return CCLIDManager::GetInstance()->QueryAnonymousCallRejectionState(lineId);
}

bool CLID_SetAnonymousCallRejectonState(bool state, int lineId) {
    return CCLIDManager::GetInstance()->SetAnonymousCallRejectionState(state, lineId);
}

bool CLID_GetAnonymousCallRejectionState(int lineId) {
    return CCLIDManager::GetInstance()->GetAnonymousCallRejectionState(lineId);
}

void CLID_CancelRequest() { CCLIDManager::GetInstance()->CancelRequest(); }

bool RO_QueryRemoteOffice(int lineId) { return CRemoteOfficeManager::GetInstance()->QueryRemoteOffice(lineId); }

bool RO_SetRemoteOffice(bool state, const char* number, int lineId) {
    // Null is refused before it reaches the manager; an empty number is passed on.
    if (number == nullptr) return false;
    return CRemoteOfficeManager::GetInstance()->SetRemoteOffice(state, number, lineId);
}

bool RO_GetRemoteOfficeInfo(SRemoteOffice& info, int lineId) {
    return CRemoteOfficeManager::GetInstance()->GetRemoteOfficeInfo(info, lineId);
}

void RO_CancelRequest() { CRemoteOfficeManager::GetInstance()->CancelRequest(); }

bool SRP_QuerySimultaneousRing(int lineId) {
    return CSimultaneousRingManager::GetInstance()->QuerySimultaneousRing(lineId);
}

bool SRP_SetSimultaneousRing(const SSimultaneousRing& settings, int lineId) {
    return CSimultaneousRingManager::GetInstance()->SetSimultaneousRing(settings, lineId);
}

bool SRP_GetSimultaneousRingInfo(SSimultaneousRing& settings, int lineId) {
    return CSimultaneousRingManager::GetInstance()->GetSimultaneousRingInfo(settings, lineId);
}

// The pointer goes to the manager as it is, without the null test made in RO_SetRemoteOffice.
bool SRP_CheckNumberExit(const char* number) { return CSimultaneousRingManager::GetInstance()->CheckNumberExit(number); }

void SRP_CancelRequest() { CSimultaneousRingManager::GetInstance()->CancelRequest(); }

// ---- The settings screens' run-time link (uistub_netfeatures.h) ----

namespace {

// The entries are positional and must follow the member order of uistub_netfeatures_t. Several
// share a signature, such as the query and get functions taking a line, so swapping two of them
// would still compile. The last block pairs a first and a last id per feature, for anonymous call
// 0xA13 and 0xA17.
constexpr uistub_netfeatures_t kFlatFunctions = {
    BWCallControl_IsAccountXSIEnable,
    BWCallControl_CheckPhoneNumberValid,
    CLID_QueryAnonymousCallState,
    CLID_SetAnonymousCallState,
    CLID_GetAnonymousCallState,
    CLID_QueryAnonymousCallRejectionState,
    CLID_SetAnonymousCallRejectonState,
    CLID_GetAnonymousCallRejectionState,
    CLID_CancelRequest,
    RO_QueryRemoteOffice,
    RO_SetRemoteOffice,
    RO_GetRemoteOfficeInfo,
    RO_CancelRequest,
    SRP_QuerySimultaneousRing,
    SRP_SetSimultaneousRing,
    SRP_GetSimultaneousRingInfo,
    SRP_CheckNumberExit,
    SRP_CancelRequest,
    {{NETFEATURE_ANONYMOUS_RESULT, NETFEATURE_ANONYMOUS_ERROR},
     {NETFEATURE_REMOTEOFFICE_SAVED, NETFEATURE_REMOTEOFFICE_ERROR},
     {NETFEATURE_SIMRING_SAVED, NETFEATURE_SIMRING_ERROR}},
};

}  // namespace

// C linkage keeps the name unmangled and default visibility keeps it exported, so it can be looked
// up by name at run time. The table is static: callers must not free it.
extern "C" __attribute__((visibility("default"))) const uistub_netfeatures_t* uistub_netfeatures(void) {
    return &kFlatFunctions;
}
