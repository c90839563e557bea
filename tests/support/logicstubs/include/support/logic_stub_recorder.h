#pragma once
// Recording double of the placeholders of the logic libraries not built yet (FWD_DNDStubs.h,
// ActionURStubs.h, and the <Lib>Stubs.h of every library the
// phone application's start-up calls): every call that acts is kept in order with its arguments,
// and the answers of the queries can be set. While installed, the stand-ins' journal
// (stubjournal.h: user interface, lamps, test mode, ...) joins the same list, each entry as a call
// of its function's name with its first text field as the text and its first two number fields.
//
// Calls recorded, by the flat function's name:
// - "dnd_ResetSyncStatus", "fwd_ResetSyncStatus": first the account;
// - "dnd_SyncDNDData": first the account, second 1 (on) or 0; "fwd_SyncForwardData": first the
//   account, second the forward type, text "<on|off>|<target>|<ring count>"; "fwd_dnd_Init"
//   (answers 1); "fwd_OnProgrammableKeyPress", "dnd_OnProgrammableKeyPress" (answer 0);
// - "ActionUR_SendUrlAndData": first the event, text "<active url>|<active user>|<active host>"
//   (the whole record in sent_action_urls());
// - "ActionUR_SendUrl": first the event;
// - the start-up's placeholders by their function's name ("ActionUr_Init", "CommonUnits_Init",
//   ...); the class operations as "CLanguageController::GetCurrentLanguage" and
//   "CMenuController::GetTitleByClickAction" (text the click action); the default icons' setters
//   with first the icon type and text the path; "zero_Enter" with first 1 (launched) or 0. Every
//   start that reports a result answers failure, as the placeholders do;
// - "fwd_BeAllowForwardTo": text the target; "fwd_UpdateMultiFWD": first the key index, text the
//   value (answers 1 while forwarding is active);
// - "CallLog_AddLog": first the type, second the duration, text the remote number (the whole
//   record in call_log());
// - "CallLog_UpdateLog": text "<number1>|<number2>|<number3>|<name>" (the records in
//   call_log_updates()); "CallLog_ResetLogContactName"; "CCallLogModel::UpdateDispName": first the
//   number of pairs (the pairs in display_name_updates());
// - "Directory_GetRemoteContactNameByNumber": text the number;
// - "CMenuController::EnterPageByType": first the page kind, second the index, text "true" or
//   "false" (the flag); "CMenuController::GetIndexByPageEnum": first the page enumerator;
//   "CMenuController::DoAction": text the action;
// - the XML browser's screen objects: "CElementManager::OnLoadFile" with first the load option,
//   second the element id and text the kind of the parse records (kept in parse_records(), taken
//   with true; none: false), the downloaded image's path, or "scaled" / "not scaled";
//   "CElementManager::DeleteAllElement".
#include <memory>
#include <string>
#include <vector>

#include "ActionURInterface.h"
#include "CallLogInterface.h"
#include "ContactData.h"
#include "support/stub_call.h"

struct XMLParseData;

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

    // Answer of ActionUR_SendUrlAndData (false by default: not sent).
    static void set_action_url_sent(bool sent);

    struct SentActionUrl {
        int event;
        ActionUrlData data;
    };
    // Every ActionUR_SendUrlAndData call so far, in order.
    static std::vector<SentActionUrl> sent_action_urls();

    // Answers of the forward queries, for any account id of 0 or above (fwd_IsForwardOn also for -1,
    // the default account, and for kind 0: any rule on while forwarding is active; by default
    // forwarding is not active, no rule is on or synchronised, and every target is allowed).
    struct ForwardState {
        bool active = false;                       // fwd_IsForwadActive
        bool always_on = false;                    // fwd_IsForwardOn, kind 1
        std::string always_target;                 // fwd_GetCallForwardTarget, kind 1
        bool busy_on = false;                      // fwd_IsForwardOn, kind 2
        std::string busy_target;                   // fwd_GetCallForwardTarget, kind 2
        bool sync = false;                         // fwd_IsForwardSync, any kind
        bool no_answer_on = false;                 // fwd_IsForwardOn, kind 4
        int no_answer_delay = -1;                  // fwd_GetFWDElemData, kind 4 (-1: no data)
        std::string no_answer_target;              // fwd_GetCallForwardTarget, kind 4
        std::vector<std::string> refused_targets;  // fwd_BeAllowForwardTo answers false for these
        bool always_busy_data = false;  // fwd_GetFWDElemData also answers kinds 1 and 2 (switch, target)
        bool multi_on = false;          // fwd_IsMultiFWDOn
        bool custom_mode = false;       // fwd_IsCustomMode (per-account forwarding)
    };
    static void set_forward(const ForwardState& state);
    // Answers of the do-not-disturb queries, for any account id of 0 or above (dnd_IsDNDOn also
    // for -1, the default account; by default not available, off, not synchronised, phone-wide).
    struct DndState {
        bool active = false;       // dnd_IsDNDActive
        bool on = false;           // dnd_IsDNDOn
        bool sync = false;         // dnd_IsDNDSync
        bool custom_mode = false;  // dnd_IsCustomMode
    };
    static void set_dnd(const DndState& state);
    // Answer of Setting_GetAccountUnRead for the account (0 by default); Setting_GetTotalUnReadMessage
    // answers the sum over the accounts.
    static void set_account_unread(int account, int count);
    // Answer of CMenuController::EnterPageByType (true by default: entered).
    static void set_page_entered(bool entered);
    // Answer of CMenuController::GetIndexByPageEnum for the enumerator (-1 by default: no menu model).
    static void set_page_index(int pageEnum, int index);

    // Every record CallLog_AddLog got, in order.
    static std::vector<CallLogAddItemData> call_log();
    // Every record CallLog_UpdateLog got, and the pairs of every CCallLogModel::UpdateDispName, in
    // order.
    static std::vector<CallLogUpdateData> call_log_updates();
    static std::vector<std::vector<SuperSearchItemData>> display_name_updates();
    // The parse records CElementManager::OnLoadFile took, in order.
    static std::vector<std::shared_ptr<XMLParseData>> parse_records();
    // The name of a number in the remote phone books (none by default).
    static void set_remote_contact_name(const std::string& number, const std::string& name);
};

}  // namespace support
