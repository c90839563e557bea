// Identity and call-information headers of a call: parties, the caller record and the reports
// that follow them to the phone application.
#include "ua/call/sipua_callinfo.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "msg/body.h"
#include "msg/from.h"
#include "msg/header.h"
#include "msg/list.h"
#include "msg/media_type.h"
#include "msg/parser.h"
#include "msg/util.h"
#include "orv_profile.h"
#include "slog/slog.h"
#include "ua/call/sipua_call_api.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/core/sipua_util.h"

namespace {

// Written into parties that must not be shown and also compared as a prefix of the From user name.
// That comparison uses the literal length 9, so the two have to change together.
constexpr const char* kAnonymous = "anonymous";
constexpr const char* kUserIni = "/config/user/user.ini";
constexpr int kUcapServerType = 6;
constexpr int kParkServerType = 5;
// Size, with the terminating NUL, of the buffers for one header parameter and for one configured
// alert text.
constexpr std::size_t kParamSize = 100;

// Takes the array by reference, so the limit follows the field's declared size and a plain pointer
// does not compile. A null text is passed on as an empty string.
template <std::size_t N>
void put(char (&field)[N], const char* text) {
    core_util_strncpy(field, text != nullptr ? text : "", N - 1);
}

// A null text contains nothing, so header values that may be absent can be passed straight in.
// This test is case-sensitive, unlike has_nocase.
bool has(const char* text, const char* part) { return text != nullptr && std::strstr(text, part) != nullptr; }
bool has_nocase(const char* text, const char* part) {
    return text != nullptr && sipua_util_strcasestr(text, part) != nullptr;
}

// Values of every header of that name, in order.
std::vector<const char*> header_values(const core_message_t* message, const char* name) {
    // The pointers refer to text inside the message's headers, not to copies, so the result must
    // not outlive the message. Headers without a value are left out, which means an index here
    // need not equal the header's index.
    std::vector<const char*> values;
    core_header_t* header = nullptr;
    for (int at = core_message_get_header_by_name(message, name, 0, &header); at >= 0 && header != nullptr;
         at = core_message_get_header_by_name(message, name, at + 1, &header))
        if (header->value != nullptr) values.push_back(header->value);
    return values;
}

// The text without one pair of enclosing characters.
std::string unwrapped(const char* text, char open, char close) {
    std::string value = text != nullptr ? text : "";
    // The size test keeps a lone quote from counting as both its own opening and closing
    // character. "<a>" becomes "a", while "<a" stays as it is; blanks are not trimmed, so " <a>"
    // is also unchanged.
    if (value.size() >= 2 && value.front() == open && value.back() == close) value = value.substr(1, value.size() - 2);
    return value;
}

// An absent parameter, an empty one and a null text all give an empty string, so callers cannot
// tell them apart. Where that difference matters, find_param is used on the parsed list.
std::string param_value(const char* text, const char* name) {
    char value[kParamSize] = {};
    if (text == nullptr || sipua_util_get_param_value(text, name, value, sizeof value) != 0) return "";
    return value;
}

// Names compare without regard to case and the first match wins. A parameter written without
// "=value" is still returned, so callers check value for null before they read it.
const core_uri_param_t* find_param(const core_list_t& params, const char* name) {
    for (const core_list_node_t* node = params.first; node != nullptr; node = node->next) {
        const auto* param = static_cast<const core_uri_param_t*>(node->element);
        if (param->name != nullptr && strcasecmp(param->name, name) == 0) return param;
    }
    return nullptr;
}

// Text of a Call-Info or Alert-Info record as it stood (element and parameters).
std::string info_text(const core_call_info_t* record) {
    // The conversion allocates the text, so it is copied into the string and released before the
    // return.
    char* text = nullptr;
    if (record == nullptr || core_call_info_to_str(record, &text) != 0 || text == nullptr) return "";
    std::string value = text;
    core_util_free(text);
    return value;
}

void set_anonymous(sipua_user_info_t* party) {
    put(party->display_name, kAnonymous);
    put(party->user, kAnonymous);
}

// Clears the party first, so a missing record or URI leaves empty fields rather than those of an
// earlier source. Everything is copied into the party's own arrays, which lets the caller free the
// record afterwards.
void party_of_record(const core_from_t* from, sipua_user_info_t* party) {
    std::memset(party, 0, sizeof *party);
    if (from == nullptr) return;
    const std::string display = unwrapped(from->displayname, '"', '"');
    put(party->display_name, display.c_str());
    const core_uri_t* uri = from->url;
    if (uri == nullptr) return;
    if (uri->scheme != nullptr && strcasecmp(uri->scheme, "tel") == 0) {
        // A tel URI keeps its number in the opaque part, together with any parameters:
        // "+4912345;phone-context=x" gives the user "+4912345". Without a semicolon the whole part
        // is taken.
        const std::string number = std::string(uri->opaque != nullptr ? uri->opaque : "");
        put(party->user, number.substr(0, number.find(';')).c_str());
        // A tel number has no host; the field gets a single blank, so a test for an empty host
        // does not match such a party.
        put(party->host, " ");
        return;
    }
    put(party->user, uri->username);
    put(party->host, uri->host);
    // A URI without a user part, such as "sip:pbx", shows its host as the user, so the user is
    // empty only when the host is empty too.
    if (party->user[0] == '\0' && party->host[0] != '\0') put(party->user, party->host);
}

// With a null text the party stays untouched; with a text that does not parse it ends up cleared,
// because sipua_callinfo_get_party clears it first.
bool party_found(const char* text, sipua_user_info_t* party) {
    return text != nullptr && sipua_callinfo_get_party(text, party) == 0;
}

// The P-Asserted-Identity with a tel: URI when there is one, else the first.
bool asserted_identity(const core_message_t* message, sipua_user_info_t* party) {
    // The choice is made before parsing: if the tel: value cannot be parsed, the result is false
    // and the first header is not tried instead.
    const std::vector<const char*> values = header_values(message, "P-Asserted-Identity");
    if (values.empty()) return false;
    for (const char* value : values)
        if (has(value, "tel:")) return party_found(value, party);
    return party_found(values.front(), party);
}

// Remote-Party-ID with its privacy parameter applied.
bool remote_party_id(const core_message_t* message, sipua_user_info_t* party) {
    const char* value = sipua_util_get_header_value(message, "Remote-Party-ID");
    if (!party_found(value, party)) return false;
    // Only one of the three privacy values takes effect, the strictest being tested first. With
    // "privacy=uri" the display name survives, and with "privacy=name" the user and host do.
    if (has_nocase(value, "privacy=full")) {
        set_anonymous(party);
    } else if (has_nocase(value, "privacy=uri")) {
        party->user[0] = '\0';
        party->host[0] = '\0';
    } else if (has_nocase(value, "privacy=name")) {
        party->display_name[0] = '\0';
    }
    return true;
}

// True means only that a From header exists; its fields may still be empty.
// sipua_callinfo_get_caller_id checks for that after the source loop.
bool from_party(const core_message_t* message, sipua_user_info_t* party) {
    if (message->from == nullptr) return false;
    party_of_record(message->from, party);
    return true;
}

using source_fn = bool (*)(const core_message_t*, sipua_user_info_t*);

// The sources that CIDSource 0..5 try, in order.
const std::vector<source_fn>& cid_sources(int setting) {
    // The setting is the row index, so the order of rows is part of the configuration's meaning.
    // Row 1 has no From to fall back on: without a usable P-Asserted-Identity the caller becomes
    // anonymous. A setting outside 0..5 yields the empty list, with the same outcome.
    static const std::vector<std::vector<source_fn>> kTable = {
        {from_party},
        {asserted_identity},
        {asserted_identity, from_party},
        {remote_party_id, asserted_identity, from_party},
        {asserted_identity, remote_party_id, from_party},
        {remote_party_id, from_party},
    };
    static const std::vector<source_fn> kNone;
    return setting >= 0 && setting < static_cast<int>(kTable.size()) ? kTable[static_cast<std::size_t>(setting)]
                                                                       : kNone;
}

// The whole value is compared, so everything except exactly "none" in any case, for example "id",
// counts as a request for privacy.
bool privacy_requested(const core_message_t* message) {
    const char* privacy = sipua_util_get_header_value(message, "Privacy");
    return privacy != nullptr && strcasecmp(privacy, "none") != 0;
}

void post_party(int call_id, const sipua_user_info_t& party) {
    sipua_phone_post_msg_ex(PHONE_MSG_CALLEE_ID, call_id, 0, sizeof party, &party);
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "remote party id updated to %s\n", party.user);
}

// The size includes the terminating NUL, so the receiver gets a complete C string.
void post_text(int call_id, int kind, const std::string& text) {
    sipua_phone_post_msg_ex(PHONE_MSG_CALL_INFORMATION_UPDATE, call_id, kind, static_cast<int>(text.size() + 1),
                            text.c_str());
}

// ---- Caller record ------------------------------------------------------------------------------

struct record_builder_t {
    // The builder owns none of what it points to and lives only for one
    // sipua_callinfo_get_user_info call. Its methods are const yet write through record, and they
    // rely on that function having zeroed the record before.
    const core_message_t* invite;
    sipua_ext_user_info_t* record;
    const LineContext* line;
    bool trusted;  // auto answer may be taken from the headers

    // Auto answer from a caller-chosen header, kept only from a server of the account.
    void set_auto_answer(const char* value, const char* origin) const {
        // An untrusted source leaves the field as it was. The callers carry on regardless, so an
        // ignored auto answer in Alert-Info still ends the Alert-Info processing.
        if (!trusted) {
            SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "auto answer of %s ignored: source is no server\n",
                      origin);
            return;
        }
        core_util_strncpy(record->auto_answer, value != nullptr ? value : "", SIPUA_CALLINFO_AUTO_ANSWER_SIZE - 1);
    }

    // The Alert-Info rules; true when they ended the processing (DS-CALL is not read then).
    bool alert_info() const {
        core_alert_info_t* alert = nullptr;
        // Only the first Alert-Info is looked at. Without one the result is false, which lets
        // DS-CALL choose the ring tone.
        if (core_message_get_alert_info(invite, 0, &alert) < 0 || alert == nullptr) return false;
        const std::string text = info_text(alert);
        const bool http = has(text.c_str(), "http:");
        const bool local = has(text.c_str(), "127.0.0.1");
        const bool local_tone = http == local;
        if (const char* bellcore = std::strstr(text.c_str(), "Bellcore-dr")) {
            if (local_tone) {
                // The prefix has 11 characters and one more is kept for the number:
                // "Bellcore-dr3;x" gives "Bellcore-dr3". The ringtone- branch works alike, with 9
                // characters plus one, as in "ringtone-2".
                put(record->ring_tone, std::string(bellcore).substr(0, 12).c_str());
                return true;
            }
        } else if (const char* tone = std::strstr(text.c_str(), "ringtone-")) {
            if (local_tone) {
                put(record->ring_tone, std::string(tone).substr(0, 10).c_str());
                return true;
            }
        }
        // With no parsed parameters, the auto-answer hints are searched for in the record's full
        // text instead. The plain alert-autoanswer form stands for a delay of "0", while
        // answer-after supplies its own value.
        if (core_list_size(&alert->params) == 0) {
            if (has_nocase(text.c_str(), "info") && has_nocase(text.c_str(), "alert-autoanswer")) {
                set_auto_answer("0", "Alert-Info");
                return true;
            }
            const std::string after = param_value(text.c_str(), "answer-after");
            if (!after.empty()) {
                set_auto_answer(after.c_str(), "Alert-Info");
                return true;
            }
        }
        const core_uri_param_t* info = find_param(alert->params, "info");
        if (info != nullptr && info->value != nullptr && strcasecmp(info->value, "alert-autoanswer") == 0) {
            set_auto_answer("0", "Alert-Info");
            return true;
        }
        // This mark also fixes the layout of record->urls: once it is set, the first string there
        // is the ring-tone URL, even if empty, and a picture URL comes after its NUL. picture()
        // and the log lines of sipua_callinfo_get_user_info test it.
        put(record->ring_tone_source, "Alert-Info");
        const char* element = alert->element;
        // The URL is kept only if the line has not disabled it and it does not contain the host
        // the parser reports for call info. Otherwise the first string in urls stays empty.
        if (line->disable_alert_info_url == 0 && element != nullptr && element[0] != '\0' &&
            !has(element, core_parser_get_call_info_host())) {
            // Its NUL stays before the field's last byte, so that a picture URL may follow.
            const std::string url = unwrapped(element, '<', '>');
            core_util_strncpy(record->urls, url.c_str(), sizeof record->urls - 2);
        }
        // The first of the two parameters that has a value wins, in header order; ones without a
        // value are passed over.
        for (const core_list_node_t* node = alert->params.first; node != nullptr; node = node->next) {
            const auto* param = static_cast<const core_uri_param_t*>(node->element);
            if (param->name == nullptr || param->value == nullptr) continue;
            if (strcasecmp(param->name, "info") == 0 || strcasecmp(param->name, "avaya-cm-alert-type") == 0) {
                put(record->ring_tone_info, param->value);
                break;
            }
        }
        return false;
    }

    // Runs only when alert_info() returned false, so no tone taken from Alert-Info is overwritten.
    // The first value with "emergency" somewhere after "type" wins, and its entire text becomes
    // the ring tone, cut to the field's size.
    void ds_call() const {
        for (const char* value : header_values(invite, "DS-CALL")) {
            const char* type = std::strstr(value, "type");
            if (type == nullptr) continue;
            type += 4;
            while (*type == ' ' || *type == '\t') ++type;
            if (!has(type, "emergency")) continue;
            SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "DS_CALL=%s\n", value);
            put(record->ring_tone, value);
            return;
        }
    }

    // Caller-Image, replaced by the last Call-Info with purpose=icon; placed after the ring-tone
    // URL of an Alert-Info and left out when no room remains.
    void picture() const {
        // Must run after alert_info(), since the place of the picture depends on the ring-tone URL
        // already stored.
        std::string url = unwrapped(sipua_util_get_header_value(invite, "Caller-Image"), '<', '>');
        core_call_info_t* info = nullptr;
        for (int at = 0; core_message_get_call_info(invite, at, &info) >= 0 && info != nullptr; ++at) {
            const core_uri_param_t* purpose = find_param(info->params, "purpose");
            if (purpose != nullptr && purpose->value != nullptr && strcasecmp(purpose->value, "icon") == 0)
                url = unwrapped(info->element, '<', '>');
        }
        if (url.empty()) return;
        const bool after_ring_url = std::strcmp(record->ring_tone_source, "Alert-Info") == 0;
        // A ring-tone URL of 10 characters fills bytes 0 to 9 with its NUL at 10, so the picture
        // starts at 11. If Alert-Info stored no URL the picture starts at 1, and without the
        // Alert-Info mark at 0.
        const std::size_t start = after_ring_url ? std::strlen(record->urls) + 1 : 0;
        // At least one character and its NUL must fit. A ring-tone URL of the greatest stored
        // length puts start on the last byte, so the picture is dropped and the picture flag stays
        // 0.
        if (start + 1 >= sizeof record->urls) return;
        core_util_strncpy(record->urls + start, url.c_str(), sizeof record->urls - start - 1);
        record->picture = 1;
    }

    // A ucap server rings its auto-answer calls only for the configured alert texts.
    bool ucap_alert_matches() const {
        core_alert_info_t* alert = nullptr;
        if (core_message_get_alert_info(invite, 0, &alert) < 0 || alert == nullptr || alert->element == nullptr)
            return false;
        const std::string value = unwrapped(alert->element, '<', '>');
        // The configured text may be written with or without the angle brackets, as both forms of
        // the element are compared. An empty text never matches, so an unset section does not
        // accept every call.
        const auto same = [&value, alert](const char* text) {
            return text[0] != '\0' && (strcasecmp(value.c_str(), text) == 0 || strcasecmp(alert->element, text) == 0);
        };
        for (const char* section : {"AlertInfo0", "AlertInfo1"}) {
            char text[kParamSize] = {};
            // Read from the file for each call, with an empty default, so a changed text applies
            // to the next INVITE.
            orvGetProfileString(kUserIni, section, "Text", text, sizeof text, "");
            if (same(text)) return true;
        }
        // This text is accepted without being configured.
        return same("sipXpage");
    }

    void call_info_auto_answer() const {
        // Leaving here skips P-Auto-answer as well as Call-Info. An auto answer that alert_info()
        // has already stored is kept.
        if (line->server_type == kUcapServerType && !ucap_alert_matches()) {
            SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "alertinfo no match for ucap server\n");
            return;
        }
        // device and force are taken from the first Call-Info even when answer-after stands in a
        // later one.
        core_call_info_t* first = nullptr;
        core_message_get_call_info(invite, 0, &first);
        core_call_info_t* info = nullptr;
        // No early exit: with several answer-after values the last one stays. It also replaces a
        // value from Alert-Info, and P-Auto-answer below replaces them all.
        for (int at = 0; core_message_get_call_info(invite, at, &info) >= 0 && info != nullptr; ++at) {
            const core_uri_param_t* after = find_param(info->params, "answer-after");
            if (after == nullptr || after->value == nullptr) continue;
            set_auto_answer(answer_after_form(after->value, first).c_str(), "Call-Info");
        }
        if (const char* forced = sipua_util_get_header_value(invite, "P-Auto-answer"))
            set_auto_answer(forced, "P-Auto-answer");
    }

    // For the value "0": device=x with force=TRUE gives "0;device=x;force=true"; force=abc gives
    // "0;force=abc" and drops any device; a bare force gives "0;force". A device without force is
    // left out, so the result is just "0".
    static std::string answer_after_form(const char* value, const core_call_info_t* first) {
        const core_uri_param_t* device = first != nullptr ? find_param(first->params, "device") : nullptr;
        const core_uri_param_t* force = first != nullptr ? find_param(first->params, "force") : nullptr;
        std::string form = value;
        if (device != nullptr && device->value != nullptr && force != nullptr && force->value != nullptr &&
            (strcasecmp(force->value, "true") == 0 || strcasecmp(force->value, "false") == 0))
            return form + ";device=" + device->value + ";force=" + (strcasecmp(force->value, "true") == 0 ? "true" : "false");
        if (force != nullptr && force->value != nullptr) return form + ";force=" + force->value;
        if (force != nullptr) return form + ";force";
        return form;
    }

    void answer_mode() const {
        const char* mic = nullptr;
        const char* speaker = nullptr;
        // The first Event value naming each part is kept, and one value may serve for both. The
        // mode is written only when both were found; otherwise the field is left alone.
        for (const char* value : header_values(invite, "Event")) {
            if (mic == nullptr && (has(value, "mic") || has(value, "Mic"))) mic = value;
            if (speaker == nullptr && (has(value, "speaker") || has(value, "Speaker"))) speaker = value;
        }
        if (mic == nullptr || speaker == nullptr) return;
        std::snprintf(sipua_callinfo_answer_mode(record), SIPUA_CALLINFO_ANSWER_MODE_SIZE, "Event:%s,%s", mic, speaker);
    }
};

}  // namespace

// The party is cleared before anything can fail, so on -1 it is all zero and holds nothing from an
// earlier call. A null party is refused without parsing.
int sipua_callinfo_get_party(const char* name_addr, sipua_user_info_t* party) {
    if (party == nullptr) return -1;
    std::memset(party, 0, sizeof *party);
    if (name_addr == nullptr) return -1;
    core_from_t* from = nullptr;
    if (core_from_init(&from) != 0) return -1;
    const int rc = core_from_parse(from, name_addr);
    if (rc == 0) party_of_record(from, party);
    core_from_free(from);
    return rc == 0 ? 0 : -1;
}

// Fills the party even when it returns -1, then as anonymous, so a caller that ignores the result
// still has something to show. The checks run from strongest to weakest: an anonymous From,
// P-Preferred-Identity, Privacy, then the CIDSource list.
int sipua_callinfo_get_caller_id(const core_message_t* message, sipua_user_info_t* party) {
    if (party == nullptr) return -1;
    std::memset(party, 0, sizeof *party);
    const LineContext* line = sipua_util_line_context();
    if (message == nullptr || line == nullptr) {
        set_anonymous(party);
        return -1;
    }
    const core_uri_t* from_uri = message->from != nullptr ? message->from->url : nullptr;
    // Only the first 9 characters count, in any case, so "Anonymous1" matches too. The From is
    // then used as it stands and no identity header can reveal the caller.
    if (from_uri != nullptr && from_uri->username != nullptr && strncasecmp(from_uri->username, kAnonymous, 9) == 0) {
        from_party(message, party);
        return 0;
    }
    // This comes before the Privacy check, so with both settings on, a readable
    // P-Preferred-Identity is shown even if privacy is requested.
    if (line->cid_source_ppi != 0 && party_found(sipua_util_get_header_value(message, "P-Preferred-Identity"), party))
        return 0;
    if (line->cid_source_privacy != 0 && privacy_requested(message)) {
        set_anonymous(party);
        return 0;
    }
    bool found = false;
    for (source_fn source : cid_sources(line->cid_source))
        if ((found = source(message, party))) break;
    // A source can succeed and still leave nothing to show: Remote-Party-ID with "privacy=uri" and
    // no display name empties both fields. The loop has stopped by then, so the result is
    // anonymous and -1 rather than the next source.
    if (!found || (party->display_name[0] == '\0' && party->user[0] == '\0')) {
        set_anonymous(party);
        return -1;
    }
    return 0;
}

int sipua_callinfo_get_callee_id(const core_message_t* message, sipua_user_info_t* party) {
    if (party == nullptr) return -1;
    std::memset(party, 0, sizeof *party);
    const LineContext* line = sipua_util_line_context();
    if (message == nullptr || line == nullptr) return -1;
    const int status = message->status_code;
    // For this server type a 2xx answer names the parked call in its Contact, recognised by a
    // display name starting with "Parked", quoted or not. Other answers go on to the rules below.
    if (status >= 200 && status < 300 && line->server_type == kParkServerType) {
        core_contact_t* contact = nullptr;
        if (core_message_get_contact(message, 0, &contact) >= 0 && contact != nullptr &&
            contact->displayname != nullptr &&
            std::strncmp(unwrapped(contact->displayname, '"', '"').c_str(), "Parked", 6) == 0) {
            party_of_record(contact, party);
            return 0;
        }
    }
    // Applies to every provisional answer, 100 included, and takes precedence over cp_source.
    if (status >= 100 && status < 200 && line->callee_id_by_info != 0 && message->to != nullptr) {
        party_of_record(message->to, party);
        return 0;
    }
    // Source 0 prefers P-Asserted-Identity to Remote-Party-ID. Source 2 accepts only an UPDATE
    // request, which has status 0, and uses its From; answers therefore give -1 there. Other
    // settings report nothing.
    switch (line->cp_source) {
        case 0:
            if (line->cid_source_privacy != 0 && privacy_requested(message)) {
                // Returns 0, so sipua_callinfo_update_remote_party does post the anonymous party
                // and replaces what was shown before.
                set_anonymous(party);
                return 0;
            }
            return asserted_identity(message, party) || remote_party_id(message, party) ? 0 : -1;
        case 2:
            return status == 0 && message->method != nullptr && strcasecmp(message->method, "UPDATE") == 0 &&
                           from_party(message, party)
                       ? 0
                       : -1;
        default: return -1;
    }
}

// Builds the record in a fixed order: the zeroed record first, alert_info() before picture(),
// which continues in the same urls buffer, and Call-Info after Alert-Info so that its auto answer
// prevails. Only the value 1 of auto_answer_trusted counts as trusted. Without an invite or a line
// context the record stays zeroed.
void sipua_callinfo_get_user_info(const core_message_t* invite, sipua_ext_user_info_t* record,
                                  int auto_answer_trusted) {
    if (record == nullptr) return;
    std::memset(record, 0, sizeof *record);
    const LineContext* line = sipua_util_line_context();
    if (invite == nullptr || line == nullptr) return;
    sipua_callinfo_get_caller_id(invite, &record->caller);
    const record_builder_t builder{invite, record, line, auto_answer_trusted == 1};
    if (!builder.alert_info()) builder.ds_call();
    if (line->picture_info != 0) builder.picture();
    builder.call_info_auto_answer();
    builder.answer_mode();
    sipua_util_get_diversion(invite, record);

    const bool alert_urls = std::strcmp(record->ring_tone_source, "Alert-Info") == 0;
    const char* ring_url = alert_urls ? record->urls : "";
    // Reads urls by the layout that picture() writes. The pointer stays inside the field because
    // the ring-tone URL is stored with one byte to spare after its NUL.
    const char* picture = alert_urls ? record->urls + std::strlen(record->urls) + 1 : record->urls;
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_INFO, "user info  auto-answer=%s video=%d referred_by=%d\n",
              record->auto_answer, sipua_callinfo_video(record), record->diversion_inhibited);
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_INFO, "user info  answer-mode=%s\n", sipua_callinfo_answer_mode(record));
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_INFO,
              "user info  ringtone=%s ringtone_ext_flag=%s ringtone_info=%s ringtone_url=%s\n", record->ring_tone,
              record->ring_tone_source, record->ring_tone_info, ring_url);
    if (line->picture_info != 0)
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_INFO, "user info picture_url=%s\n", record->picture != 0 ? picture : "");
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_INFO, "diversion display_name=%s user_name=%s server_name=%s\n",
              record->diverter.display_name, record->diverter.user, record->diverter.host);
}

// The reason and the picture are reported even if the message yields no callee identity; each has
// its own conditions.
void sipua_callinfo_update_remote_party(const core_message_t* message, int call_id) {
    sipua_user_info_t party;
    if (sipua_callinfo_get_callee_id(message, &party) == 0) post_party(call_id, party);
    sipua_callinfo_report_reason(call_id, message);
    sipua_callinfo_report_picture(call_id, message);
}

void sipua_callinfo_update_caller(const core_message_t* message, int call_id) {
    const LineContext* line = sipua_util_line_context();
    const sipua_call_ext_t* ext = sipua_call_get_ext(call_id);
    if (message == nullptr || line == nullptr || ext == nullptr) return;
    // On an outgoing call the far end is the callee, so the message may replace the shown party
    // only where the line allows it. Leaving here also skips the picture.
    if (ext->outgoing != 0 && line->allow_caller_refresh_remote_id == 0) return;
    sipua_user_info_t party;
    // The -1 case is not posted, so a message without a usable identity does not overwrite the
    // known caller with "anonymous".
    if (sipua_callinfo_get_caller_id(message, &party) == 0) {
        const PhoneContext* phone = sipua_phone_context_get();
        const int variant = phone != nullptr ? phone->firmware_variant : 0;
        const bool invite = message->status_code == 0 && message->method != nullptr &&
                            strcasecmp(message->method, "INVITE") == 0;
        const bool ack = message->status_code == 0 && message->method != nullptr &&
                         strcasecmp(message->method, "ACK") == 0;
        // Other requests and all answers leave the shown party unchanged. An ACK counts only for
        // these two firmware variants.
        if (invite || (ack && (variant == 38 || variant == 23))) post_party(call_id, party);
    }
    sipua_callinfo_report_picture(call_id, message);
}

void sipua_callinfo_report_call_info(const core_message_t* invite, int call_id) {
    if (invite == nullptr) return;
    if (invite->req_uri != nullptr) {
        // The skill name is a parameter of the request URI, not a header.
        const core_uri_param_t* skill = find_param(invite->req_uri->params, "skillname");
        if (skill != nullptr && skill->value != nullptr) post_text(call_id, SIPUA_CALLINFO_SKILL_NAME, skill->value);
    }
    core_body_t* second = nullptr;
    // Index 1 is the second body part, so a call-center document sent as the only body is not
    // reported. It is posted with its own length, without the extra NUL that post_text counts.
    if (core_message_get_body(invite, 1, &second) >= 0 && second != nullptr && second->content_type != nullptr &&
        second->body != nullptr && second->content_type->type != nullptr && second->content_type->subtype != nullptr &&
        strcasecmp(second->content_type->type, "application") == 0 &&
        strcasecmp(second->content_type->subtype, "x-broadworks-call-center+xml") == 0)
        sipua_phone_post_msg_ex(PHONE_MSG_CALL_INFORMATION_UPDATE, call_id, SIPUA_CALLINFO_CALL_CENTER, second->length,
                                second->body);
    if (const char* display = sipua_util_get_header_value(invite, "PHONE_DISPLAY_TEXT"))
        post_text(call_id, SIPUA_CALLINFO_DISPLAY, display);
}

void sipua_callinfo_report_reason(int call_id, const core_message_t* message) {
    const char* reason = sipua_util_get_header_value(message, "Reason");
    // The cause is compared as text, so only exactly "17" passes. A Reason without a text
    // parameter is not reported either.
    if (reason == nullptr || param_value(reason, "cause") != "17") return;
    const std::string text = param_value(reason, "text");
    if (!text.empty()) post_text(call_id, SIPUA_CALLINFO_REASON, text);
}

// Looks at Caller-Image only; the Call-Info icons that picture() prefers for the caller record are
// not considered here. An absent or empty header posts nothing, so a picture already reported is
// not withdrawn.
void sipua_callinfo_report_picture(int call_id, const core_message_t* message) {
    const LineContext* line = sipua_util_line_context();
    if (line == nullptr || line->picture_info == 0) return;
    const std::string url = unwrapped(sipua_util_get_header_value(message, "Caller-Image"), '<', '>');
    if (url.empty()) return;
    post_text(call_id, SIPUA_CALLINFO_DISPLAY, url);
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_INFO, "picture url=%s\n", url.c_str());
}
