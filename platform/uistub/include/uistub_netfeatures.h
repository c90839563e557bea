#pragma once
// The settings screens of the network features reached over XSI (anonymous call, anonymous call
// rejection, remote office, simultaneous ring), as the control socket's "netfeature" command plays
// them (uistub_protocol.h). Main thread only.
//
// The network features are found at run time among the libraries of the program, by one exported
// C function that gives the table of their flat functions (so that the screens do not link them):
//   extern "C" const uistub_netfeatures_t* uistub_netfeatures(void);
// With the first command that finds them the screens follow the notifications of the table's id
// ranges: each is recorded in the stand-ins' journal ("netfeature_notification", fields "id",
// "wparam", "lparam" and "data", the extra data as text).
#include <string>
#include <vector>

#include "orv_msg.h"

struct SRemoteOffice;
struct SSimultaneousRing;

struct uistub_netfeatures_t {
    bool (*is_account_xsi_enable)(int lineId);
    bool (*check_phone_number_valid)(const char* number, int maxLength);
    bool (*query_anonymous_call_state)(int lineId);
    bool (*set_anonymous_call_state)(bool state, int lineId);
    bool (*get_anonymous_call_state)(int lineId);
    bool (*query_anonymous_call_rejection_state)(int lineId);
    bool (*set_anonymous_call_rejection_state)(bool state, int lineId);
    bool (*get_anonymous_call_rejection_state)(int lineId);
    void (*cancel_clid_requests)();
    bool (*query_remote_office)(int lineId);
    bool (*set_remote_office)(bool state, const char* number, int lineId);
    bool (*get_remote_office_info)(SRemoteOffice& info, int lineId);
    void (*cancel_remote_office_requests)();
    bool (*query_simultaneous_ring)(int lineId);
    bool (*set_simultaneous_ring)(const SSimultaneousRing& settings, int lineId);
    bool (*get_simultaneous_ring_info)(SSimultaneousRing& settings, int lineId);
    bool (*check_number_exit)(const char* number);
    void (*cancel_simultaneous_ring_requests)();
    // The notifications of the features: id ranges, first and last.
    MSGID notifications[3][2];
};
constexpr char UISTUB_NETFEATURES[] = "uistub_netfeatures";
typedef const uistub_netfeatures_t* (*uistub_netfeatures_fn)(void);

namespace uistub {

// The "netfeature" command with the words after it: "" when done, its answer lines added to
// `lines`; else the reason of its error.
std::string netfeature(const std::vector<std::string>& words, std::string& lines);

}  // namespace uistub
