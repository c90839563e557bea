#pragma once
// Message ids that drive the test peer orvpeer.
#include "orv_msg.h"

constexpr MSGID PEER_ECHO = 0xE0000;      // posted back to --echo-to: wParam = id received, lParam and extra as received
constexpr MSGID PEER_DIE = 0xE0003;       // the peer kills itself (SIGKILL)
constexpr MSGID PEER_UNLOCK = 0xE0006;    // releases the mutex taken with --hold-mutex
constexpr MSGID PEER_SHM_WRITE = 0xE0007; // extra "name\0text": writes text into the named object of 32 bytes
// extra "queue\0" + PeerForward + payload: posts the message {id, wParam, lParam, payload} to the queue
constexpr MSGID PEER_FORWARD = 0xE0008;

struct PeerForward {
    uint32_t id;
    int32_t wParam;
    int32_t lParam;
};
