// Placeholders of the talk routine's operations not built yet (see TalkRoutineStubs.h), and the
// routine's members that call them.
#include "TalkRoutineStubs.h"

#include "TalkRoutine.h"

namespace {

// Forwards the talk routine's members to a table of function pointers whose default entries do
// nothing or return false. Each member passes itself and its arguments to its entry in g_hooks and
// hands back the result, so replacing an entry changes that operation for every routine at once.
// TalkRoutineInCall.cpp defines the same members, so one program can link just one of the two
// files.
talk_routine_stub_hooks_t Placeholders() {
    // Starts with null pointers. The members call their entries without a test, so a hook added to
    // the struct needs a default here as well.
    talk_routine_stub_hooks_t hooks{};
    // These lambdas capture nothing, which is what lets them convert to plain function pointers; a
    // replacement that needs state must keep it elsewhere.
    hooks.no_bind_dsskey = [](CTalkRoutine*, CDssKey*, bool&) { return false; };
    hooks.focus_session_dsskey = [](CTalkRoutine*, CDssKeyBindSession*, bool&) { return false; };
    hooks.unfocus_session_dsskey = [](CTalkRoutine*, CDssKeyBindSession*, bool&) { return false; };
    hooks.func_key = [](CTalkRoutine*, int, const std::string&, bool&, bool&) { return false; };
    hooks.text_change = [](CTalkRoutine*, const char*) { return false; };
    hooks.establish_park = [](CTalkRoutine*) {};
    hooks.park_to_number = [](CTalkRoutine*, const std::string&) {};
    hooks.exit_pre_park = [](CTalkRoutine*) {};
    hooks.park_failed = [](CTalkRoutine*, const std::string&) {};
    hooks.exit_park_failed = [](CTalkRoutine*) {};
    hooks.group_call_park = [](CTalkRoutine*) {};
    hooks.send_auto_dtmf = [](CTalkRoutine*) {};
    hooks.set_record = [](CTalkRoutine*, int, DssKey_Type) { return false; };
    hooks.process_url_record = [](CTalkRoutine*, bool, const char*, bool) { return false; };
    hooks.update_record_status = [](CTalkRoutine*, bool) {};
    hooks.reseize_video = [](CTalkRoutine*, ORV_BaseHelper::chRect, ORV_BaseHelper::chRect) { return false; };
    hooks.control_local_video = [](CTalkRoutine*, bool) { return false; };
    hooks.mobotix_control = [](CTalkRoutine*, int) {};
    hooks.open_door = [](CTalkRoutine*) {};
    return hooks;
}

talk_routine_stub_hooks_t g_hooks = Placeholders();

}  // namespace

// Hands out the live table, not a copy: an entry written through the pointer takes effect at the
// next call of its member.
talk_routine_stub_hooks_t* talk_routine_stub_hooks() { return &g_hooks; }
// Overwrites the table in place, so pointers obtained earlier stay valid and see the defaults
// again.
void talk_routine_stub_reset_hooks() { g_hooks = Placeholders(); }

// ---- Programmable keys, park, DTMF, recording, video, door stations ----

bool CTalkRoutine::ProcessNoBindDsskey(CDssKey* key, bool& refresh) { return g_hooks.no_bind_dsskey(this, key, refresh); }
bool CTalkRoutine::ProcessFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) {
    return g_hooks.focus_session_dsskey(this, key, refresh);
}
bool CTalkRoutine::ProcessUnFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) {
    return g_hooks.unfocus_session_dsskey(this, key, refresh);
}
bool CTalkRoutine::ProcessFuncKey(int key, const std::string& text, bool& refresh, bool& passOn) {
    return g_hooks.func_key(this, key, text, refresh, passOn);
}
bool CTalkRoutine::OnTextChange(const char* text) { return g_hooks.text_change(this, text); }
void CTalkRoutine::EstablishPark() { g_hooks.establish_park(this); }
void CTalkRoutine::ParkToNumber(const std::string& text) { g_hooks.park_to_number(this, text); }
void CTalkRoutine::ExitPrePark() { g_hooks.exit_pre_park(this); }
void CTalkRoutine::ParkFailed(const ORV_StringHelper::chReferenceStringT<char>& text) {
    // The hook takes a std::string, built here from the character pointer; it lasts until the hook
    // returns, so a hook that keeps the text must copy it.
    g_hooks.park_failed(this, static_cast<const char*>(text));
}
void CTalkRoutine::ExitParkFailed() { g_hooks.exit_park_failed(this); }
void CTalkRoutine::GroupCallPark() { g_hooks.group_call_park(this); }
void CTalkRoutine::SendAutoDTMF() { g_hooks.send_auto_dtmf(this); }
bool CTalkRoutine::SetRecord(int keyIndex, DssKey_Type type) { return g_hooks.set_record(this, keyIndex, type); }
// The text pointer is passed unchecked, so a replacement hook has to handle null itself.
bool CTalkRoutine::ProcessURLRecord(bool succeeded, const char* text, bool updateKey) {
    return g_hooks.process_url_record(this, succeeded, text, updateKey);
}
void CTalkRoutine::UpdateRecordStatus(bool on) { g_hooks.update_record_status(this, on); }
bool CTalkRoutine::ReseizeVideo(ORV_BaseHelper::chRect remote, ORV_BaseHelper::chRect local) {
    return g_hooks.reseize_video(this, remote, local);
}
bool CTalkRoutine::ControlLocalVideo(bool on) { return g_hooks.control_local_video(this, on); }
void CTalkRoutine::SetMobotixControl(int control) { g_hooks.mobotix_control(this, control); }
void CTalkRoutine::OpenDoor() { g_hooks.open_door(this); }
