// Request sanity checks (RFC 4475 torture cases) of incoming INVITEs and OPTIONS.
#include "ua/call/sipua_rfc4475.h"

#include <cstring>
#include <string>
#include <vector>

#include "msg/from.h"
#include "msg/header.h"
#include "msg/media_type.h"
#include "msg/records.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/via.h"
#include "slog/slog.h"
#include "stack/api/ecore_call.h"
#include "stack/api/ecore_message.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"

namespace {

// Refuses incoming requests that it finds malformed or unsupported, answering them on the event's
// own transaction. For an INVITE the Require tags are judged first, then a table of small check
// functions runs in order, and the first to return a status ends the run with that answer. The
// OPTIONS path tests only for an overlarge CSeq number. The table runs only when the context's
// option is on; the Require and OPTIONS tests do not consult it. No state is kept between
// requests.
constexpr int kBadRequest = 400;
constexpr int kUnsupportedMediaType = 415;
constexpr int kUnsupportedUriScheme = 416;
constexpr int kBadExtension = 420;
constexpr int kVersionNotSupported = 505;
// The bound is exclusive: 255, the largest legal Max-Forwards, passes and 256 is refused.
constexpr int kMaxForwardsLimit = 256;

// A required tag missing from this list draws a 420 even with the option off, so a newly supported
// extension must be added here before peers can require it.
constexpr const char* kKnownTags[] = {"eventlist", "100rel", "timer", "precondition", "replaces"};

void fail_log(const char* name) { SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "check %s fail", name); }

bool known_tag(const std::string& tag) {
    for (const char* known : kKnownTags)
        if (core_util_strcasecmp(tag.c_str(), known) == 0) return true;
    return false;
}

// The option tags of every header of that name, split at commas and trimmed.
std::vector<std::string> tags_of(const core_message_t* message, const char* name) {
    std::vector<std::string> tags;
    core_header_t* header = nullptr;
    // The lookup returns the position it found, so resuming one past it reaches the next header of
    // that name; a negative result ends the walk.
    for (int at = core_message_get_header_by_name(message, name, 0, &header); at >= 0 && header != nullptr;
         at = core_message_get_header_by_name(message, name, at + 1, &header)) {
        const std::string value = header->value != nullptr ? header->value : "";
        size_t start = 0;
        // For "a, b" the passes cover positions 0 to 1 and 2 to 4, giving "a" and "b"; start then
        // becomes 5, past the size of 4, and the loop ends.
        while (start <= value.size()) {
            size_t end = value.find(',', start);
            if (end == std::string::npos) end = value.size();
            const size_t first = value.find_first_not_of(" \t", start);
            // The backward search starts just before the comma; the case for end == 0 keeps the
            // unsigned end - 1 from wrapping round.
            const size_t last = value.find_last_not_of(" \t", end == 0 ? 0 : end - 1);
            // An empty element adds no tag: in "a,,b" the second pass has start and end both at 2,
            // first lands on the comma there, and first < end fails.
            if (first != std::string::npos && first < end && last != std::string::npos && last >= first)
                tags.push_back(value.substr(first, last - first + 1));
            start = end + 1;
        }
    }
    return tags;
}

// Counts by the same walk as tags_of, without looking at the values.
int header_count(const core_message_t* message, const char* name) {
    int count = 0;
    core_header_t* header = nullptr;
    for (int at = core_message_get_header_by_name(message, name, 0, &header); at >= 0 && header != nullptr;
         at = core_message_get_header_by_name(message, name, at + 1, &header))
        ++count;
    return count;
}

// The message part as text, empty when it cannot be written.
template <typename Record, typename Writer>
std::string text_of(const Record* record, Writer writer) {
    if (record == nullptr) return "";
    char* text = nullptr;
    // A failed write yields an empty string, in which contains finds nothing, so the checks built
    // on this text pass instead of refusing.
    if (writer(record, &text) != 0 || text == nullptr) {
        core_util_free(text);
        return "";
    }
    // The text must be copied before the writer's buffer is released.
    std::string copy = text;
    core_util_free(text);
    return copy;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Each check: the answer it gives when the request fails it (0 when it passes) and its name.
struct check_t {
    int (*fails)(const core_message_t* request);
    const char* name;
};

// Walks the Accept entries by index until the getter stops returning 0. One entry of type "text"
// is enough to refuse, whatever its subtype.
int accept_is_text(const core_message_t* request) {
    core_accept_t* accept = nullptr;
    for (int at = 0; core_message_get_accept(request, at, &accept) == 0 && accept != nullptr; ++at)
        if (accept->type != nullptr && core_util_strcasecmp(accept->type, "text") == 0) return kBadRequest;
    return 0;
}

// Repeated headers are refused before any value is read. A missing header, or a value that does
// not start with a digit, passes.
int max_forwards_wrong(const core_message_t* request) {
    if (header_count(request, "Max-Forwards") > 1) return kBadRequest;
    const char* value = nullptr;
    core_header_t* header = nullptr;
    if (core_message_get_header_by_name(request, "Max-Forwards", 0, &header) >= 0 && header != nullptr)
        value = header->value;
    if (value == nullptr) return 0;
    const size_t digits = std::strspn(value, "0123456789");
    if (digits == 0) return 0;
    // The length is tested first, so atoi gets at most three digits and cannot overflow. "255"
    // passes, "256" is refused by value and "1000" by length.
    if (digits > 3 || std::atoi(std::string(value, digits).c_str()) >= kMaxForwardsLimit) return kBadRequest;
    return 0;
}

// A missing Content-Type is logged but passes. Only the subtype is compared, so the main type
// plays no part.
int content_type_unknown(const core_message_t* request) {
    const core_content_type_t* type = core_message_get_content_type(request);
    if (type == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "rfc4475 content null");
        return 0;
    }
    return type->subtype != nullptr && core_util_strcasecmp(type->subtype, "unknownformat") == 0
               ? kUnsupportedMediaType
               : 0;
}

// The angle bracket is part of the searched text, so a bare "http:" in a display name does not
// match.
int from_is_http(const core_message_t* request) {
    return contains(text_of(request->from, core_from_to_str), "<http:") ? kBadRequest : 0;
}

int to_is_isbn(const core_message_t* request) {
    return contains(text_of(request->to, core_to_to_str), "isbn") ? kBadRequest : 0;
}

int uri_is_soap_beep(const core_message_t* request) {
    return contains(text_of(request->req_uri, core_uri_to_str), "soap.beep:") ? kUnsupportedUriScheme : 0;
}

int uri_scheme_unknown(const core_message_t* request) {
    return contains(text_of(request->req_uri, core_uri_to_str), "nobodyKnowsThisScheme:") ? kUnsupportedUriScheme : 0;
}

// Judges the first Contact only, and an empty list is refused. A display name alone is enough to
// pass, as is a user or a host; a Contact with none of the three gets 400.
int contact_unusable(const core_message_t* request) {
    const core_list_node_t* first = request->contact_list.first;
    const auto* contact = first != nullptr ? static_cast<const core_contact_t*>(first->element) : nullptr;
    if (contact == nullptr || contact->url == nullptr) return kBadRequest;
    const bool named = contact->displayname != nullptr && contact->displayname[0] != '\0';
    const core_uri_t* uri = contact->url;
    const bool addressed = (uri->username != nullptr && uri->username[0] != '\0') ||
                           (uri->host != nullptr && uri->host[0] != '\0');
    return named || addressed ? 0 : kBadRequest;
}

// This entry ties the whole table to INVITEs: an OPTIONS run through it would get 400 here. A
// missing CSeq or method is refused too.
int cseq_not_invite(const core_message_t* request) {
    const char* method = request->cseq != nullptr ? request->cseq->method : nullptr;
    return method == nullptr || core_util_strcasecmp(method, "INVITE") != 0 ? kBadRequest : 0;
}

// Only the Via at position 0 is examined. Its version is compared as "2.0", without the protocol
// name that sip_version_wrong expects in "SIP/2.0". A missing Via is logged and passes.
int via_version_wrong(const core_message_t* request) {
    core_via_t* via = nullptr;
    if (core_message_get_via(request, 0, &via) != 0 || via == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "missing via in SIP message");
        return 0;
    }
    return via->version == nullptr || core_util_strcasecmp(via->version, "2.0") != 0 ? kVersionNotSupported : 0;
}

int sip_version_wrong(const core_message_t* request) {
    return request->version == nullptr || core_util_strcasecmp(request->version, "SIP/2.0") != 0
               ? kVersionNotSupported
               : 0;
}

// A missing CSeq passes here, but in the table's order cseq_not_invite has already refused it.
int cseq_overlarge(const core_message_t* request) {
    return request->cseq != nullptr && sipua_rfc4475_is_overlarge(request->cseq->number) == 1 ? kBadRequest : 0;
}

int expires_overlarge(const core_message_t* request) {
    core_header_t* header = nullptr;
    if (core_message_get_header_by_name(request, "Expires", 0, &header) < 0 || header == nullptr) return 0;
    return sipua_rfc4475_is_overlarge(header->value) == 1 ? kBadRequest : 0;
}

// Unlike contact_unusable, this goes through the whole Contact list, since each entry may carry
// its own expires parameter; one overlarge value refuses the request.
int contact_expires_overlarge(const core_message_t* request) {
    for (const core_list_node_t* node = request->contact_list.first; node != nullptr; node = node->next) {
        const auto* contact = static_cast<const core_contact_t*>(node->element);
        core_uri_param_t* expires = nullptr;
        if (contact != nullptr && core_uri_param_get_by_name(&contact->params, "expires", &expires) == 0 &&
            expires != nullptr && sipua_rfc4475_is_overlarge(expires->value) == 1)
            return kBadRequest;
    }
    return 0;
}

// The order decides the answer, because the first failure wins: a request with both an http From
// and a wrong SIP version gets 400, not 505. The names serve only for the log.
constexpr check_t kChecks[] = {
    {accept_is_text, "rfc4475_3_3_15_001"},
    {max_forwards_wrong, "rfc4475_3_3_8_004"},
    {content_type_unknown, "rfc4475_3_3_6_001 and rfc4475_3_3_6_002"},
    {from_is_http, "rfc4475_3_3_4_002"},
    {to_is_isbn, "rfc4475_3_3_4_001"},
    {uri_is_soap_beep, "rfc4475_3_3_3_001"},
    {uri_scheme_unknown, "rfc4475_3_3_2_001"},
    {contact_unusable, "rfc4475_3_1_2_13_001"},
    {cseq_not_invite, "rfc4475_3_1_2_17_001"},
    {via_version_wrong, "rfc4475_3_1_2_16_002"},
    {sip_version_wrong, "rfc4475_3_1_2_16_001"},
    {cseq_overlarge, "rfc4475_3_1_2_4_001"},
    {expires_overlarge, "rfc4475_3_1_2_4_003"},
    {contact_expires_overlarge, "rfc4475_3_1_2_4_004"},
};

// Without a context the table is skipped, as if the option were off.
bool checks_enabled() {
    const ecore_context_t* context = ecore_context_get();
    return context != nullptr && context->options.rfc4475 != 0;
}

}  // namespace

// Digit strings of equal length sort as text just as they do as numbers, so no conversion can
// overflow: "4294967295", the largest unsigned 32-bit value, passes and "4294967296" does not.
// Leading zeros count towards the length. Null is not overlarge.
int sipua_rfc4475_is_overlarge(const char* number) {
    if (number == nullptr) return 0;
    const size_t length = std::strlen(number);
    return length > 10 || (length == 10 && std::strcmp(number, "4294967295") > 0) ? 1 : 0;
}

// The event is read without a test, so callers must pass a valid one.
int sipua_rfc4475_answer(ecore_event_t* event, int status) {
    core_message_t* answer = nullptr;
    if (ecore_call_build_answer(event->transaction_id, status, &answer) != 0 || answer == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "Fail to build answer (%d)", status);
        return -1;
    }
    return ecore_call_send_answer(event->transaction_id, status, answer);
}

int sipua_rfc4475_check_require(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr) return -1;
    // The unknown tags are gathered before anything is built, so that a single 420 can name them
    // all.
    std::vector<std::string> unknown;
    for (const std::string& tag : tags_of(event->request, "Require"))
        if (!known_tag(tag)) unknown.push_back(tag);
    if (unknown.empty()) return 0;
    core_message_t* answer = nullptr;
    if (ecore_call_build_answer(event->transaction_id, kBadExtension, &answer) != 0 || answer == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "Fail to build answer (%d)", kBadExtension);
        return 0;
    }
    for (const std::string& tag : unknown) core_message_set_header(answer, "Unsupported", tag.c_str());
    ecore_call_send_answer(event->transaction_id, kBadExtension, answer);
    fail_log("rfc4475_3_3_5_001");
    return -1;
}

int sipua_rfc4475_check_request(ecore_event_t* event) {
    // This has to come first: it also turns away a null event or request, which the loop below
    // reads untested. Once it has answered with 420, no second answer may go out.
    if (sipua_rfc4475_check_require(event) != 0) return -1;
    if (!checks_enabled()) return 0;
    for (const check_t& check : kChecks) {
        const int status = check.fails(event->request);
        if (status == 0) continue;
        sipua_rfc4475_answer(event, status);
        fail_log(check.name);
        return -1;
    }
    return 0;
}

// A missing event or request gives 0 here, where the Require check gives -1, so 0 does not prove
// that there is a request. An OPTIONS with CSeq number "4294967296" is answered 400; other methods
// pass untouched.
int sipua_rfc4475_check_options(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr) return 0;
    const core_cseq_t* cseq = event->request->cseq;
    if (cseq == nullptr || cseq->method == nullptr || core_util_strcasecmp(cseq->method, "OPTIONS") != 0 ||
        sipua_rfc4475_is_overlarge(cseq->number) != 1)
        return 0;
    ecore_options_send_answer(event->transaction_id, kBadRequest, nullptr);
    fail_log("rfc4475_3_1_2_17_002");
    return -1;
}
