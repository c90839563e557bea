// Placeholders of the functions of call park (see CallParkStubs.h).
#include "CallParkStubs.h"

namespace {

// Defines the flat call-park functions as plain forwards through one table of function pointers,
// g_hooks. The table starts as a copy of kPlaceholders, whose entries do nothing.
// CallParkManager.cpp defines functions of the same names, so a program can link only one of the
// two.
void placeholder_init() {}
void not_retrieved(const ORV_StringHelper::chReferenceStringT<char>&, int) {}
void not_parked(int, const ORV_StringHelper::chReferenceStringT<char>&, const ORV_StringHelper::chReferenceStringT<char>&,
                int) {}
void not_group_parked(int, const ORV_StringHelper::chReferenceStringT<char>&, int) {}

constexpr callpark_stub_hooks_t kPlaceholders = {placeholder_init, not_retrieved, not_parked, not_group_parked};
callpark_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

// Hands out the live table: an entry written through the pointer applies from the next call on,
// and the pointer stays valid across a reset, which only overwrites the contents.
callpark_stub_hooks_t* callpark_stub_hooks() { return &g_hooks; }
void callpark_stub_reset_hooks() { g_hooks = kPlaceholders; }

// Entries are called without a null check, so a replaced one must point to a function.
void callPark_Init() { g_hooks.init(); }
void callPark_RetrieveCallPark(const ORV_StringHelper::chReferenceStringT<char>& extension, int accountId) {
    g_hooks.retrieve_call_park(extension, accountId);
}
void callPark_CallPark(int callId, const ORV_StringHelper::chReferenceStringT<char>& number,
                       const ORV_StringHelper::chReferenceStringT<char>& remoteNumber, int accountId) {
    g_hooks.call_park(callId, number, remoteNumber, accountId);
}
void callPark_GroupCallPark(int callId, const ORV_StringHelper::chReferenceStringT<char>& remoteNumber,
                            int accountId) {
    g_hooks.group_call_park(callId, remoteNumber, accountId);
}
