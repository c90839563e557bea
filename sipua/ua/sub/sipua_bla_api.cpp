// Bridged line appearance: line state table, line NOTIFY parsing, seize, and the dialog-info
// NOTIFY requests this phone sends to the line's subscribers.
#include "ua/sub/sipua_bla_api.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "markupkit.h"
#include "msg/body.h"
#include "msg/header.h"
#include "msg/media_type.h"
#include "msg/message_copy.h"
#include "msg/records.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "orv_msg.h"
#include "slog/slog.h"
#include "stack/api/ecore_dialog_info.h"
#include "stack/api/ecore_insubscription.h"
#include "stack/api/ecore_subscribe.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/dispatch/ecore_handlers.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_transaction.h"
#include "ua/call/sipua_call_api_outgoing.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/core/sipua_util.h"
#include "ua/register/sipua_register_api.h"
#include "ua/sub/sipua_notify_api.h"
#include "ua/sub/sipua_sub_api.h"

namespace {

// The share_line value that selects bridged line appearance; bridged() also wants a bla_number
// before it accepts the line.
constexpr int kShareLineBla = 2;
constexpr int kEntityMax = 255;
constexpr int kUriSize = 600;
// Subscription state that sipua_bla_drop_subscriptions leaves alone.
constexpr int kTerminated = 3;
constexpr const char* kLineIdKey = "x-line-id=";
// Dialog id used while a seize has no call behind it. The "trying" and the "terminated" element
// both carry it, so a receiver can match the cancel to the seize it ends.
constexpr const char* kSeizeDialogId = "123456";

// The table and the kept retrieve texts, one entry per account index; under the global lock.
unsigned char g_states[SIPUA_BLA_STATE_TABLE_SIZE];
// Both texts of an entry are written and cleared together under the lock. An empty call id means
// that the account has nothing to retrieve, which is what sipua_bla_get_retrieve tests.
std::string g_retrieve_call_id[SIPUA_BLA_STATE_TABLE_SIZE];
std::string g_retrieve_identity[SIPUA_BLA_STATE_TABLE_SIZE];

// Holds the global lock for the enclosing scope, so early returns release it as well. Copying is
// deleted because a second object would unlock a second time.
class GlobalLock {
public:
    GlobalLock() { sipua_util_global_lock(__FILE__, __LINE__); }
    ~GlobalLock() { sipua_util_global_unlock(); }
    GlobalLock(const GlobalLock&) = delete;
    GlobalLock& operator=(const GlobalLock&) = delete;
};

bool filled(const char* text) { return text != nullptr && text[0] != '\0'; }

// The gate for most of the line functions: the share mode alone is not enough, an empty bla_number
// switches the feature off too. A null line is accepted and counts as not bridged.
bool bridged(const LineContext* line) {
    return line != nullptr && line->share_line == kShareLineBla && line->bla_number[0] != '\0';
}

// Looks for both words anywhere in the Event text, so "dialog;sla" matches and plain "dialog" does
// not. The comparison is case-sensitive.
bool bla_event(const char* event) {
    return event != nullptr && std::strstr(event, "dialog") != nullptr && std::strstr(event, "sla") != nullptr;
}

// The account index of the calling thread when the table has an entry for it, else -1 (logged).
int table_index() {
    // The index comes from the context of the calling thread, so callers must run on the worker of
    // the account they mean. The range check protects the fixed-size tables from an index they
    // have no entry for.
    const int account = ecore_context_line_index();
    if (account >= 0 && account < SIPUA_BLA_STATE_TABLE_SIZE) return account;
    SLOG_LINE(SLOG_MODULE_BLA, SLOG_LEVEL_ERROR, "BLA account index %d out of range\n", account);
    return -1;
}

int state_of_word(const char* word) {
    if (word == nullptr) {
        SLOG_LINE(SLOG_MODULE_BLA, SLOG_LEVEL_ERROR, "Status string NULL!\n");
        return SIPUA_BLA_IDLE;
    }
    // Dialog-info words are folded into three line states, ignoring case: the ringing and dialling
    // words give progressing, "confirmed" gives active. Anything else, "terminated" included, ends
    // as idle.
    if (strcasecmp(word, "early") == 0 || strcasecmp(word, "proceeding") == 0 || strcasecmp(word, "trying") == 0)
        return SIPUA_BLA_PROGRESSING;
    if (strcasecmp(word, "confirmed") == 0) return SIPUA_BLA_ACTIVE;
    return SIPUA_BLA_IDLE;
}

const char* text_or_null(const char* text) { return filled(text) ? text : nullptr; }

// What the line's dialog-info body tells.
struct line_record_t {
    // Filled by parse_line_body from a single NOTIFY. The retrieve texts stay empty unless the
    // body describes a call that can be picked up, and sipua_bla_on_notify turns active into held
    // on that basis.
    std::string entity;
    int state = SIPUA_BLA_IDLE;
    std::string retrieve_call_id;
    std::string retrieve_identity;
};

bool parse_line_body(const core_body_t* body, line_record_t* record) {
    // The length is passed along, so the parser does not depend on a terminator in the body. Each
    // return below closes the document first.
    xml_doc_t doc = xml_load_buffer(body->body, static_cast<size_t>(body->length));
    xml_node_t root = xml_doc_child_by_name(doc, "dialog-info");
    if (xml_node_empty(root) != 0) {
        xml_doc_close(doc);
        return false;
    }
    const char* entity = xml_node_attribute(root, "entity");
    // At most 255 characters of the entity are kept; strnlen also bounds the scan. The text is
    // only used for the log.
    if (entity != nullptr) record->entity.assign(entity, strnlen(entity, kEntityMax));
    xml_node_t dialog = xml_node_child_by_name(root, "dialog");
    const char* word = xml_node_text(xml_node_child_by_name(dialog, "state"));
    // A missing state element leads to a null word, which state_of_word logs and reports as idle,
    // so a document without a dialog clears the line's indication.
    record->state = state_of_word(word);
    // Empty attributes are turned into null here, so that the test below treats an empty tag the
    // same as an absent one.
    const char* call_id = text_or_null(xml_node_attribute(dialog, "call-id"));
    const char* remote_tag = text_or_null(xml_node_attribute(dialog, "remote-tag"));
    const char* local_tag = text_or_null(xml_node_attribute(dialog, "local-tag"));
    const char* identity =
        text_or_null(xml_node_text(xml_node_child_by_name(xml_node_child_by_name(dialog, "remote"), "identity")));
    const char* rendering = xml_node_attribute(
        xml_node_child_by_name(xml_node_child_by_name(xml_node_child_by_name(dialog, "local"), "target"), "param"),
        "pvalue");
    // Rendering "no" marks a call whose media is not being rendered, that is, one on hold. All
    // three identifiers are needed to name the dialog; with one missing, the record stays without
    // retrieve data and the line cannot become held.
    if (rendering != nullptr && strcasecmp(rendering, "no") == 0 && call_id != nullptr && remote_tag != nullptr &&
        local_tag != nullptr) {
        // The remote tag becomes to-tag and the local tag from-tag, as seen from the reporting
        // side. Call-id "abc", remote-tag "r1" and local-tag "l1" give
        // "abc;to-tag=r1;from-tag=l1".
        record->retrieve_call_id = std::string(call_id) + ";to-tag=" + remote_tag + ";from-tag=" + local_tag;
        if (identity != nullptr) record->retrieve_identity = identity;
    }
    xml_doc_close(doc);
    return true;
}

// The number after "x-line-id=" at the start of the text, -1 when there is none or it does not
// fit an int.
int line_id_of(const char* text) {
    const size_t key = std::strlen(kLineIdKey);
    if (text == nullptr || std::strncmp(text, kLineIdKey, key) != 0) return -1;
    // strtol reports overflow only through errno and never resets it, so an old ERANGE would
    // otherwise reject a valid number.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text + key, &end, 10);
    // "x-line-id=3" gives 3, and text after the digits is ignored, so "x-line-id=3;a" gives 3 as
    // well. "x-line-id=" without digits, a negative number and one above INT_MAX all give -1.
    if (end == text + key || errno == ERANGE || value < 0 || value > INT_MAX) return -1;
    return static_cast<int>(value);
}

std::string uri_text(const core_uri_t* uri) {
    char* text = nullptr;
    std::string out;
    // The converted text is copied into the result before the buffer is released below. A null URI
    // or a failed conversion yields "", which seize_element takes as a reason to write no element.
    if (uri != nullptr && core_uri_to_str(uri, &text) == 0 && text != nullptr) out = text;
    core_util_free(text);
    return out;
}

// Every value taken from a message passes through here before it goes into the XML, since a quote
// or "<" in it would break the document. Null becomes an empty text.
std::string esc(const char* text) { return sipua_util_xml_escaped(text != nullptr ? text : ""); }

// "user@host" of the NOTIFY's To URI.
std::string to_user_host(const core_message_t* notify) {
    const core_uri_t* to = notify->to != nullptr ? notify->to->url : nullptr;
    // Without a To URI the result is empty. With a URI, a missing user or host is left blank but
    // the "@" stays, so host "h" alone gives "@h".
    if (to == nullptr) return "";
    return std::string(to->username != nullptr ? to->username : "") + "@" + (to->host != nullptr ? to->host : "");
}

// The dialog element of the seize state, "" for none.
std::string seize_element(const core_message_t* notify, const LineContext& line, int call_dialog_id) {
    const std::string target = esc(to_user_host(notify).c_str());
    const std::string line_id = std::to_string(line.bla_x_line_id);
    // These two states exist before any call does, so the element is built from the line context
    // and the To URI alone and call_dialog_id is ignored.
    if (line.bla_state == SIPUA_BLA_SEIZE_TRYING || line.bla_state == SIPUA_BLA_SEIZE_CANCELLING)
        return std::string("\t<dialog id=\"") + kSeizeDialogId + "\" direction=\"initiator\" >\r\n\t\t<state>" +
               (line.bla_state == SIPUA_BLA_SEIZE_TRYING ? "trying" : "terminated") +
               "</state>\r\n<local>\r\n<target uri=\"" + target +
               "\">\r\n<param pname=\"x-line-id\" pvalue=\"" + line_id +
               "\"></param>\r\n</target>\r\n</local>\r\n\t</dialog>\r\n";
    const bool call_state = line.bla_state == SIPUA_BLA_SEIZE_CALL_UP || line.bla_state == SIPUA_BLA_SEIZE_HELD ||
                            line.bla_state == SIPUA_BLA_SEIZE_ENDED;
    // The remaining states describe a real call and need its dialog. Callers pass -1 when they
    // have none, and the document then goes out without a dialog element.
    if (!call_state || call_dialog_id < 0) return "";
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = nullptr;
    // The tags, the call id and the remote URI are read from the live stack dialog. For the ended
    // state this means that the NOTIFY has to be built while the call can still be found.
    if (ecore_call_dialog_find(call_dialog_id, &call, &dialog) != 0 || dialog == nullptr || dialog->dialog == nullptr)
        return "";
    const core_dialog_t* core = dialog->dialog;
    const std::string remote = uri_text(core->remote_uri != nullptr ? core->remote_uri->url : nullptr);
    if (remote.empty()) return "";
    // Ended overrides the stack's own state, so the subscribers see "terminated" even when the
    // dialog is still confirmed at that moment. Otherwise only a confirmed dialog is reported as
    // "confirmed".
    const char* state = line.bla_state == SIPUA_BLA_SEIZE_ENDED ? "terminated"
                        : core->state == DIALOG_CONFIRMED       ? "confirmed"
                                                                : "early";
    // Receivers tell a held call from an active one by this value, since both are "confirmed";
    // parse_line_body reads "no" in the same way. An ended call gets an empty value.
    const char* rendering = line.bla_state == SIPUA_BLA_SEIZE_CALL_UP ? "yes"
                            : line.bla_state == SIPUA_BLA_SEIZE_HELD  ? "no"
                                                                      : "";
    // The call id serves as the element's id and as its call-id attribute, so successive NOTIFYs
    // about one call refer to the same element.
    const std::string call_id = esc(core->call_id);
    return "\t<dialog id=\"" + call_id + "\" call-id=\"" + call_id + "\" direction=\"" +
           (core->type == CORE_DIALOG_CALLEE ? "recipient" : "initiator") + "\" local-tag=\"" + esc(core->local_tag) +
           "\" remote-tag=\"" + esc(core->remote_tag) + "\">\r\n\t\t<state>" + state +
           "</state>\r\n<local>\r\n<target uri=\"sip:" + target + "\">\r\n<param pname=\"x-line-id\" pvalue=\"" +
           line_id + "\"></param>\r\n<param pname=\"+sip.rendering\" pvalue=\"" + rendering +
           "\"></param>\r\n</target>\r\n</local>\r\n\t\t<remote>\r\n\t\t\t<identity>" + esc(remote.c_str()) +
           "</identity>\r\n\t\t</remote>\r\n\t</dialog>\r\n";
}

std::string document_of(const core_message_t* notify, const LineContext& line, int call_dialog_id) {
    std::string entity;
    ecore_dialog_info_entity(notify, &entity);
    // In the call states the document speaks about one call and is marked partial, so receivers
    // keep what they know of other dialogs. In the other states it is full and replaces their
    // picture of the line.
    const bool partial = line.bla_state == SIPUA_BLA_SEIZE_CALL_UP || line.bla_state == SIPUA_BLA_SEIZE_HELD ||
                         line.bla_state == SIPUA_BLA_SEIZE_ENDED;
    std::string document = "<?xml version=\"1.0\"?>\r\n<dialog-info entity=\"" + esc(entity.c_str()) +
                           "\" state=\"" + (partial ? "partial" : "full") +
                           "\" version=\"1\" xmlns=\"urn:ietf:params:xml:ns:dialog-info\">\r\n";
    constexpr const char* kClose = "</dialog-info>\r\n";
    const std::string element = seize_element(notify, line, call_dialog_id);
    // The size is checked before appending, with the closing tag counted in, so an element is
    // either added whole or left out. The document stays well-formed in both cases.
    if (element.size() <= ECORE_DIALOG_INFO_ELEMENT_MAX &&
        document.size() + element.size() + std::strlen(kClose) <= ECORE_DIALOG_INFO_MAX)
        document += element;
    else
        SLOG_LINE(SLOG_MODULE_BLA, SLOG_LEVEL_NOTICE, "BLA dialog left out: no room\n");
    return document + kClose;
}

// The state word of the first dialog of the NOTIFY's own dialog-info body; "" without one.
std::string sent_state_word(const core_message_t* notify) {
    core_body_t* body = nullptr;
    // A negative result is a failure here; zero and above count as success. Each missing piece
    // ends in "", which matches neither of the words that the callers compare with.
    if (core_message_get_body(notify, 0, &body) < 0 || body == nullptr || body->body == nullptr) return "";
    xml_doc_t doc = xml_load_buffer(body->body, static_cast<size_t>(body->length));
    const char* word = xml_node_text(xml_node_child_by_name(
        xml_node_child_by_name(xml_doc_child_by_name(doc, "dialog-info"), "dialog"), "state"));
    // Copied into a string before the document is closed, so the result does not depend on the
    // parser's memory.
    std::string out = word != nullptr ? word : "";
    xml_doc_close(doc);
    return out;
}

void post_seize_result(int result, int line_id) {
    // The same form that line_id_of reads. The posted length includes the terminator:
    // "x-line-id=3" has 11 characters and is sent as 12 bytes.
    const std::string text = kLineIdKey + std::to_string(line_id);
    sipua_phone_post_msg_ex(PHONE_MSG_BLA_SEIZE_LINE, 0, result, static_cast<int>(text.size() + 1), text.c_str());
}

bool cseq_is_first(const core_message_t* request) {
    // A missing CSeq counts as not first, so such a request does not restart the line's own
    // subscription.
    return request->cseq != nullptr && request->cseq->number != nullptr &&
           std::strtol(request->cseq->number, nullptr, 10) == 1;
}

}  // namespace

// ---- Line state table -------------------------------------------------------------------------

void sipua_bla_init() {
    {
        // The inner scope releases the lock before the status is posted, because posting takes it
        // again through sipua_bla_copy_states. memset can fill in the idle value since each entry
        // is a single byte.
        GlobalLock lock;
        std::memset(g_states, SIPUA_BLA_IDLE, sizeof g_states);
        for (int i = 0; i < SIPUA_BLA_STATE_TABLE_SIZE; ++i) {
            g_retrieve_call_id[i].clear();
            g_retrieve_identity[i].clear();
        }
    }
    sipua_bla_post_status();
}

void sipua_bla_copy_states(unsigned char* out) {
    // The caller's buffer must hold SIPUA_BLA_STATE_TABLE_SIZE bytes. Copying under the lock gives
    // a consistent picture of all accounts.
    GlobalLock lock;
    std::memcpy(out, g_states, sizeof g_states);
}

void sipua_bla_post_status() {
    // The message is posted from a local copy, so the lock is not held during the post. The whole
    // table goes out even when only one account has changed.
    unsigned char copy[SIPUA_BLA_STATE_TABLE_SIZE];
    sipua_bla_copy_states(copy);
    sipua_phone_post_msg_ex(PHONE_MSG_BLA_STATUS_UPDATE, 0, 0, sizeof copy, copy);
}

void sipua_bla_set_account_state(int state) {
    // Works on the account of the calling thread; without a table entry nothing is stored or
    // posted.
    const int account = table_index();
    if (account < 0) return;
    {
        GlobalLock lock;
        g_states[account] = static_cast<unsigned char>(state);
    }
    sipua_bla_post_status();
}

int sipua_bla_get_retrieve(char* replaces, int replaces_size, char* target, int target_size) {
    const int account = table_index();
    if (account < 0 || replaces == nullptr || target == nullptr || replaces_size <= 0 || target_size <= 0) return -1;
    GlobalLock lock;
    // Only the call id is tested, because sipua_bla_on_notify stores the two texts together or not
    // at all. On -1 the output buffers are left untouched.
    if (g_retrieve_call_id[account].empty()) return -1;
    // Both outputs are always terminated; text that does not fit is cut off.
    std::snprintf(replaces, static_cast<size_t>(replaces_size), "%s", g_retrieve_call_id[account].c_str());
    std::snprintf(target, static_cast<size_t>(target_size), "%s", g_retrieve_identity[account].c_str());
    return 0;
}

// ---- Seize state --------------------------------------------------------------------------------

int sipua_bla_account_enabled() { return bridged(sipua_reg_line_context_get()) ? 1 : 0; }

void sipua_bla_set_seize_state(int state) {
    LineContext* line = sipua_reg_line_context_get();
    // A thread without a line context changes nothing here, and sipua_bla_get_seize_state reports
    // released in that case.
    if (line != nullptr) line->bla_state = state;
}

int sipua_bla_get_seize_state() {
    const LineContext* line = sipua_reg_line_context_get();
    return line != nullptr ? line->bla_state : SIPUA_BLA_SEIZE_RELEASED;
}

// ---- The line's subscription --------------------------------------------------------------------

int sipua_bla_subscribe() {
    const LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr || line->bla_number[0] == '\0') return -1;
    const int server = sipua_reg_current_server();
    // A server index outside the table falls back to the first registrar entry for the target
    // address. The From URI is still asked for with the original index, and a failure there ends
    // the subscribe with -1.
    const sipua_server_entry_t& entry = line->registrars[server >= 0 && server < SIPUA_REGISTRAR_ENTRIES ? server : 0];
    char to[kUriSize];
    char from[kUriSize];
    sipua_util_build_uri(nullptr, line->bla_number, entry.host, entry.port, nullptr, entry.address_family, 1, to,
                         sizeof to);
    if (sipua_reg_get_server_uri(server, from, sizeof from) != 0) return -1;
    return sipua_sub_subscribe(SIPUA_SUB_TYPE_BLA, to, from, "dialog;sla", nullptr, line->bla_subscribe_period, -1);
}

void sipua_bla_drop_subscriptions() {
    ecore_context_t* context = ecore_context_bound();
    if (context == nullptr) return;
    for (ecore_subscribe_t* s = context->subscriptions; s != nullptr;) {
        // The successor is read before the entry may be freed; reading s->next afterwards would
        // touch released memory.
        ecore_subscribe_t* next = s->next;
        const core_transaction_t* last = s->dialogs != nullptr ? ecore_find_last_out_subscribe(s, s->dialogs) : nullptr;
        // The package is recognised by the Event header of the last SUBSCRIBE sent in the first
        // dialog. A subscription without a dialog or without such a request cannot be identified
        // and stays in the list.
        if (s->state != kTerminated && last != nullptr && last->orig_request != nullptr &&
            bla_event(sipua_notify_get_event(last->orig_request))) {
            // Unlinking comes before freeing, so that the context's list never points to a
            // released entry.
            ecore_list_unlink(context->subscriptions, s);
            ecore_subscribe_free(s);
        }
        s = next;
    }
}

int sipua_bla_on_failure(ecore_event_t* /*event*/) {
    SLOG_LINE(SLOG_MODULE_BLA, SLOG_LEVEL_ERROR, "BLA SUB fail\n");
    return 0;
}

int sipua_bla_on_notify(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr) {
        SLOG_LINE(SLOG_MODULE_BLA, SLOG_LEVEL_ERROR, "bdnh param err\n");
        return CORE_UNDEFINED_ERROR;
    }
    const LineContext* line = sipua_reg_line_context_get();
    // A NOTIFY for a line that is not bridged or not active is dropped with 0, which leaves the
    // stored state as it was.
    if (!bridged(line) || line->active == 0) {
        SLOG_LINE(SLOG_MODULE_BLA, SLOG_LEVEL_ERROR, "BLA notify discard, BLA disable\n");
        return 0;
    }
    core_body_t* body = nullptr;
    // Another event package or a missing body is ignored without a log and without touching the
    // table.
    if (!bla_event(sipua_notify_get_event(event->request)) || core_message_get_body(event->request, 0, &body) < 0 ||
        body == nullptr || body->body == nullptr)
        return 0;
    line_record_t record;
    if (!parse_line_body(body, &record)) return 0;
    SLOG_LINE(SLOG_MODULE_BLA, SLOG_LEVEL_NOTICE, "BLA Draft Uri = [%s] status = [%d]\n", record.entity.c_str(),
              record.state);
    const int account = table_index();
    if (account < 0) return 0;
    {
        GlobalLock lock;
        // The old retrieve texts are cleared on each accepted NOTIFY, so a call that was resumed
        // or ended can no longer be retrieved with stale data.
        g_retrieve_call_id[account].clear();
        g_retrieve_identity[account].clear();
        // Held is not a word of the dialog-info state; it is derived here. A "confirmed" dialog
        // with rendering "no", all its identifiers and a remote identity becomes held, while the
        // same dialog without the identity stays active.
        if (record.state == SIPUA_BLA_ACTIVE && !record.retrieve_call_id.empty() &&
            !record.retrieve_identity.empty()) {
            g_retrieve_call_id[account] = record.retrieve_call_id;
            g_retrieve_identity[account] = record.retrieve_identity;
            record.state = SIPUA_BLA_HELD;
        }
    }
    // Called after the lock scope has ended, since it takes the same lock to store the state and
    // again to copy the table for the phone.
    sipua_bla_set_account_state(record.state);
    SLOG_LINE(SLOG_MODULE_BLA, SLOG_LEVEL_NOTICE, "BLA key status change %3d to %d\n", account, record.state);
    return 0;
}

// ---- Subscribers of the line --------------------------------------------------------------------

int sipua_bla_on_incoming(ecore_event_t* event) {
    const LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr || (line->share_line != kShareLineBla && line->bla_number[0] == '\0')) return -1;
    if (event == nullptr || event->dialog_id <= 0 || event->transaction_id <= 0 || event->request == nullptr)
        return -3;
    ecore_notify_t* notification = nullptr;
    ecore_dialog_t* dialog = nullptr;
    // The event must belong to a subscription the stack already holds, because the NOTIFYs below
    // are sent in its dialog.
    if (ecore_notify_dialog_find(event->dialog_id, &notification, &dialog) != 0 || notification == nullptr) {
        SLOG_LINE(SLOG_MODULE_BLA, SLOG_LEVEL_ERROR, "No incoming subscription here?\n");
        return -7;
    }
    const int transaction = event->transaction_id;
    const char* package = sipua_notify_get_event(event->request);
    if (package == nullptr) {
        ecore_insubscription_send_answer(transaction, 400, nullptr);
        return 0;
    }
    // Plain "dialog" is accepted next to "dialog;sla", in any case. This is wider than bla_event,
    // which wants both words.
    if (strcasecmp(package, "dialog") != 0 && strcasecmp(package, "dialog;sla") != 0) {
        if (event->type == ECORE_IN_SUBSCRIPTION_NEW) ecore_insubscription_send_answer(transaction, 489, nullptr);
        return 0;
    }
    // Only a new subscription is answered here, and before any NOTIFY goes out. If the 202 cannot
    // be built or sent, a 400 is tried and no NOTIFY follows.
    if (event->type == ECORE_IN_SUBSCRIPTION_NEW) {
        core_message_t* answer = nullptr;
        if (ecore_insubscription_build_answer(transaction, 202, &answer) != 0 ||
            ecore_insubscription_send_answer(transaction, 202, answer) != 0) {
            ecore_insubscription_send_answer(transaction, 400, nullptr);
            return 0;
        }
    }
    // One NOTIFY goes out per call dialog, since a document carries one dialog element at most.
    // Two calls with one dialog each give two NOTIFYs. With no calls, a single one is sent with
    // -1, so the subscriber still gets its initial state.
    int sent = 0;
    for (ecore_call_t* call = ecore_context_get()->calls; call != nullptr; call = call->next)
        for (ecore_dialog_t* d = call->dialogs; d != nullptr; d = d->next, ++sent)
            sipua_bla_send_notify(event->dialog_id, d->id, 2, 1);
    if (sent == 0) sipua_bla_send_notify(event->dialog_id, -1, 2, 1);
    // CSeq 1 marks the first request of the subscriber's dialog; a refresh with a higher number
    // skips this block. The old subscriptions are dropped before the new one is made, so the new
    // one cannot be caught by the same search.
    if (cseq_is_first(event->request)) {
        SLOG_LINE(SLOG_MODULE_BLA, SLOG_LEVEL_NOTICE, "BLA new incoming SUB\n");
        sipua_bla_drop_subscriptions();
        if (bridged(line)) sipua_bla_subscribe();
    }
    return 0;
}

int sipua_bla_notify_all(int notify_dialog_id, int call_dialog_id, int subscription_state, int reason) {
    // An id of 0 or more addresses one subscriber and returns the result of that send. A negative
    // id goes to every dialog of every incoming subscription; single failures are then not
    // reported and the result is 0.
    if (notify_dialog_id >= 0) return sipua_bla_send_notify(notify_dialog_id, call_dialog_id, subscription_state, reason);
    const ecore_context_t* context = ecore_context_bound();
    for (ecore_notify_t* n = context != nullptr ? context->notifications : nullptr; n != nullptr; n = n->next)
        for (ecore_dialog_t* d = n->dialogs; d != nullptr; d = d->next)
            sipua_bla_send_notify(d->id, call_dialog_id, subscription_state, reason);
    return 0;
}

int sipua_bla_send_notify(int notify_dialog_id, int call_dialog_id, int subscription_state, int reason) {
    const LineContext* line = sipua_reg_line_context_get();
    if (!bridged(line)) {
        SLOG_LINE(SLOG_MODULE_BLA, SLOG_LEVEL_NOTICE, "BLA draft disable\n");
        return -1;
    }
    if (notify_dialog_id <= 0) return -2;
    core_message_t* notify = nullptr;
    int rc = ecore_insubscription_build_notify(notify_dialog_id, subscription_state, reason, &notify);
    if (rc != 0) return rc;
    sipua_call_set_contact_user(notify, line->bla_number);
    const std::string document = document_of(notify, *line, call_dialog_id);
    rc = core_message_set_content_type(notify, "application/dialog-info+xml");
    // The steps are chained through rc, so the first failure skips the rest and the half-built
    // message is freed below instead of being sent.
    if (rc == 0) rc = core_message_set_body(notify, document.data(), static_cast<int>(document.size()));
    if (rc == 0) rc = core_message_set_header(notify, "Event", "dialog;sla");
    if (rc == 0)
        rc = core_message_set_header(notify, "Allow",
                                     "INVITE, INFO, PRACK, ACK, BYE, CANCEL, OPTIONS, NOTIFY, REGISTER, SUBSCRIBE, "
                                     "REFER, PUBLISH, UPDATE, MESSAGE");
    if (rc == 0) rc = core_message_set_header(notify, "Allow-Events", "talk,hold,conference,refer,check-sync");
    if (rc != 0) {
        core_message_free(notify);
        return rc;
    }
    // From this call on the message is no longer released here; only the failure path above frees
    // it.
    return ecore_insubscription_send_request(notify_dialog_id, notify);
}

// ---- Seize ----------------------------------------------------------------------------------------

int sipua_bla_seize(ORV_MsgQueueHelper::msgObject& msg) {
    const char* text = sipua_phone_get_msg_text(msg);
    if (text == nullptr) {
        SLOG_LINE(SLOG_MODULE_BLA, SLOG_LEVEL_ERROR, "bdslh appearanceIndex null");
        return 0;
    }
    LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr) return 0;
    const int line_id = line_id_of(text);
    // The id is stored before the bridged check and an unreadable one keeps the previous value.
    // The documents and the result message both take it from the line context.
    if (line_id >= 0) line->bla_x_line_id = line_id;
    if (!bridged(line)) return 0;
    // A non-zero lParam starts a seize. Zero cancels one, but only from the trying state, so a
    // late cancel does not disturb a line that already has a call.
    if (msg.lParam != 0)
        line->bla_state = SIPUA_BLA_SEIZE_TRYING;
    else if (line->bla_state == SIPUA_BLA_SEIZE_TRYING)
        line->bla_state = SIPUA_BLA_SEIZE_CANCELLING;
    // Goes to all subscribers without a call dialog. The phone gets its result later, when such a
    // NOTIFY is answered or fails.
    sipua_bla_notify_all(-1, -1, 2, 1);
    return 0;
}

int sipua_bla_is_bla_message(const core_message_t* message) {
    if (message == nullptr) {
        SLOG_LINE(SLOG_MODULE_BLA, SLOG_LEVEL_ERROR, "NOTIFY Message is NULL!\n");
        return 0;
    }
    return bla_event(sipua_notify_get_event(message)) && bridged(sipua_reg_line_context_get()) ? 1 : 0;
}

int sipua_bla_on_notify_answered(ecore_event_t* event) {
    LineContext* line = sipua_reg_line_context_get();
    if (event == nullptr || line == nullptr || sipua_bla_is_bla_message(event->request) == 0) return 0;
    if (line->bla_state != SIPUA_BLA_SEIZE_TRYING && line->bla_state != SIPUA_BLA_SEIZE_CANCELLING) return 0;
    // The word is read from the NOTIFY that was answered and not from bla_state, which may have
    // moved on since it was sent.
    const std::string word = sent_state_word(event->request);
    SLOG_LINE(SLOG_MODULE_BLA, SLOG_LEVEL_NOTICE, "BLA state:%s\n", word.c_str());
    if (word == "trying") {
        // An accepted "trying" grants the line. The state stays trying, so each further subscriber
        // that accepts posts the result again.
        post_seize_result(1, line->bla_x_line_id);
    } else if (word == "terminated") {
        post_seize_result(0, line->bla_x_line_id);
        // The cancel is complete once one subscriber has accepted "terminated". Answers from the
        // others then fail the state check above, so the phone gets this result once.
        line->bla_state = SIPUA_BLA_SEIZE_RELEASED;
    }
    return 0;
}

int sipua_bla_on_notify_failed(ecore_event_t* event) {
    if (event == nullptr || sipua_bla_is_bla_message(event->request) == 0) return 0;
    const std::string word = sent_state_word(event->request);
    SLOG_LINE(SLOG_MODULE_BLA, SLOG_LEVEL_NOTICE, "BLA state:%s\n", word.c_str());
    // Only a refused seize is reported to the phone; a failed "terminated" or call NOTIFY is just
    // logged.
    if (word == "trying") post_seize_result(0, 0);
    return 0;
}
