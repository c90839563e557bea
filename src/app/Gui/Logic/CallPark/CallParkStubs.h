#pragma once
// Placeholders of the functions of call park until the library is built: the call-park manager is
// not built: nothing starts, no call is parked and no park is retrieved. Tests route them to recording doubles through callpark_stub_hooks().
#include "CallParkInterface.h"

struct callpark_stub_hooks_t {
    void (*init)();
    void (*retrieve_call_park)(const ORV_StringHelper::chReferenceStringT<char>& extension, int accountId);
    void (*call_park)(int callId, const ORV_StringHelper::chReferenceStringT<char>& number,
                      const ORV_StringHelper::chReferenceStringT<char>& remoteNumber, int accountId);
    void (*group_call_park)(int callId, const ORV_StringHelper::chReferenceStringT<char>& remoteNumber,
                            int accountId);
};

// The placeholders' table; callpark_stub_reset_hooks puts the placeholder forms back.
callpark_stub_hooks_t* callpark_stub_hooks();
void callpark_stub_reset_hooks();
