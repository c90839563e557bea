#pragma once
// The page record of multicast paging, exchanged with the paging library and carried as extra
// data of PHONE_MSG_LISTEN_MULTICAST, and the stop types of a page.
#include <cstddef>
#include <cstdint>

struct PAGING_PARAM_T {
    int32_t iPagingIn;            // 1 a received page, 0 a page sent
    int32_t iCodecPayload;
    char szCodecName[16];
    char szLocalIP[48];           // the phone's WAN address
    int32_t iLocalRTPPort;        // sent: the voice engine's remote RTP port; received: its local one
    char szRemoteIP[48];          // the multicast group
    int32_t iRemotePort;
    char szRequestIP[48];         // the sender of a received page
    int32_t iRemoteRTPPort;       // received: the voice engine's remote RTP port
};
static_assert(sizeof(PAGING_PARAM_T) == 180, "PAGING_PARAM_T is 180 bytes");
static_assert(offsetof(PAGING_PARAM_T, szCodecName) == 8 && offsetof(PAGING_PARAM_T, szLocalIP) == 24 &&
                  offsetof(PAGING_PARAM_T, iLocalRTPPort) == 72 && offsetof(PAGING_PARAM_T, szRemoteIP) == 76 &&
                  offsetof(PAGING_PARAM_T, iRemotePort) == 124 && offsetof(PAGING_PARAM_T, szRequestIP) == 128 &&
                  offsetof(PAGING_PARAM_T, iRemoteRTPPort) == 176,
              "PAGING_PARAM_T layout");

// How a page is stopped when its call's media stops.
enum STOPPAGE : int {
    SP_STOP = 0,   // the page ends
    SP_HOLD = 1,   // the page is put on hold
    SP_OTHER = 2,  // every other stop of the call's media
};
