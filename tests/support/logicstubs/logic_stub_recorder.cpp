// Recording double of the logic libraries' placeholders (see logic_stub_recorder.h).
#include "support/logic_stub_recorder.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "Account.h"
#include "ActionURStubs.h"
#include "CallLogStubs.h"
#include "orv_msg.h"
#include "DirectoryStubs.h"
#include "FWD_DNDStubs.h"
#include "XMLBrowserAction.h"
#include "XMLParseData.h"
#include "XmlBrowserStubs.h"
#include "logic_stub_recorder_internal.h"

namespace support {
namespace {

// What the placeholder functions answer, gathered in one value so that answers() can copy it in
// one go and install() can reset it by assigning a fresh one. The initial values are the defaults
// of a test that sets nothing: an action URL reports not sent, a menu page reports entered, and
// the maps are empty.
struct Answers {
    bool url_sent = false;
    std::map<std::string, std::string> remote_contact_names;
    LogicStubRecorder::ForwardState forward;
    LogicStubRecorder::DndState dnd;
    std::map<int, int> account_unread;
    bool page_entered = true;
    std::map<int, int> page_indexes;
};

// Guards the lists and answers below. It is not recursive, and record() and answers() both take
// it, so a function must call them before it locks or after its lock has ended; calling either one
// under the lock would hang the test.
std::mutex g_mutex;
std::vector<StubCall> g_calls;
std::vector<LogicStubRecorder::SentActionUrl> g_action_urls;
std::vector<CallLogAddItemData> g_call_log;
std::vector<CallLogUpdateData> g_call_log_updates;
std::vector<std::vector<SuperSearchItemData>> g_display_name_updates;
std::vector<std::shared_ptr<XMLParseData>> g_parse_records;
Answers g_answers;
ForwardElemData g_no_answer_rule;  // what fwd_GetFWDElemData hands out, under g_mutex when written
ForwardElemData g_other_rule;      // the same for the always and busy kinds

using logic_stubs::record;

// Hands out a copy, so callers read a consistent set of answers without holding the lock, even
// while a test thread changes them. Each call makes a new copy: values that belong together should
// come from one call.
Answers answers() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_answers;
}



// A finished load of the XML browser: parse records are kept, the others only recorded.
bool load_file(int option, int id, void* data) {
    // The parse bit is tested first and decides alone: with it set, the other option bits only
    // show up in the recorded number.
    if (option & LOAD_OPT_PARSE) {
        auto* records = static_cast<XMLParseData*>(data);
        record("CElementManager::OnLoadFile", records ? std::to_string(records->m_eType) : "", option, id);
        if (records == nullptr) return false;
        std::lock_guard<std::mutex> lock(g_mutex);
        // From here the shared pointer owns the records and runs ReleaseParseData when its last
        // copy goes, so the caller must not release them after a true result.
        g_parse_records.emplace_back(records, ReleaseParseData);
        return true;
    }
    std::string text;
    if (option & LOAD_OPT_COMPRESS) {
        // For a scaled image the text tells the outcome, "scaled" or "not scaled"; a null pointer
        // leaves it empty.
        if (data != nullptr) text = static_cast<const CompressImgParam*>(data)->m_bSuccess ? "scaled" : "not scaled";
    } else if ((option & LOAD_OPT_DOWNLOAD) && data != nullptr) {
        text = static_cast<const char*>(data);
    }
    record("CElementManager::OnLoadFile", text, option, id);
    // True needs both data and a compress or download bit. A null pointer or any other kind of
    // load is recorded but answered with false.
    return data != nullptr && (option & (LOAD_OPT_COMPRESS | LOAD_OPT_DOWNLOAD)) != 0;
}
void delete_all_elements() { record("CElementManager::DeleteAllElement", "", 0, 0); }


int dnd_reset(int line) {
    record("dnd_ResetSyncStatus", "", line, 0);
    return 1;
}

int fwd_reset(int line) {
    record("fwd_ResetSyncStatus", "", line, 0);
    return 0;
}

int fwd_dnd_init() {
    record("fwd_dnd_Init", "", 0, 0);
    return 1;
}
int fwd_key_press() {
    record("fwd_OnProgrammableKeyPress", "", 0, 0);
    return 0;
}
int dnd_key_press() {
    record("dnd_OnProgrammableKeyPress", "", 0, 0);
    return 0;
}

// Only records the request: dnd_on() keeps answering what set_dnd() stored, so a test that wants
// the new state reflected must set it itself. The same holds for sync_forward() and the forward
// state.
bool sync_dnd(int account, bool on) {
    record("dnd_SyncDNDData", "", account, on ? 1 : 0);
    return true;
}

bool sync_forward(int account, ForwardType type, bool on, const std::string& target, int ringCount) {
    // Switch, target and ring count are joined with bars: on, "200" and 3 give "on|200|3"; off
    // with an empty target and 0 gives "off||0".
    record("fwd_SyncForwardData", std::string(on ? "on" : "off") + "|" + target + "|" + std::to_string(ringCount),
           account, type);
    return true;
}

bool send_url(int event, const ActionUrlData& data) {
    record("ActionUR_SendUrlAndData", data.strActiveUrl + "|" + data.strActiveUser + "|" + data.strActiveHost, event,
           0);
    {
        // The inner block ends this lock before answers() takes the same mutex for the return
        // value.
        std::lock_guard<std::mutex> lock(g_mutex);
        g_action_urls.push_back({event, data});
    }
    return answers().url_sent;
}


// The state queries from here to multi_forward_on() are not recorded, so code that polls them does
// not fill the call list.
bool forward_active() { return answers().forward.active; }
bool forward_on(int account, int type) {
    const LogicStubRecorder::ForwardState now = answers().forward;
    // Account -1 is accepted here and in dnd_on(), whereas forward_target(), forward_sync() and
    // dnd_sync() need an account of 0 or more.
    if (account < -1) return false;
    // Type 0 asks whether any rule is on and also needs the feature to be active; the single kinds
    // below ignore that flag. With only no_answer_on set and active false, type 0 gives false but
    // FWD_TYPE_NO_ANSWER gives true.
    if (type == 0) return now.active && (now.always_on || now.busy_on || now.no_answer_on);
    if (type == FWD_TYPE_ALWAYS) return now.always_on;
    if (type == FWD_TYPE_BUSY) return now.busy_on;
    return type == FWD_TYPE_NO_ANSWER && now.no_answer_on;
}
bool forward_target(int account, int type, std::string& target) {
    const LogicStubRecorder::ForwardState now = answers().forward;
    if (account < 0) return false;
    if (type == FWD_TYPE_ALWAYS)
        target = now.always_target;
    else if (type == FWD_TYPE_BUSY)
        target = now.busy_target;
    else if (type == FWD_TYPE_NO_ANSWER)
        target = now.no_answer_target;
    else
        return false;
    // An empty target has been written to the caller's string by now, yet counts as none. An
    // unknown type returned earlier and left the string untouched.
    return !target.empty();
}
bool forward_sync(int account, ForwardType) { return account >= 0 && answers().forward.sync; }
bool dnd_active() { return answers().dnd.active; }
bool dnd_on(int account) { return account >= -1 && answers().dnd.on; }
bool dnd_sync(int account) { return account >= 0 && answers().dnd.sync; }
bool dnd_custom_mode() { return answers().dnd.custom_mode; }
bool forward_custom_mode() { return answers().forward.custom_mode; }
bool multi_forward_on() { return answers().forward.multi_on; }
int update_multi_forward(int keyIndex, const char* value) {
    record("fwd_UpdateMultiFWD", value != nullptr ? value : "", keyIndex, 0);
    return answers().forward.active ? 1 : 0;
}
// Returns a pointer to one of two shared objects, refilled on each successful call. Always and
// busy use the same one, so asking for busy changes what an earlier pointer for always shows;
// callers should copy what they need before asking again.
const ForwardElemData* forward_data(int account, ForwardType type) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const LogicStubRecorder::ForwardState& now = g_answers.forward;
    if (account >= 0 && now.always_busy_data && (type == FWD_TYPE_ALWAYS || type == FWD_TYPE_BUSY)) {
        g_other_rule.bOn = type == FWD_TYPE_ALWAYS ? now.always_on : now.busy_on;
        g_other_rule.strTarget = type == FWD_TYPE_ALWAYS ? now.always_target : now.busy_target;
        g_other_rule.iDelayTime = 0;
        return &g_other_rule;
    }
    // A negative delay means there is no rule for no answer, so null is returned; a delay of 0
    // still yields a rule.
    if (account < 0 || type != FWD_TYPE_NO_ANSWER || g_answers.forward.no_answer_delay < 0) return nullptr;
    g_no_answer_rule.bOn = g_answers.forward.no_answer_on;
    g_no_answer_rule.strTarget = g_answers.forward.no_answer_target;
    g_no_answer_rule.iDelayTime = g_answers.forward.no_answer_delay;
    return &g_no_answer_rule;
}
bool forward_allowed(const char* target) {
    const std::string asked = target != nullptr ? target : "";
    record("fwd_BeAllowForwardTo", asked, 0, 0);
    // Kept in a local so that begin() and end() belong to the same vector; two calls of answers()
    // would give iterators into two different copies.
    const std::vector<std::string> refused = answers().forward.refused_targets;
    return std::find(refused.begin(), refused.end(), asked) == refused.end();
}
int send_plain_url(int event) {
    record("ActionUR_SendUrl", "", event, 0);
    return 0;
}


// Keeps a copy of the whole item besides the short entry in the call list. The item is read
// without a check, so it must not be null.
int add_log(CallLogAddItemData* item) {
    record("CallLog_AddLog", item->strRemoteNumber, item->iType, item->iDuration);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_call_log.push_back(*item);
    return 0;
}

int update_log(CallLogUpdateData* data) {
    // Empty fields keep their bars, so positions stay fixed: first number "100" and name "Ann"
    // alone give "100|||Ann".
    record("CallLog_UpdateLog",
           data->m_strNumber1 + "|" + data->m_strNumber2 + "|" + data->m_strNumber3 + "|" + data->m_strDisplayName, 0, 0);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_call_log_updates.push_back(*data);
    return 0;
}
void reset_log_contact_name() { record("CallLog_ResetLogContactName", "", 0, 0); }
void update_disp_name(const std::list<SuperSearchItemData>& pairs) {
    record("CCallLogModel::UpdateDispName", "", static_cast<intptr_t>(pairs.size()), 0);
    std::lock_guard<std::mutex> lock(g_mutex);
    // One inner vector per call, even for an empty list, so the outer size equals the number of
    // updates.
    g_display_name_updates.emplace_back(pairs.begin(), pairs.end());
}


// Returns the name by value because the caller passes a map inside a temporary copy of the
// answers, which is gone after the statement.
std::string found(const std::map<std::string, std::string>& names, const std::string& number) {
    const auto entry = names.find(number);
    return entry != names.end() ? entry->second : std::string();
}
std::string remote_contact_name(const std::string& number) {
    record("Directory_GetRemoteContactNameByNumber", number, 0, 0);
    return found(answers().remote_contact_names, number);
}

}  // namespace

void logic_stubs::record(const char* name, const std::string& text, intptr_t first, intptr_t second) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.push_back({name, text, first, second});
}

int logic_stubs::account_unread(int account) {
    const Answers now = answers();
    const auto found = now.account_unread.find(account);
    return found != now.account_unread.end() ? found->second : 0;
}

int logic_stubs::total_unread() {
    int total = 0;
    // The loop's range binds to a member of the temporary copy, which keeps that copy alive until
    // the loop ends. Counts of 2 and 3 for two accounts give 5.
    for (const auto& [account, count] : answers().account_unread) total += count;
    return total;
}

bool logic_stubs::enter_page_by_type(int type, int index, bool flag) {
    record("CMenuController::EnterPageByType", flag ? "true" : "false", type, index);
    return answers().page_entered;
}

int logic_stubs::index_by_page_enum(int pageEnum) {
    record("CMenuController::GetIndexByPageEnum", "", pageEnum, 0);
    const Answers now = answers();
    const auto found = now.page_indexes.find(pageEnum);
    // A page without a set index answers -1, so a test can tell it from index 0.
    return found != now.page_indexes.end() ? found->second : -1;
}

void logic_stubs::do_menu_action(const std::string& action) { record("CMenuController::DoAction", action, 0, 0); }

// Starts from empty lists and default answers, so a test must set its answers after this call. The
// state is reset before the hooks are put in place.
void LogicStubRecorder::install() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_calls.clear();
        g_action_urls.clear();
        g_call_log.clear();
        g_call_log_updates.clear();
        g_display_name_updates.clear();
        g_parse_records.clear();
        g_answers = Answers();
    }
    *fwd_dnd_stub_hooks() = {dnd_reset,    fwd_reset,       forward_active, forward_on, forward_target, forward_data,
                             forward_allowed, forward_sync, dnd_active,     dnd_on,     dnd_sync,
                             dnd_custom_mode, sync_dnd,     sync_forward,   multi_forward_on, update_multi_forward,
                             fwd_dnd_init,    fwd_key_press, dnd_key_press,
                             forward_custom_mode};
    actionur_stub_hooks()->send_url_and_data = send_url;
    calllog_stub_hooks()->add_log = add_log;
    calllog_stub_hooks()->update_log = update_log;
    calllog_stub_hooks()->reset_log_contact_name = reset_log_contact_name;
    calllog_stub_hooks()->update_disp_name = update_disp_name;
    directory_stub_hooks()->get_remote_contact_name_by_number = remote_contact_name;
    actionur_stub_hooks()->send_url = send_plain_url;
    xmlbrowser_stub_hooks()->on_load_file = load_file;
    xmlbrowser_stub_hooks()->delete_all_element = delete_all_elements;
    // Fills further members of the action URL and call log hooks set above, and replaces the
    // setting and menu hooks as a whole.
    logic_stubs::install_startup_hooks();
}

void LogicStubRecorder::uninstall() {
    fwd_dnd_stub_reset_hooks();
    actionur_stub_reset_hooks();
    xmlbrowser_stub_reset_hooks();
    // Also resets the call log and directory hooks that install() set. Recorded calls and answers
    // stay, so they can still be read afterwards.
    logic_stubs::uninstall_startup_hooks();
}

std::vector<StubCall> LogicStubRecorder::calls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls;
}

std::vector<StubCall> LogicStubRecorder::calls(const std::string& name) {
    std::vector<StubCall> found;
    // Works on a copy from calls(), so the lock is not held while names are compared; the order of
    // the calls is kept.
    for (const StubCall& call : calls())
        if (call.name == name) found.push_back(call);
    return found;
}

int LogicStubRecorder::count(const std::string& name) { return static_cast<int>(calls(name).size()); }

// Forgets what was recorded but keeps the answers and hooks, unlike install(), so a test can drop
// the calls of its preparation and go on.
void LogicStubRecorder::clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.clear();
    g_action_urls.clear();
    g_call_log.clear();
    g_call_log_updates.clear();
    g_display_name_updates.clear();
    g_parse_records.clear();
}

void LogicStubRecorder::set_action_url_sent(bool sent) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_answers.url_sent = sent;
}

std::vector<LogicStubRecorder::SentActionUrl> LogicStubRecorder::sent_action_urls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_action_urls;
}

std::vector<CallLogAddItemData> LogicStubRecorder::call_log() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_call_log;
}

std::vector<CallLogUpdateData> LogicStubRecorder::call_log_updates() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_call_log_updates;
}

std::vector<std::vector<SuperSearchItemData>> LogicStubRecorder::display_name_updates() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_display_name_updates;
}

// The copies share ownership, so records a test holds outlive clear() and a new install().
std::vector<std::shared_ptr<XMLParseData>> LogicStubRecorder::parse_records() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_parse_records;
}

void LogicStubRecorder::set_remote_contact_name(const std::string& number, const std::string& name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_answers.remote_contact_names[number] = name;
}

// Replaces the whole state: fields the caller leaves at their defaults undo what an earlier call
// had set.
void LogicStubRecorder::set_forward(const ForwardState& state) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_answers.forward = state;
}

void LogicStubRecorder::set_dnd(const DndState& state) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_answers.dnd = state;
}

void LogicStubRecorder::set_account_unread(int account, int count) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_answers.account_unread[account] = count;
}

void LogicStubRecorder::set_page_entered(bool entered) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_answers.page_entered = entered;
}

void LogicStubRecorder::set_page_index(int pageEnum, int index) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_answers.page_indexes[pageEnum] = index;
}


}  // namespace support
