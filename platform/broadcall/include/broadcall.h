#pragma once
// The multicast paging library: it listens on multicast groups, reports a page that starts or
// stops on a listened group through its event callbacks, and bridges a page between its group and
// a pair of local RTP ports (paging_start, paging_stop).
//
// This build records its calls instead: each call is kept in the stand-ins' journal (stubjournal.h,
// component "broadcall") and returns 0, or the failure a test set with pagingx_set_result. No socket
// is opened. A test raises the events with pagingx_raise_event.
//
// Journal fields of a record: "group" (remote IP address ":" remote UDP port), "local_rtp_port",
// "remote_rtp_port" (the field at offset 176), "paging_in", "payload", "codec", "local_ip",
// "request_ip"; paging_stop puts "type" right after "group". Texts are read within their fields.
#include <stddef.h>
#include <stdint.h>

// The 180-byte page record exchanged with the library (and carried as extra data of the phone
// application's PHONE_MSG_LISTEN_MULTICAST). Texts are NUL-terminated when they are shorter than
// their field; readers never read past a field.
struct PAGING_PARAM_T {
    int32_t iPagingIn;       // 1 a received page, 0 a page sent
    int32_t iCodecPayload;
    char szCodecName[16];
    char szLocalIP[48];      // the phone's WAN address
    int32_t iLocalRTPPort;   // sent: the voice engine's remote RTP port; received: its local one
    char szRemoteIP[48];     // the multicast group
    int32_t iRemotePort;     // the group's UDP port
    char szRequestIP[48];    // the sender of a received page
    int32_t iRemoteRTPPort;  // received: the voice engine's remote RTP port
};
static_assert(sizeof(PAGING_PARAM_T) == 180, "PAGING_PARAM_T is 180 bytes");
static_assert(offsetof(PAGING_PARAM_T, szCodecName) == 8 && offsetof(PAGING_PARAM_T, szLocalIP) == 24 &&
                  offsetof(PAGING_PARAM_T, iLocalRTPPort) == 72 && offsetof(PAGING_PARAM_T, szRemoteIP) == 76 &&
                  offsetof(PAGING_PARAM_T, iRemotePort) == 124 && offsetof(PAGING_PARAM_T, szRequestIP) == 128 &&
                  offsetof(PAGING_PARAM_T, iRemoteRTPPort) == 176,
              "PAGING_PARAM_T layout");

// How a page is stopped (paging_stop).
enum STOPPAGE : int {
    SP_STOP = 0,   // the page ends: a page sent is stopped, or its sender stopped
    SP_HOLD = 1,   // the page is put on hold
    SP_OTHER = 2,  // every other stop of the call's media
};

// The library's events.
enum {
    PAGING_EVENT_START = 1,  // a page starts on a listened group
    PAGING_EVENT_STOP = 2,   // a page stops
};

// An event callback: called on a thread of the library with the page's record, valid during the
// call only.
typedef void (*paging_event_callback)(const PAGING_PARAM_T* page);

extern "C" {

int paging_init(void);
int paging_set_debug_level(int level);
// Sets the callback of an event (1 or 2; null removes it); -1 for another event.
int paging_set_event_callback(int event, paging_event_callback callback);
// Listens on the record's group (remote IP address and UDP port), or stops listening on it.
int paging_add_listen(PAGING_PARAM_T* page);
int paging_remove_listen(PAGING_PARAM_T* page);
// Starts bridging the page between its group and its local RTP port(s); stops it in the way of
// the type (STOPPAGE). 0 on success.
int paging_start(PAGING_PARAM_T* page);
int paging_stop(PAGING_PARAM_T* page, int type);
int paging_exit(void);

}  // extern "C"

// Tests: what a call returns from now on (by its name, "paging_start"; 0 until set); the callbacks
// forgotten and every result back to 0.
void pagingx_set_result(const char* call, int result);
void pagingx_reset();
// Calls the callback set for the event with a copy of the record on a thread of its own and waits
// until it has returned; false when no callback is set for the event.
bool pagingx_raise_event(int event, const PAGING_PARAM_T& page);
