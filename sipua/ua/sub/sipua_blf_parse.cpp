// Busy-lamp NOTIFY bodies: status words, the dialog-info repair, dialog-info, XPIDF and PIDF
// parsing, the representative dialog and the dialog slots of a monitored party.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "markupkit.h"
#include "slog/slog.h"
#include "stack/api/ecore_subscribe.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_objects.h"
#include "stack/dispatch/ecore_callbacks.h"
#include "stack/engine/core_transaction.h"
#include "ua/core/sipua_account_file.h"
#include "ua/register/sipua_register_api.h"
#include "ua/sub/sipua_blf_api.h"
#include "ua/sub/sipua_sub_api.h"

namespace {

constexpr int kRepairMinLength = 33;
// Positions count from the start of the body: a quoted "1.0" must begin before 31, the name
// dialog-info at 1 to 31.
constexpr int kRepairWindow = 31;
constexpr int kSlotText = 256;

struct status_word_t {
    const char* word;
    int value;
};

// Compared from the top without regard to case. A word not listed here counts as idle, so a new
// state word goes unnoticed until it has a row.
constexpr status_word_t kStatusWords[] = {
    {"terminated", 0},  {"confirmed", 2},   {"early", 1},         {"proceeding", 1},     {"online", 0},
    {"offline", 1},     {"Open", 0},        {"onthephone", 2},    {"Alerting", 2},       {"Established", 2},
    {"Ringing", 1},     {"unknown", 3},     {"idle", 3},          {"unavailable", 3},    {"trying", 2},
    {"confirmedbyme", 20}, {"earlybyme", 21}, {"parked", 22},     {"heldbyme", 23},
};

bool same(const char* a, const char* b) { return a != nullptr && b != nullptr && strcasecmp(a, b) == 0; }
bool filled(const char* text) { return text != nullptr && text[0] != '\0'; }

// The size comes from the array type, so a bare pointer does not compile. Longer text is cut to N
// - 1 characters and still terminated; null empties the field.
template <size_t N>
void copy(char (&out)[N], const char* text) {
    std::snprintf(out, N, "%s", text != nullptr ? text : "");
}

// The user part of a URI text: after the scheme, up to '@' (none without '@').
std::string user_part(const char* uri) {
    if (uri == nullptr) return "";
    std::string text = uri;
    // Cutting at '<' drops a display name first, so a colon in that name is not taken for the
    // scheme's. "Desk <sip:201@host>" leaves "sip:201@host>", with the colon at 3 and '@' at 7,
    // which yields "201".
    const size_t open = text.find('<');
    if (open != std::string::npos) text = text.substr(open + 1);
    const size_t colon = text.find(':');
    const size_t at = text.find('@');
    if (at == std::string::npos) return "";
    // A colon behind '@' belongs to a port: in "201@host:5060" it stands at 8 and '@' at 3, so the
    // user part starts at 0.
    const size_t start = colon != std::string::npos && colon < at ? colon + 1 : 0;
    return text.substr(start, at - start);
}

// What one <dialog> element says.
struct dialog_t {
    std::string id, call_id, direction, remote_tag, local_tag;
    int state = SIPUA_BLF_UNKNOWN;
    int mode = -1;
    std::string remote_display, remote_identity, remote_target, remote_pvalue;
    std::string local_identity, local_target, local_pvalue;

    // Any other direction, a missing one included, counts as not the initiator, and
    // parse_dialog_info then lists the dialog as incoming.
    bool initiator() const { return strcasecmp(direction.c_str(), "initiator") == 0; }
    // "%s;to-tag=%s;from-tag=%s" when both tags are present, else the Call-ID.
    std::string call_id_text() const {
        if (remote_tag.empty() || local_tag.empty()) return call_id;
        return call_id + ";to-tag=" + remote_tag + ";from-tag=" + local_tag;
    }
};

// Constructing a std::string from null is undefined, so lookups pass through here and a missing
// value becomes empty text.
std::string text_of(const char* value) { return value != nullptr ? value : ""; }

// "identity" (display and text) and "target" (uri and its param's pvalue) of <remote> or <local>.
void read_party(xml_node_t party, std::string* display, std::string* identity, std::string* target,
                std::string* pvalue) {
    if (xml_node_empty(party)) return;
    const xml_node_t id = xml_node_child_by_name(party, "identity");
    if (display != nullptr) *display = text_of(xml_node_attribute(id, "display"));
    *identity = text_of(xml_node_text(id));
    const xml_node_t tgt = xml_node_child_by_name(party, "target");
    *target = text_of(xml_node_attribute(tgt, "uri"));
    // Only the first param is read. Its pvalue is stored whatever the pname says, and
    // copy_representative derives the held flag from it.
    const xml_node_t param = xml_node_child_by_name(tgt, "param");
    const std::string pname = text_of(xml_node_attribute(param, "pname"));
    *pvalue = text_of(xml_node_attribute(param, "pvalue"));
    if (!pname.empty()) SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_INFO, "dialog pname:%s\n", pname.c_str());
    if (!pvalue->empty()) SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_INFO, "dialog pvalue:%s\n", pvalue->c_str());
}

dialog_t read_dialog(xml_node_t node) {
    dialog_t d;
    const char* state = xml_node_text(xml_node_child_by_name(node, "state"));
    // A missing or empty state is unknown, while a word outside the table becomes idle. The
    // difference matters in replaces, where idle displaces unknown.
    d.state = filled(state) ? sipua_blf_status_from_text(state) : SIPUA_BLF_UNKNOWN;
    const char* mode = xml_node_text(xml_node_child_by_name(node, "mode"));
    if (filled(mode)) d.mode = std::atoi(mode);
    d.id = text_of(xml_node_attribute(node, "id"));
    d.call_id = text_of(xml_node_attribute(node, "call-id"));
    d.direction = text_of(xml_node_attribute(node, "direction"));
    d.remote_tag = text_of(xml_node_attribute(node, "remote-tag"));
    d.local_tag = text_of(xml_node_attribute(node, "local-tag"));
    read_party(xml_node_child_by_name(node, "remote"), &d.remote_display, &d.remote_identity, &d.remote_target,
               &d.remote_pvalue);
    read_party(xml_node_child_by_name(node, "local"), nullptr, &d.local_identity, &d.local_target, &d.local_pvalue);
    return d;
}

// ---- Dialog slots ------------------------------------------------------------------------------

struct slot_t {
    char id[kSlotText];  // empty: free
    int state;
    int initiator;
    char call_id[kSlotText];
    char target[kSlotText];
    // Second of the last merge into this slot; when all slots are taken, the smallest value marks
    // the one to give up.
    int time;
};
struct slots_t {
    slot_t slot[SIPUA_BLF_SLOTS];
};

// Slots by subscription id; each worker keeps those of its own account.
thread_local std::unordered_map<int, std::unique_ptr<slots_t>> t_slots;

// State 3 means ended. Kind and monitored user are read from the last SUBSCRIBE sent, so a
// subscription without a dialog or request cannot match.
bool is_blf_subscription(ecore_subscribe_t* s, const char* user) {
    if (s->state == 3 || s->dialogs == nullptr) return false;
    const core_transaction_t* last = ecore_find_last_out_subscribe(s, s->dialogs);
    const core_message_t* request = last != nullptr ? last->orig_request : nullptr;
    if (request == nullptr || request->app_type != SIPUA_SUB_TYPE_BLF || request->to == nullptr ||
        request->to->url == nullptr)
        return false;
    return same(request->to->url->username, user);
}

slots_t* slots_of(const std::string& entity) {
    const ecore_context_t* context = ecore_context_bound();
    const std::string user = user_part(entity.c_str());
    if (context == nullptr || user.empty()) return nullptr;
    for (ecore_subscribe_t* s = context->subscriptions; s != nullptr; s = s->next) {
        if (!is_blf_subscription(s, user.c_str())) continue;
        // The first lookup adds an empty entry, filled on the next line. The returned pointer
        // survives growth of the map, because the slots live on the heap, but not the erasing in
        // sipua_blf_slots_prune.
        std::unique_ptr<slots_t>& kept = t_slots[s->id];
        if (!kept) kept = std::make_unique<slots_t>(slots_t{});
        return kept.get();
    }
    return nullptr;
}

void merge_slot(const std::string& entity, const dialog_t& d) {
    // Pruning comes before the lookup, since it may free slots that a pointer from slots_of refers
    // to.
    sipua_blf_slots_prune();
    slots_t* slots = slots_of(entity);
    if (slots == nullptr) return;
    // A dialog without an id cannot be matched to a slot, so it wipes all that was remembered for
    // the party.
    if (d.id.empty()) {
        *slots = slots_t{};
        return;
    }
    // A slot with the same id is preferred, then the first free one, then the one updated longest
    // ago. Among equal times the lowest index goes: 50, 40, 40 gives up the second slot.
    slot_t* chosen = nullptr;
    for (slot_t& s : slots->slot)
        if (s.id[0] != '\0' && strcasecmp(s.id, d.id.c_str()) == 0) chosen = &s;
    for (slot_t& s : slots->slot)
        if (chosen == nullptr && s.id[0] == '\0') chosen = &s;
    if (chosen == nullptr) {
        chosen = &slots->slot[0];
        for (slot_t& s : slots->slot)
            if (s.time < chosen->time) chosen = &s;
        // Without clearing, the evicted dialog's Call-ID and target would pass to the new one, as
        // the steps below write them only when the update carries them.
        std::memset(chosen, 0, sizeof *chosen);
    }
    copy(chosen->id, d.id.c_str());
    chosen->state = d.state;
    chosen->initiator = d.initiator() ? 1 : 0;
    if (!d.call_id.empty()) copy(chosen->call_id, d.call_id_text().c_str());
    if (!d.remote_target.empty()) copy(chosen->target, d.remote_target.c_str());
    chosen->time = ecore_now_seconds();
    // Idle slots are released after the merge, so a dialog reporting "terminated" first finds its
    // slot by id and then frees it.
    for (slot_t& s : slots->slot)
        if (s.id[0] != '\0' && s.state == SIPUA_BLF_IDLE) std::memset(&s, 0, sizeof s);
}

// The first used slot ringing without initiator, else the highest state up to 2; none: state 0.
void aggregate_slots(sipua_blf_dialog_info_t* record) {
    slots_t* slots = slots_of(record->entity);
    const slot_t* ringing = nullptr;
    const slot_t* highest = nullptr;
    for (int i = 0; slots != nullptr && i < SIPUA_BLF_SLOTS; ++i) {
        const slot_t& s = slots->slot[i];
        if (s.id[0] == '\0') continue;
        if (ringing == nullptr && s.state == SIPUA_BLF_RINGING && s.initiator == 0) ringing = &s;
        // States above busy, such as 3 for "unknown", are passed over: of 0, 2 and 3 the slot with
        // 2 wins.
        if (s.state <= SIPUA_BLF_BUSY && (highest == nullptr || s.state > highest->state)) highest = &s;
    }
    const slot_t* winner = ringing != nullptr ? ringing : highest;
    // Only the state is reset here; Call-ID, target and initiator keep what the representative
    // dialog put there.
    if (winner == nullptr) {
        record->state = SIPUA_BLF_IDLE;
        return;
    }
    record->state = winner->state;
    copy(record->call_id, winner->call_id);
    copy(record->remote_target, winner->target);
    record->initiator = winner->initiator;
}

// ---- Documents ---------------------------------------------------------------------------------

void copy_representative(const dialog_t& d, sipua_blf_dialog_info_t* record, const LineContext* line) {
    record->state = d.state;
    SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_INFO, "dialog state:%d\n", d.state);
    record->initiator = d.initiator() ? 1 : 0;
    copy(record->dialog_id, d.id.c_str());
    copy(record->call_id, d.call_id_text().c_str());
    SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_INFO, "dialog call id:%s\n", record->call_id);
    if (line != nullptr && line->blf.oem_type == 1) record->mode = d.mode;
    copy(record->remote_target, d.remote_target.c_str());
    SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_INFO, "dialog remote target uri:%s\n", record->remote_target);
    // Two letters are compared without regard to case, so "no" or "NO" on either side sets the
    // flag; an empty pvalue does not.
    record->held = strncasecmp(d.remote_pvalue.c_str(), "no", 2) == 0 || strncasecmp(d.local_pvalue.c_str(), "no", 2) == 0
                       ? 1
                       : 0;
}

// Whether a dialog in that state replaces the representative in the current one.
bool replaces(int candidate, int current) {
    // Ringing also replaces ringing, so the last ringing dialog wins. For busy, ringing, busy the
    // first is taken, the second replaces it and the third does not.
    if (candidate == SIPUA_BLF_RINGING) return true;
    if (candidate == SIPUA_BLF_BUSY) return current == SIPUA_BLF_IDLE || current == SIPUA_BLF_UNKNOWN;
    if (candidate == SIPUA_BLF_IDLE) return current == SIPUA_BLF_UNKNOWN;
    return false;
}

int parse_dialog_info(xml_doc_t doc, sipua_blf_dialog_info_t* record) {
    const LineContext* line = sipua_reg_line_context_get();
    const bool slotted = line != nullptr && line->blf_notify_parse_type != 0;
    const xml_node_t root = xml_doc_child_by_name(doc, "dialog-info");
    // The only failure: a document with this root but no dialog still returns 0.
    if (xml_node_empty(root)) return -1;
    const std::string entity = text_of(xml_node_attribute(root, "entity"));
    dialog_t representative;
    bool have = false;
    int read = 0;
    for (xml_node_t node = xml_node_child_by_name(root, "dialog"); !xml_node_empty(node) && read < SIPUA_BLF_DIALOGS_MAX;
         node = xml_node_next_sibling(node), ++read) {
        const dialog_t d = read_dialog(node);
        if (!d.initiator() && record->incoming_count < SIPUA_BLF_DIALOGS_MAX) {
            sipua_blf_incoming_t& in = record->incoming[record->incoming_count++];
            in.state = d.state;
            // Display name first, then the user part of the identity, then that of the target; the
            // name stays empty only when all three give nothing.
            std::string name = d.remote_display;
            if (name.empty()) name = user_part(d.remote_identity.c_str());
            if (name.empty()) name = user_part(d.remote_target.c_str());
            copy(in.remote_name, name.c_str());
            SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_INFO, "dialog remote target name:%s\n", in.remote_name);
        }
        // Slots are found through the entity's user part, so a document without an entity leaves
        // them untouched.
        if (slotted && !entity.empty()) merge_slot(entity, d);
        if (!have || replaces(d.state, representative.state)) representative = d;
        have = true;
    }
    copy(record->entity, !entity.empty() ? entity.c_str() : representative.local_identity.c_str());
    copy(record->local_name, user_part(record->entity).c_str());
    SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_INFO, "dialog local target name:%s\n", record->local_name);
    if (have)
        copy_representative(representative, record, line);
    else
        record->state = SIPUA_BLF_UNKNOWN;
    SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_NOTICE, "BLF uri:%s status:%d\n", record->entity, record->state);
    // Runs last because it overwrites state, Call-ID, target and initiator with what the slots
    // remember across NOTIFYs. The log line above therefore shows the state from this document
    // alone.
    if (slotted) aggregate_slots(record);
    return 0;
}

int parse_xpidf(xml_doc_t doc, sipua_blf_dialog_info_t* record) {
    const xml_node_t atom = xml_node_child_by_name(xml_doc_child_by_name(doc, "presence"), "atom");
    const xml_node_t address = xml_node_child_by_name(atom, "address");
    const char* uri = xml_node_attribute(address, "uri");
    if (!filled(uri)) return -1;
    copy(record->entity, uri);
    copy(record->local_name, user_part(uri).c_str());
    const char* substatus = xml_node_attribute(xml_node_child_by_name(address, "msnsubstatus"), "substatus");
    // Without a substatus the state stays 0 from the clearing in sipua_blf_parse_body.
    if (filled(substatus)) record->state = sipua_blf_status_from_text(substatus);
    return 0;
}

int parse_pidf(xml_doc_t doc, sipua_blf_dialog_info_t* record) {
    const xml_node_t presence = xml_doc_child_by_name(doc, "presence");
    const char* entity = xml_node_attribute(presence, "entity");
    if (!filled(entity)) return -1;
    copy(record->entity, entity);
    copy(record->local_name, user_part(entity).c_str());
    const xml_node_t tuple = xml_node_child_by_name(presence, "tuple");
    const char* action = xml_node_attribute(tuple, "action");
    // The attribute may sit on the element after the first tuple. If it is absent there too,
    // sipua_blf_status_from_text logs the null and answers idle.
    if (action == nullptr) action = xml_node_attribute(xml_node_next_sibling(tuple), "action");
    record->state = sipua_blf_status_from_text(action);
    return 0;
}

}  // namespace

int sipua_blf_status_from_text(const char* text) {
    if (text == nullptr) {
        SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_ERROR, "Status string NULL!\n");
        return SIPUA_BLF_IDLE;
    }
    for (const status_word_t& row : kStatusWords)
        if (strcasecmp(text, row.word) == 0) return row.value;
    return SIPUA_BLF_IDLE;
}

// Inserts at most one character. True means *repaired is a new buffer that the caller releases
// with std::free; false leaves it null. The body must be a terminated text, not null.
bool sipua_blf_repair_body(const char* body, char** repaired) {
    *repaired = nullptr;
    const size_t length = std::strlen(body);
    if (length < static_cast<size_t>(kRepairMinLength)) return false;
    const std::string text(body, length);
    size_t insert_at = std::string::npos;
    char insert = '\0';
    const size_t quoted = text.find("\"1.0\"");
    const size_t dialog_info = text.find("dialog-info");
    // With version"1.0" in the header, the quote at 13 and an 'n' before it, '=' goes in at 13. A
    // well-formed version="1.0" anywhere in the text rules this branch out.
    if (text.find("version=\"1.0\"") == std::string::npos && quoted != std::string::npos &&
        quoted < static_cast<size_t>(kRepairWindow) && (quoted == 0 || text[quoted - 1] != '=')) {
        insert_at = quoted;
        insert = '=';
    } else if (dialog_info != std::string::npos && dialog_info >= 1 && dialog_info <= static_cast<size_t>(kRepairWindow) &&
               text[dialog_info - 1] != '<') {
        // Directly after a complete 21-character XML declaration the name stands at 21 behind '>',
        // so '<' goes in there. Position 0 is excluded because the test reads the character before
        // it.
        insert_at = dialog_info;
        insert = '<';
    }
    if (insert_at == std::string::npos) return false;
    const std::string fixed = text.substr(0, insert_at) + insert + text.substr(insert_at);
    *repaired = static_cast<char*>(std::malloc(fixed.size() + 1));
    if (*repaired == nullptr) return false;
    std::memcpy(*repaired, fixed.c_str(), fixed.size() + 1);
    return true;
}

int sipua_blf_parse_body(const char* subtype, const char* body, int length, sipua_blf_dialog_info_t* record) {
    if (record == nullptr || body == nullptr || length < 0) {
        SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_ERROR, "bxdip param err\n");
        return -1;
    }
    // Comes before the length and subtype checks, so those failures hand back an empty record, not
    // old data. The parsers rely on the zeros, for incoming_count among others.
    std::memset(record, 0, sizeof *record);
    record->mode = -1;
    if (length > SIPUA_BLF_BODY_MAX) {
        SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_ERROR, "BLF body of %d bytes dropped\n", length);
        return -1;
    }
    int (*parse)(xml_doc_t, sipua_blf_dialog_info_t*) = nullptr;
    if (same(subtype, "dialog-info+xml"))
        parse = parse_dialog_info;
    else if (same(subtype, "xpidf+xml"))
        parse = parse_xpidf;
    else if (same(subtype, "pidf+xml"))
        parse = parse_pidf;
    else
        return -1;
    // Bodies travel with their length only: searched and repaired as a terminated copy.
    const std::string text(body, static_cast<size_t>(length));
    char* repaired = nullptr;
    if (parse == parse_dialog_info) sipua_blf_repair_body(text.c_str(), &repaired);
    const char* chosen = repaired != nullptr ? repaired : text.c_str();
    // Measured up to the first NUL, so whatever follows a NUL inside the body is not parsed.
    xml_doc_t doc = xml_load_buffer(chosen, std::strlen(chosen));
    std::free(repaired);
    if (xml_doc_empty(doc)) return -1;
    const int result = parse(doc, record);
    xml_doc_close(doc);
    return result;
}

// An entry survives while its subscription is listed and not in state 3. Without a bound context
// none qualifies, and all entries of the thread are dropped.
void sipua_blf_slots_prune() {
    const ecore_context_t* context = ecore_context_bound();
    for (auto it = t_slots.begin(); it != t_slots.end();) {
        bool alive = false;
        for (ecore_subscribe_t* s = context != nullptr ? context->subscriptions : nullptr; s != nullptr && !alive;
             s = s->next)
            alive = s->id == it->first && s->state != 3;
        it = alive ? std::next(it) : t_slots.erase(it);
    }
}
