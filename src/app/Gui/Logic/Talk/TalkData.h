#pragma once
// Records exchanged with the talk screens.
#include <cstdint>
#include <string>

#include "TalkTypes.h"

// What the talk screens show of one session.
struct DataLogic2UI {
    int iSessionID = -1;
    std::string strDlgName;
    int iUpdateReason = 0;    // UPDATE_REASON of the redraw
    int iRingInVideoConf = 0;  // a ringing call waits beside a video conference
    void* pData = nullptr;    // the session's GetDataToUI()
};

// An error notice for the talk screens.
struct Error_Info {
    int32_t iErrorCode = -1;
    std::string strErrorInfo;
};

// A user action of the talk screens, handed to OnActionEvent.
struct DataUI2Logic {
    TALK_ACTION_TYPE eAction = 0;
    uint32_t wParam = 0;
    int32_t lParam = 0;
    void* pData = nullptr;
};
