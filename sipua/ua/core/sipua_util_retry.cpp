// Resending a challenged request with credentials, at most a few times per request.
#include <cstring>
#include <string>

#include "msg/list.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/records.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/api/ecore_call.h"
#include "stack/api/ecore_message.h"
#include "stack/api/ecore_retry.h"
#include "stack/auth/ecore_auth.h"
#include "ua/core/sipua_util.h"

namespace {

// Answers a 401 or 407 by cloning the request, renewing the copy's top Via, CSeq and credentials,
// and sending it. Two checks come first: a challenge whose realm the request already answered is
// refused, and a small ring of counters limits the resends of one request. The counters are
// thread_local and need no lock, but the limit holds only while a request and its resends are
// handled on the same thread. The caller's request and answer are only read.
constexpr int kUnauthorized = 401;
constexpr int kProxyAuthRequired = 407;
constexpr int kSlots = 16;

// Resends per request (Call-ID and CSeq method) on this account's worker; the oldest entry
// gives way to a new request.
struct resend_slot_t {
    std::string key;
    int count = 0;
};
thread_local resend_slot_t t_slots[kSlots];
thread_local int t_next_slot = 0;

// Gives for example "abc@host INVITE". The CSeq number is left out because it grows with each
// resend, which would otherwise start a fresh count every time.
std::string key_of(const core_message_t* request) {
    std::string key;
    if (request->call_id != nullptr && request->call_id->number != nullptr) key = request->call_id->number;
    if (request->call_id != nullptr && request->call_id->host != nullptr) key += std::string("@") + request->call_id->host;
    key += ' ';
    if (request->cseq != nullptr && request->cseq->method != nullptr) key += request->cseq->method;
    return key;
}

resend_slot_t& slot_of(const std::string& key) {
    // A slot with count 0 never matches, so a request whose resend failed before it was counted
    // takes a new slot next time.
    for (resend_slot_t& slot : t_slots)
        if (slot.count > 0 && slot.key == key) return slot;
    resend_slot_t& slot = t_slots[t_next_slot];
    // The index runs 0 to 15 and wraps, so the 17th new key takes over the first slot and that
    // request's count is lost.
    t_next_slot = (t_next_slot + 1) % kSlots;
    slot.key = key;
    slot.count = 0;
    return slot;
}

// A null never equals anything, not even another null, so a missing realm does not count as
// answered and a missing stale does not count as true.
bool same(const char* a, const char* b) { return a != nullptr && b != nullptr && core_util_strcasecmp(a, b) == 0; }

// 1 when the request already answered a challenge of the answer (same realm) that does not
// say stale=true; a stale nonce may be answered again.
bool already_answered(const core_message_t* request, const core_message_t* answer) {
    const bool proxy = answer->status_code == kProxyAuthRequired;
    // 401 pairs with the Authorization headers and 407 with the Proxy-Authorization ones; keeping
    // them apart stops credentials for a proxy from passing as an answer to a server that uses the
    // same realm.
    const core_list_t& challenges = proxy ? answer->proxy_authenticate_list : answer->www_authenticate_list;
    const core_list_t& given = proxy ? request->proxy_authorization_list : request->authorization_list;
    for (const core_list_node_t* c = challenges.first; c != nullptr; c = c->next) {
        const auto* challenge = static_cast<const core_www_authenticate_t*>(c->element);
        if (challenge == nullptr || same(challenge->stale, "true")) continue;
        for (const core_list_node_t* g = given.first; g != nullptr; g = g->next) {
            const auto* credentials = static_cast<const core_authorization_t*>(g->element);
            if (credentials != nullptr && same(credentials->realm, challenge->realm)) return true;
        }
    }
    return false;
}

}  // namespace

int sipua_util_retry_with_auth(const core_message_t* request, const core_message_t* answer) {
    if (request == nullptr || answer == nullptr ||
        (answer->status_code != kUnauthorized && answer->status_code != kProxyAuthRequired))
        return -1;
    if (already_answered(request, answer)) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_WARNING, "challenge %d already answered, not resent\n",
                  answer->status_code);
        return -1;
    }
    resend_slot_t& slot = slot_of(key_of(request));
    // The count holds resends already made, so this lets through exactly
    // SIPUA_UTIL_MAX_AUTH_RESENDS of them. It runs before the clone, so nothing has to be freed
    // here.
    if (slot.count >= SIPUA_UTIL_MAX_AUTH_RESENDS) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_WARNING, "request resent %d times with auth info, given up\n",
                  slot.count);
        return -1;
    }
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_INFO, "retry msg with auth info");
    core_message_t* copy = nullptr;
    if (core_message_clone(request, &copy) != 0 || copy == nullptr) return -1;
    // The copy's top Via and CSeq number are about to be changed, so both must exist.
    if (copy->via_list.first == nullptr || copy->cseq == nullptr || copy->cseq->number == nullptr) {
        core_message_free(copy);
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "mrrwai via/cseq null");
        return -1;
    }
    ecore_update_top_via(copy);
    ecore_increment_cseq(copy);
    // The old credentials go before the new ones are added, so that the copy does not carry both.
    ecore_remove_authorization_headers(copy);
    if (ecore_add_authentication_information(copy, answer) != 0) {
        core_message_free(copy);
        return -1;
    }
    core_message_force_update(copy);
    // Counted before sending, so a failed send uses up a try as well, while the failures above do
    // not.
    ++slot.count;
    return ecore_message_send_request(copy) == 0 ? 0 : -1;
}
