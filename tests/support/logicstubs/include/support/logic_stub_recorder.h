#pragma once
// Recording double of the placeholders of the logic libraries not built yet (BackLightStubs.h,
// FWD_DNDStubs.h, CallCenterStubs.h, ActionURStubs.h): every call that acts is kept in order
// with its arguments, and the answers of the queries can be set.
//
// Calls recorded, by the flat function's name:
// - "backlight_RegisterEvent": first the event type, second 1 (on) or 0;
// - "dnd_ResetSyncStatus", "fwd_ResetSyncStatus": first the account;
// - "ACD_Sync_On";
// - "ActionUR_SendUrlAndData": first the event, text "<active url>|<active user>|<active host>".
#include <string>
#include <vector>

#include "support/stub_call.h"

namespace support {

class LogicStubRecorder {
public:
    // Routes the placeholders here and forgets earlier calls and answers.
    static void install();
    // Puts the placeholder forms back.
    static void uninstall();

    static std::vector<StubCall> calls();
    static std::vector<StubCall> calls(const std::string& name);
    static int count(const std::string& name);
    static void clear();

    // Answers of the hoteling queries (by default: off, status -1, account -1, no name).
    static void set_hoteling(bool on, int status, int account, const std::string& name);
    // Answer of ActionUR_SendUrlAndData (false by default: not sent).
    static void set_action_url_sent(bool sent);
};

}  // namespace support
