#pragma once
// The status bar's records that the status manager hands to the idle screen, and its messages.
#include <string>

#include "orv_msg.h"

// Notification (not synchronous, no parameters): the status list changed; the receiver reads it
// with CommonUnits_GetTopStateList.
constexpr MSGID PHONESTATE_TOP_LIST_CHANGED = 0x261;
// To the phone application: wParam 1 shows the headset icon (status 5), any other value hides it.
constexpr MSGID STATUS_HEADSET_ICON = 0xA35;

// Pop-up states of a status entry (a reset record holds 0).
enum PhoneStatePopup : int {
    PHONE_STATE_POPUP_PENDING = 1,  // not shown yet
    PHONE_STATE_POPUP_SHOWN = 2,
    PHONE_STATE_POPUP_NONE = 3,  // cleared, or a status without pop-up
};

// One status entry as the idle screen gets it.
struct PhoneStateData {
    int iStateId = 0;
    std::string strSecondText;  // never filled
    std::string strText;
    int iPopupStatus = 0;

    void Reset() { *this = PhoneStateData(); }
};

// The first entries of the status list, newest first.
struct TopPhoneStateList {
    static constexpr int kMaxEntries = 20;

    PhoneStateData aStateData[kMaxEntries];
    int iWantedCount = 0;  // entries the caller wants: below 1 gives 5, above 20 gives 20

    void Reset() {
        for (PhoneStateData& entry : aStateData) entry.Reset();
        iWantedCount = 0;
    }
};
