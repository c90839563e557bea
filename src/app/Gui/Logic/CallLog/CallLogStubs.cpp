// Placeholders of the functions of the call history (see CallLogStubs.h).
#include "CallLogStubs.h"

#include "stubjournal.h"

namespace {

// Stands in for the call history by sending each public function, and the model's UpdateDispName,
// through one table of function pointers. The table starts as a copy of the placeholders, and a
// test may overwrite single entries and later restore them all. Entries are called without a null
// check, so each must stay set. Of the placeholders, only the one for added calls leaves a trace,
// in the journal.
int placeholder_register_message() { return 0; }
void placeholder_set_default_icon(ECallLogDefaultIconType, const std::string&) {}
// The entry goes to the stand-ins' journal ("calllog", call "CallLog_AddLog") and is not kept.
int placeholder_not_kept(CallLogAddItemData* item) {
    // A null item is turned away before its fields are read, so it leaves no journal record; the
    // caller sees the same -1 as for a recorded call.
    if (item == nullptr) return -1;
    stubjournal::record("calllog", "CallLog_AddLog",
                        {stubjournal::number("type", item->iType), stubjournal::number("time", item->iTime),
                         stubjournal::number("duration", item->iDuration),
                         stubjournal::text("local_user", item->strLocalUserName),
                         stubjournal::text("local_server", item->strLocalServer),
                         stubjournal::text("remote_number", item->strRemoteNumber),
                         stubjournal::text("remote_server", item->strRemoteServer),
                         stubjournal::text("remote_name", item->strRemoteDisplayName),
                         stubjournal::text("forward_number", item->strForwardNumber),
                         stubjournal::text("forward_server", item->strForwardServer),
                         stubjournal::text("forward_name", item->strForwardName)});
    return -1;
}

int placeholder_no_history(CallLogUpdateData*) { return 0; }
void placeholder_no_reset() {}
void placeholder_no_names(const std::list<SuperSearchItemData>&) {}

// Entries are matched to the struct by position. The six signatures all differ, so an entry in the
// wrong place does not compile.
constexpr calllog_stub_hooks_t kPlaceholders = {placeholder_register_message, placeholder_set_default_icon,
                                                placeholder_not_kept,         placeholder_no_history,
                                                placeholder_no_reset,         placeholder_no_names};
calllog_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

calllog_stub_hooks_t* calllog_stub_hooks() { return &g_hooks; }
void calllog_stub_reset_hooks() { g_hooks = kPlaceholders; }

int CallLog_RegisterMessage() { return g_hooks.register_message(); }
void CallLog_SetDefaultIcon(ECallLogDefaultIconType eType, const std::string& strPath) {
    g_hooks.set_default_icon(eType, strPath);
}
int CallLog_AddLog(CallLogAddItemData* item) { return g_hooks.add_log(item); }
int CallLog_UpdateLog(CallLogUpdateData* data) { return g_hooks.update_log(data); }
void CallLog_ResetLogContactName() { g_hooks.reset_log_contact_name(); }

namespace NS_CALLLOG {

CCallLogModel* CCallLogModel::GetInstance() {
    // Built at the first call and kept until the program ends, so callers must not delete the
    // pointer.
    static CCallLogModel model;
    return &model;
}

// The model holds no data of its own; using the shared table means calllog_stub_reset_hooks
// restores this method too.
void CCallLogModel::UpdateDispName(const std::list<SuperSearchItemData>& pairs) { g_hooks.update_disp_name(pairs); }

}  // namespace NS_CALLLOG
