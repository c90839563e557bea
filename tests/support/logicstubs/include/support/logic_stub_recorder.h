#pragma once
// Recording double of the placeholders of the logic libraries not built yet (BackLightStubs.h,
// FWD_DNDStubs.h, CallCenterStubs.h, ActionURStubs.h, and the <Lib>Stubs.h of every library the
// phone application's start-up calls): every call that acts is kept in order with its arguments,
// and the answers of the queries can be set. While installed, the stand-ins' journal
// (stubjournal.h: user interface, lamps, test mode, ...) joins the same list, each entry as a call
// of its function's name with its first text field as the text and its first two number fields.
//
// Calls recorded, by the flat function's name:
// - "backlight_RegisterEvent": first the event type, second 1 (on) or 0;
// - "dnd_ResetSyncStatus", "fwd_ResetSyncStatus": first the account;
// - "ACD_Sync_On";
// - "ActionUR_SendUrlAndData": first the event, text "<active url>|<active user>|<active host>";
// - the start-up's placeholders by their function's name ("voice_Init", "ActionUr_Init", ...); the
//   class operations as "CLanguageController::GetCurrentLanguage" and
//   "CMenuController::GetTitleByClickAction" (text the click action); the default icons' setters
//   with first the icon type and text the path; "zero_Enter" with first 1 (launched) or 0. Every
//   start that reports a result answers failure, as the placeholders do.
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
