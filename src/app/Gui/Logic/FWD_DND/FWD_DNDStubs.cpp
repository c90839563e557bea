// Placeholders of the forward and do-not-disturb flat functions (see FWD_DNDStubs.h).
#include "FWD_DNDStubs.h"

#include "DNDMng.h"
#include "FWDMng.h"
#include "orv_profile.h"
#include "stubjournal.h"

namespace {

// Answers the flat functions of modFWD_DND.h through a replaceable table: each public function
// hands its arguments to its entry in g_hooks, which starts as a copy of kPlaceholders. The
// placeholder rule answers are all worked out from the target text in the profile file, while
// starting and key presses go on to the managers CFWDMng and CDNDMng. Reports from the server are
// only journalled and do not feed back into those answers.
constexpr char kForwardFile[] = "/config/user/fwdx_forward.ini";
// Includes the terminating zero, so a target has at most 255 characters.
constexpr std::size_t kTargetSize = 256;

// The section of a forward kind in the forward file; null for any other kind.
const char* section_of(int forwardType) {
    // Matches one single kind. A mask of two kinds such as 3 gives null, which target_of turns
    // into an empty target.
    switch (forwardType) {
        case FWD_TYPE_ALWAYS: return "Always";
        case FWD_TYPE_BUSY: return "Busy";
        case FWD_TYPE_NO_ANSWER: return "NoAnswer";
        default: return nullptr;
    }
}

// The target of the kind's rule; empty while the rule is off.
std::string target_of(int forwardType) {
    const char* section = section_of(forwardType);
    if (section == nullptr) return std::string();
    char target[kTargetSize] = {};
    orvGetProfileString(kForwardFile, section, "Target", target, sizeof target, "");
    return target;
}

int dnd_nothing_to_reset(int) { return 1; }
int fwd_nothing_to_reset(int) { return 0; }
bool not_active() { return false; }
// Stops at the first kind with a target: with only Busy set to 1299, Always is passed over and
// Busy gives true.
bool any_rule_on() {
    for (int type : {FWD_TYPE_ALWAYS, FWD_TYPE_BUSY, FWD_TYPE_NO_ANSWER})
        if (!target_of(type).empty()) return true;
    return false;
}
bool rule_on(int, int forwardType) { return !target_of(forwardType).empty(); }
// The file's value goes into a local string first, so the caller's target is untouched when the
// answer is false.
bool rule_target(int, int forwardType, std::string& target) {
    const std::string configured = target_of(forwardType);
    if (configured.empty()) return false;
    target = configured;
    return true;
}
// Null comes back only for an unknown kind. A rule that is off still gives a record, with bOn
// false, an empty target and whatever delay the file holds.
const ForwardElemData* rule_data(int, ForwardType forwardType) {
    const char* section = section_of(forwardType);
    if (section == nullptr) return nullptr;
    // One record serves all calls, so the pointer stays valid but its contents do not: after
    // asking for Busy and then NoAnswer, both pointers show the NoAnswer rule. Copy what is needed
    // before asking again.
    static ForwardElemData data;  // main thread only, as its callers
    data.strTarget = target_of(forwardType);
    data.bOn = !data.strTarget.empty();
    data.iDelayTime = orvGetProfileInt(kForwardFile, section, "Delay", 0);
    return &data;
}
bool not_empty(const char* target) { return target != nullptr && target[0] != '\0'; }
bool not_synchronised(int, ForwardType) { return false; }
bool dnd_off(int) { return false; }
int no_multi_fwd(int, const char*) { return 0; }
// Only the value 1 counts; a missing entry reads as 0 and gives false.
bool dnd_available() { return orvGetProfileInt(kForwardFile, "DND", "Active", 0) == 1; }
// Returns true without storing the state, so with the placeholders in place dnd_IsDNDOn stays
// false even after a report of on.
bool journal_dnd(int accountId, bool on) {
    stubjournal::record("divertquiet", "dnd_SyncDNDData",
                        {stubjournal::number("account", accountId), stubjournal::number("on", on)});
    return true;
}
bool journal_forward(int accountId, ForwardType forwardType, bool on, const std::string& target, int ringCount) {
    stubjournal::record("divertquiet", "fwd_SyncForwardData",
                        {stubjournal::number("account", accountId), stubjournal::number("type", forwardType),
                         stubjournal::number("on", on), stubjournal::text("target", target),
                         stubjournal::number("ring_count", ringCount)});
    return true;
}

// Forwarding first, then do-not-disturb.
int started() {
    // The order matters to modFWD_DND.h, which promises forwarding first; the value returned is
    // that of the second Init.
    CFWDMng::GetInstance()->Init();
    return CDNDMng::GetInstance()->Init();
}
int journal_fwd_key() {
    // Journalled before the manager runs, so the press is recorded whatever the manager answers.
    stubjournal::record("divertquiet", "fwd_OnProgrammableKeyPress");
    // No programmable key (0), hence no key index (-1) and no target of its own.
    return CFWDMng::GetInstance()->ProcessFWDKeyPress(0, -1, nullptr);
}
int journal_dnd_key() {
    stubjournal::record("divertquiet", "dnd_OnProgrammableKeyPress");
    return CDNDMng::GetInstance()->ProcessDNDKeyPress(0, 0);
}

// The entries are matched by position, so they must follow the field order of
// fwd_dnd_stub_hooks_t. Several fields share a signature, such as is_forward_active and
// is_dnd_active, and swapping those would still compile.
constexpr fwd_dnd_stub_hooks_t kPlaceholders = {dnd_nothing_to_reset, fwd_nothing_to_reset, any_rule_on, rule_on,
                                                rule_target,          rule_data,            not_empty,
                                                not_synchronised,     dnd_available,        dnd_off,
                                                dnd_off,              not_active,           journal_dnd,
                                                journal_forward,      not_active,           no_multi_fwd,
                                                started,              journal_fwd_key,      journal_dnd_key,
                                                not_active};
// The working copy that callers may change; kPlaceholders stays constant so that a reset has
// something to restore.
fwd_dnd_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

// Gives the live table, not a copy: a field set through it takes effect at the next flat call, and
// the other fields keep their entries. The flat functions call entries without a null test, so no
// field may be left null.
fwd_dnd_stub_hooks_t* fwd_dnd_stub_hooks() { return &g_hooks; }
// Overwrites the whole table in place, so pointers handed out earlier stay valid and see the
// placeholders again.
void fwd_dnd_stub_reset_hooks() { g_hooks = kPlaceholders; }

int dnd_ResetSyncStatus(int iLineId) { return g_hooks.dnd_reset_sync_status(iLineId); }
int fwd_ResetSyncStatus(int iLineId) { return g_hooks.fwd_reset_sync_status(iLineId); }
bool fwd_IsForwadActive() { return g_hooks.is_forward_active(); }
bool fwd_IsForwardOn(int accountId, int forwardType) { return g_hooks.is_forward_on(accountId, forwardType); }
bool fwd_GetCallForwardTarget(int accountId, int forwardType, std::string& target) {
    return g_hooks.get_call_forward_target(accountId, forwardType, target);
}
const ForwardElemData* fwd_GetFWDElemData(int accountId, ForwardType forwardType) {
    return g_hooks.get_fwd_elem_data(accountId, forwardType);
}
bool fwd_BeAllowForwardTo(const char* target) { return g_hooks.be_allow_forward_to(target); }
bool fwd_IsForwardSync(int accountId, ForwardType forwardType) { return g_hooks.is_forward_sync(accountId, forwardType); }
bool dnd_IsDNDActive() { return g_hooks.is_dnd_active(); }
bool dnd_IsDNDOn(int accountId) { return g_hooks.is_dnd_on(accountId); }
bool dnd_IsDNDSync(int accountId) { return g_hooks.is_dnd_sync(accountId); }
bool dnd_IsCustomMode() { return g_hooks.is_dnd_custom_mode(); }
bool dnd_SyncDNDData(int accountId, bool on) { return g_hooks.sync_dnd_data(accountId, on); }
bool fwd_SyncForwardData(int accountId, ForwardType forwardType, bool on, const std::string& target, int ringCount) {
    return g_hooks.sync_forward_data(accountId, forwardType, on, target, ringCount);
}
bool fwd_IsMultiFWDOn() { return g_hooks.is_multi_fwd_on(); }
int fwd_UpdateMultiFWD(int keyIndex, const char* value) { return g_hooks.update_multi_fwd(keyIndex, value); }
int fwd_dnd_Init() { return g_hooks.init(); }
int fwd_OnProgrammableKeyPress() { return g_hooks.fwd_key_press(); }
int dnd_OnProgrammableKeyPress() { return g_hooks.dnd_key_press(); }
bool fwd_IsCustomMode() { return g_hooks.is_fwd_custom_mode(); }
