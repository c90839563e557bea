// SDP bodies of the phone's calls: the builder with its session lines, the offer with codecs,
// telephone-event, SRTP keys and QoS preconditions, and the direction readers and writers.
#include <netinet/in.h>
#include "openssl_on_demand.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "msg/body.h"
#include "msg/media_type.h"
#include "msg/sdp.h"
#include "slog/slog.h"
#include "stack/api/ecore_sdp.h"
#include "stack/auth/ecore_auth.h"
#include "ua/call/sipua_call_api.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_port.h"
#include "ua/core/sipua_util.h"
#include "ua/register/sipua_register_api.h"
#include "ua/sdp/sipua_sdp_api.h"
#include "ua/sdp/sipua_sdp_api_internal.h"

namespace sipua_sdp {

// The position in this table is the kind number: kind_of returns it and offer_stream writes the
// name back from it, so the order must match the SIPUA_SDP_ kind constants.
const char* const kKindNames[kKinds] = {"audio", "video"};
// Indexed by the direction constants in both directions, by direction_of when reading and by the
// writers; reordering it would change the meaning of stored directions.
const char* const kDirectionNames[kDirections] = {"sendrecv", "sendonly", "recvonly", "inactive"};
// The crypto tag of an offered suite is its position here plus 1.
const char* const kSuiteNames[kSuites] = {"AES_CM_128_HMAC_SHA1_80", "AES_CM_128_HMAC_SHA1_32", "F8_128_HMAC_SHA1_80"};
const char* const kKeyLifetimeMki = "|2^31|1:1";

// Reads the phone context afresh on each call, so a changed setting takes effect with the next SDP
// built. Without a context the defaults of phone_settings apply.
phone_settings phone() {
    const PhoneContext* context = sipua_phone_context_get();
    if (context == nullptr) return {};
    return {context->vad, context->rfc2543_hold, context->voice_encrypt_type, context->neg_priority};
}

// Compares without regard to case. A null or other type, such as "application", gives -1, which
// callers must rule out before using the kind as an index.
int kind_of(const char* type) {
    for (int kind = 0; kind < kKinds; ++kind)
        if (type != nullptr && core_util_strcasecmp(type, kKindNames[kind]) == 0) return kind;
    return -1;
}

// An exact, case-sensitive match; -1 tells the callers that the attribute is not a direction and
// can be passed over.
int direction_of(const char* field) {
    for (int direction = 0; direction < kDirections; ++direction)
        if (field != nullptr && std::strcmp(field, kDirectionNames[direction]) == 0) return direction;
    return -1;
}

// A missing, non-numeric, negative or too large port gives 0, the same as a rejected stream.
// strtol stops at the first non-digit, so "5004/2" still gives 5004.
int port_of(const sdp_message_t* sdp, int position) {
    const char* port = sdp_message_get_media_port(sdp, position);
    if (port == nullptr) return 0;
    char* end = nullptr;
    const long value = std::strtol(port, &end, 10);
    return end != port && value > 0 && value <= 65535 ? static_cast<int>(value) : 0;
}

// A null SDP counts as one without streams, so loops over the positions simply do not run.
int media_count(const sdp_message_t* sdp) { return sdp != nullptr ? core_list_size(&sdp->media) : 0; }

sdp_media_t* media_at(const sdp_message_t* sdp, int position) {
    return sdp != nullptr ? core_list_get_as<sdp_media_t>(&sdp->media, position) : nullptr;
}

// Each field handed to the SDP functions gets its own heap copy, literals included, and none of
// these copies is freed here. A null value becomes an empty string.
char* text(const char* value) { return core_util_strdup(value != nullptr ? value : ""); }

char* number(long value) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%ld", value);
    return core_util_strdup(digits);
}

// A null value writes a bare flag such as a=sendrecv, while an empty string is kept as a value;
// the two must not be mixed up.
void add_attribute(sdp_message_t* sdp, int position, const char* field, const char* value) {
    sdp_message_add_attribute(sdp, position, text(field), value != nullptr ? text(value) : nullptr);
}

// Puts the whole formatted text into the attribute's field, with no value. Text beyond 255
// characters is cut off by vsnprintf.
void add_formatted_flag(sdp_message_t* sdp, int position, const char* format, ...) {
    char field[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(field, sizeof field, format, arguments);
    va_end(arguments);
    add_attribute(sdp, position, field, nullptr);
}

namespace {

// Appends an attribute whose value is formatted.
void add_formatted(sdp_message_t* sdp, int position, const char* field, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// The value is likewise limited to 255 characters before it is copied into the SDP.
void add_formatted(sdp_message_t* sdp, int position, const char* field, const char* format, ...) {
    char value[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(value, sizeof value, format, arguments);
    va_end(arguments);
    add_attribute(sdp, position, field, value);
}

}  // namespace

// Copies a stream with port 0, which rejects it under RFC 3264 while its m= line stays in the SDP.
// Type, protocol, payloads, attributes and bandwidths are taken over as copies, so source and
// target can be freed separately.
void add_rejected_copy(sdp_message_t* sdp, const sdp_message_t* source, int position) {
    if (source == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "clone m: src sdp null\n");
        return;
    }
    if (sdp == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "clone m: dst sdp null\n");
        return;
    }
    const sdp_media_t* media = media_at(source, position);
    if (media == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "clone m: src sdp m null\n");
        return;
    }
    sdp_message_add_media(sdp, text(media->type), text("0"), media->port_count != nullptr ? text(media->port_count) : nullptr,
                          text(media->proto));
    // The new stream was appended at the end, so its position is the count minus 1; the source
    // position may be a different one.
    const int copy = media_count(sdp) - 1;
    for (int i = 0; i < core_list_size(&media->payloads); ++i)
        sdp_message_add_media_payload(sdp, copy, text(core_list_get_as<char>(&media->payloads, i)));
    for (int i = 0; i < core_list_size(&media->attributes); ++i) {
        const auto* attribute = core_list_get_as<sdp_attribute_t>(&media->attributes, i);
        add_attribute(sdp, copy, attribute->field, attribute->value);
    }
    for (int i = 0; i < core_list_size(&media->bandwidths); ++i) {
        const auto* bandwidth = core_list_get_as<sdp_bandwidth_t>(&media->bandwidths, i);
        sdp_message_add_bandwidth(sdp, copy, text(bandwidth->type), text(bandwidth->value));
    }
}

// Takes the stream out of the list before freeing it, so that the list does not keep a dangling
// pointer. The streams behind it move down by one position, which a loop over positions has to
// allow for.
void remove_media(sdp_message_t* sdp, int position) {
    sdp_media_t* media = media_at(sdp, position);
    if (media == nullptr) return;
    core_list_remove(&sdp->media, position);
    sdp_media_free(media);
}

// Adds payload number, rtpmap and fmtp for one codec, then a voice activity parameter that the
// configured parameters do not already state. G729 on payload 18 at rate 8000 without parameters
// and with VAD off gives "18 G729/8000" and "18 annexb=no".
void add_codec(const LineContext* line, sdp_message_t* sdp, int position, int payload, const char* name, int rate,
               const char* params) {
    sdp_message_add_media_payload(sdp, position, number(payload));
    add_formatted(sdp, position, "rtpmap", "%d %s/%d", payload, name, rate);
    const bool has_params = params != nullptr && params[0] != '\0';
    if (has_params) add_formatted(sdp, position, "fmtp", "%d %s", payload, params);
    const bool vad = phone().vad != 0;
    // Parameters from the account win: when they already hold the key, the phone's VAD setting is
    // not written as a second, possibly contradicting line.
    const auto has_key = [&](const char* key) { return has_params && core_util_strcasestr(params, key) != nullptr; };
    if (core_util_strcasecmp(name, "G729") == 0 && !has_key("annexb="))
        add_formatted(sdp, position, "fmtp", "%d %s", payload, vad ? "annexb=yes" : "annexb=no");
    if (core_util_strcasecmp(name, "PCMA") == 0 && line->pcma_neg_vad != 0 && !has_key("vad="))
        add_formatted(sdp, position, "fmtp", "%d %s", payload, vad ? "vad=yes" : "vad=no");
}

// With any_state a disabled codec counts too. offer_media asks this way for audio because
// offer_codecs can enable the first audio codec when no other is enabled.
bool has_codec(const LineContext* line, int kind, bool any_state) {
    for (const sipua_codec_entry_t* codec = line->codecs.next; codec != nullptr; codec = codec->next)
        if (codec->media_kind == kind && (any_state || codec->enabled != 0)) return true;
    return false;
}

void add_telephone_event(const LineContext* line, sdp_message_t* sdp, int position, int payload) {
    if (line == nullptr || media_at(sdp, position) == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "ssd param err\n");
        return;
    }
    // These two settings keep telephone-event out of the SDP altogether.
    if (line->dtmf.inband_transfer == 0 || line->dtmf.inband_transfer == 2) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "use inband DTMF\n");
        return;
    }
    const sdp_media_t* media = media_at(sdp, position);
    for (int i = 0; i < core_list_size(&media->payloads); ++i) {
        char name[SIPUA_SDP_NAME_SIZE];
        const int listed = std::atoi(core_list_get_as<char>(&media->payloads, i));
        // A stream that already lists telephone-event under some payload number is left alone, so
        // the event is not added twice. The name is compared only when the lookup returned 0.
        if (sipua_sdp_rtpmap_name(sdp, position, listed, name) == 0 && core_util_strcasecmp(name, "telephone-event") == 0)
            return;
    }
    // A positive payload from the call takes precedence; offer_stream passes -1 for a call without
    // record, which falls back to the account's number.
    const int chosen = payload > 0 ? payload : line->dtmf.payload;
    sdp_message_add_media_payload(sdp, position, number(chosen));
    // Events 0-15 are the DTMF digits 0 to 9, *, # and A to D.
    add_formatted(sdp, position, "fmtp", "%d 0-15", chosen);
    add_formatted(sdp, position, "rtpmap", "%d telephone-event/8000", chosen);
}

namespace {

// RAND_bytes returns 1 on success, the one result that fresh_key accepts.
int system_random_bytes(unsigned char* out, int count) { return RAND_bytes(out, count); }

// fresh_key draws through this table, so a function set by way of sipua_sdp_hooks replaces the
// random source for the keys that follow.
sipua_sdp_hooks_t g_hooks = {system_random_bytes};

// A 16-byte master key followed by a 14-byte salt, the size shared by the suites in kSuiteNames.
constexpr int kKeyBytes = 30;

}  // namespace

// Writes a new random key as base64 text, 40 characters for the 30 bytes. The buffer must hold
// kKeyTextSize bytes. On false it holds an empty string, and the callers then write no crypto
// line.
bool fresh_key(char* out) {
    unsigned char key[kKeyBytes];
    out[0] = '\0';
    const bool drawn = g_hooks.random_bytes(key, kKeyBytes) == 1;
    char* encoded = nullptr;
    int length = 0;
    if (drawn) encoded = ecore_base64_encode(key, kKeyBytes, &length);
    // The raw key is wiped before the result is examined, so both the success and the failure path
    // leave no copy on the stack.
    OPENSSL_cleanse(key, sizeof key);
    // The length must match exactly because the copy below takes kKeyTextSize bytes, terminator
    // included; a shorter text would be read past its end and a longer one cut.
    if (encoded == nullptr || length + 1 != static_cast<int>(kKeyTextSize)) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "no strong random key, crypto line left out\n");
        if (encoded != nullptr) core_util_free(encoded);
        return false;
    }
    std::memcpy(out, encoded, kKeyTextSize);
    // The heap copy of the key is wiped before it is released.
    OPENSSL_cleanse(encoded, static_cast<size_t>(length));
    core_util_free(encoded);
    return true;
}

}  // namespace sipua_sdp

// Hands out the live table, not a copy, so changes apply until sipua_sdp_reset_hooks restores the
// system source.
sipua_sdp_hooks_t* sipua_sdp_hooks() { return &sipua_sdp::g_hooks; }
void sipua_sdp_reset_hooks() { sipua_sdp::g_hooks = {sipua_sdp::system_random_bytes}; }

namespace {

using namespace sipua_sdp;

constexpr uint32_t kFirstSessionId = 20000;
// Shared by the calls of the process; the atomic increment keeps two builds running at once from
// drawing the same id.
std::atomic<uint32_t> g_next_session_id{kFirstSessionId};

constexpr const char* kSavp = "RTP/SAVP";
constexpr const char* kAvp = "RTP/AVP";

// What one build of the account's SDP for a call works with.
struct build_t {
    LineContext* line;
    int call_id;
    sipua_call_ext_t* call;  // NULL for a call without record
    sdp_message_t* sdp;
};

uint32_t next_session_id() {
    uint32_t id = g_next_session_id.fetch_add(1);
    // After 4294967295 the counter wraps to 0. That value is skipped by drawing again, because
    // set_origin would take a stored 0 for a call without an SDP and start a new session.
    if (id == 0) id = g_next_session_id.fetch_add(1);  // 0 marks a call without SDP yet
    return id;
}

// Separate from number() because a long may have 32 bits, where values above 2147483647 would
// print as negative. Ten digits and the terminator fit the buffer.
char* unsigned_text(uint32_t value) {
    char digits[12];
    std::snprintf(digits, sizeof digits, "%u", value);
    return core_util_strdup(digits);
}

bool ipv6(const LineContext* line) { return line->address_family == AF_INET6; }

// The account's local address, the wildcard of its family when none is known.
void local_address(const LineContext* line, char* out, int size) {
    if (sipua_util_get_local_ip_by_family(ipv6(line) ? AF_INET6 : AF_INET, out, size) != 0)
        std::snprintf(out, static_cast<size_t>(size), "%s", ipv6(line) ? "::" : "0.0.0.0");
}

void set_origin(const build_t& build) {
    if (build.sdp == nullptr || build.line == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "smaol param err\n");
        return;
    }
    uint32_t id = 0;
    uint32_t version = 0;
    // The session id stays the same for the whole call while the version grows by 1 with each SDP
    // built: 20000 20000 at first, then 20000 20001. Without a call record nothing can be
    // remembered, so each build gets a new id.
    if (build.call != nullptr && build.call->sdp_session_id != 0) {
        id = build.call->sdp_session_id;
        version = ++build.call->sdp_session_version;
    } else {
        id = version = next_session_id();
        if (build.call != nullptr) {
            build.call->sdp_session_id = id;
            build.call->sdp_session_version = version;
        }
    }
    char address[64];
    local_address(build.line, address, sizeof address);
    sdp_message_set_origin(build.sdp, text("-"), unsigned_text(id), unsigned_text(version), text("IN"),
                           text(ipv6(build.line) ? "IP6" : "IP4"), text(address));
}

// c= of the session: the hold address for an inactive SDP without RFC 2543 hold, and for a
// sendonly offer with it; the local address otherwise.
void set_connection(const build_t& build, int direction, bool answer) {
    if (build.sdp == nullptr || build.line == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "smacl param err\n");
        return;
    }
    const bool rfc2543 = phone().rfc2543_hold != 0;
    // For an answer the direction passed in is the remote's. Sendonly with RFC 2543 hold thus
    // gives the wildcard address in an offer and the local address in an answer; inactive gives
    // the local address once RFC 2543 hold is on.
    const bool hold = (direction == SIPUA_SDP_INACTIVE && !rfc2543) ||
                      (direction == SIPUA_SDP_SENDONLY && rfc2543 && !answer);
    char address[64];
    if (hold)
        std::snprintf(address, sizeof address, "%s", ipv6(build.line) ? "::" : "0.0.0.0");
    else
        local_address(build.line, address, sizeof address);
    // Position -1 addresses the session level instead of a stream.
    sdp_message_add_connection(build.sdp, -1, text("IN"), text(ipv6(build.line) ? "IP6" : "IP4"), text(address),
                               nullptr, nullptr);
}

// b=AS lines from the account's bandwidths (audio, video, session); a 0 writes none.
void set_bandwidths(const build_t& build) {
    // Indexes 0 and 1 double as the audio and video kinds for the stream search; 2 is the session.
    for (int which = 0; which < 3; ++which) {
        const int value = build.line->sdp_bandwidth[which];
        const int position = which == 2 ? -1 : sipua_sdp_find_media(build.sdp, which);
        if (value == 0) {
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_DEBUG, "b is 0, unset the b= field\n");
            continue;
        }
        // A stream that is absent or has port 0 is found as -1, which would address the session
        // level, so the check keeps its bandwidth from landing there.
        if (which == 2 || position >= 0) sdp_message_add_bandwidth(build.sdp, position, text("AS"), number(value));
    }
}

// Crypto lines of an offered stream: the negotiated option again, one key with lifetime and MKI
// for VoiceEncryptType 1 on server type 1, else one key per suite.
void offer_crypto(const build_t& build, int position, int kind) {
    if (build.line->srtp_encryption == 0) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "ssco:SRTP disabled\n");
        return;
    }
    // An option stored in the call comes first, so a repeated offer keeps the key in use instead
    // of drawing a new one.
    if (build.call != nullptr) {
        const VOICE_PARAM& media = build.call->media;
        const char* stored = kind == SIPUA_SDP_AUDIO ? media.szAudioSRTPEncodeOption : media.szVideoSRTPEncodeOption;
        const char* blank = std::strchr(stored, ' ');
        if (blank != nullptr) {
            // Everything up to the first blank, the old tag, is replaced by tag 1: "2
            // AES_CM_128_HMAC_SHA1_32 inline:K" is offered as "1 AES_CM_128_HMAC_SHA1_32
            // inline:K". A stored text without a blank counts as no option.
            add_formatted(build.sdp, position, "crypto", "1 %s", blank + 1);
            return;
        }
    }
    char key[kKeyTextSize];
    if (phone().voice_encrypt_type == 1 && build.line->server_type == 1) {
        if (fresh_key(key)) add_formatted(build.sdp, position, "crypto", "%d %s inline:%s%s", 1, kSuiteNames[0], key, kKeyLifetimeMki);
    } else {
        // Each suite gets a key of its own. If a draw fails only that line is left out and the
        // others keep their tags, for example 1 and 3.
        for (int suite = 0; suite < kSuites; ++suite)
            if (fresh_key(key)) add_formatted(build.sdp, position, "crypto", "%d %s inline:%s", suite + 1, kSuiteNames[suite], key);
    }
    // Wipes the last key text from the stack once the lines are written.
    OPENSSL_cleanse(key, sizeof key);
}

// Every enabled codec of the kind; an audio stream left without one takes the account's first
// audio codec, which stays enabled.
void offer_codecs(const build_t& build, int position, int kind) {
    const sdp_media_t* media = media_at(build.sdp, position);
    for (const sipua_codec_entry_t* codec = build.line->codecs.next; codec != nullptr; codec = codec->next)
        if (codec->enabled != 0 && codec->media_kind == kind)
            add_codec(build.line, build.sdp, position, codec->payload_type, codec->name, codec->rate, codec->parameters);
    // The payload list is read after the loop above, so it shows whether an enabled codec was
    // added. A video stream without codecs gets no such substitute.
    if (kind != SIPUA_SDP_AUDIO || core_list_size(&media->payloads) != 0) return;
    for (sipua_codec_entry_t* codec = build.line->codecs.next; codec != nullptr; codec = codec->next) {
        if (codec->media_kind != SIPUA_SDP_AUDIO) continue;
        // Changes the account's own codec entry, not a copy, so later builds from the same line
        // find it enabled.
        codec->enabled = 1;
        add_codec(build.line, build.sdp, position, codec->payload_type, codec->name, codec->rate, codec->parameters);
        return;
    }
}

// One offered stream of the kind over the protocol, with crypto lines when asked.
void offer_stream(const build_t& build, int kind, const char* proto, int direction, bool crypto) {
    // The port comes from the call and the kind alone, so the two streams of a double offer ask
    // for the same mapping.
    const int port = sipua_port_stun_map_rtp_port(build.call_id, kind);
    sdp_message_add_media(build.sdp, text(kKindNames[kind]), number(port), nullptr, text(proto));
    // The stream was just appended, so it is the last one; the crypto, codec and attribute lines
    // below all go to this position.
    const int position = media_count(build.sdp) - 1;
    if (crypto) offer_crypto(build, position, kind);
    offer_codecs(build, position, kind);
    if (kind == SIPUA_SDP_AUDIO) {
        add_telephone_event(build.line, build.sdp, position, build.call != nullptr ? build.call->dtmf_payload : -1);
        if (build.line->ptime > 0) add_formatted(build.sdp, position, "ptime", "%d", build.line->ptime);
    }
    // The direction indexes the name table unchecked; sipua_sdp_build has already replaced values
    // outside the range.
    add_attribute(build.sdp, position, kDirectionNames[direction], nullptr);
}

// The stream of a kind by the account's SRTP choice: with SRTP optional and srtp_offer an
// RTP/SAVP stream and a plain one; with SRTP optional alone what the earlier answer used.
void offer_kind(const build_t& build, int kind, int direction, const sdp_message_t* earlier) {
    const LineContext* line = build.line;
    // The secured stream goes first and only it carries crypto lines; the plain one behind it is
    // the alternative for a peer without SRTP.
    if (line->srtp_encryption == 2 && line->srtp_offer != 0) {
        offer_stream(build, kind, kSavp, direction, true);
        offer_stream(build, kind, kAvp, direction, false);
        return;
    }
    bool savp = line->srtp_encryption == 1;
    if (line->srtp_encryption == 2) {
        const int earlier_position = sipua_sdp_find_media(earlier, kind);
        const char* proto = sdp_message_get_media_proto(earlier, earlier_position);
        // Optional SRTP stays with RTP/SAVP only if the first used stream of the kind in the
        // earlier answer had it; without an earlier answer the result is RTP/AVP.
        savp = proto != nullptr && std::strcmp(proto, kSavp) == 0;
    }
    // Optional SRTP reaches this line only with srtp_offer 0, so its RTP/AVP stream still carries
    // crypto lines. With SRTP disabled offer_crypto returns without writing one.
    offer_stream(build, kind, savp ? kSavp : kAvp, direction, savp || line->srtp_offer == 0);
}

// A call without record is treated as one with video.
bool video_on(const build_t& build) { return build.call == nullptr || build.call->video != 0; }

// The offer: after an earlier exchange it follows the earlier answer stream by stream; else
// audio, then video.
void offer_media(const build_t& build, int direction) {
    // The stored answer is parsed into an SDP that belongs to this function and is freed at its
    // end.
    sdp_message_t* earlier = build.call != nullptr && build.call->answer != nullptr ? ecore_get_sdp_info(build.call->answer)
                                                                                    : nullptr;
    if (earlier == nullptr) {
        // Audio is offered even if all its codecs are disabled, as offer_codecs then enables one;
        // video needs an enabled codec.
        if (has_codec(build.line, SIPUA_SDP_AUDIO, true)) offer_kind(build, SIPUA_SDP_AUDIO, direction, nullptr);
        if (has_codec(build.line, SIPUA_SDP_VIDEO) && video_on(build) &&
            (build.call == nullptr || build.call->answer_audio_only == 0))
            offer_kind(build, SIPUA_SDP_VIDEO, direction, nullptr);
        return;
    }
    bool built[kKinds] = {false, false};
    bool earlier_video = false;
    for (int position = 0; position < media_count(earlier); ++position) {
        const int kind = kind_of(sdp_message_get_media_type(earlier, position));
        if (kind == SIPUA_SDP_VIDEO) earlier_video = true;
        const bool usable = kind == SIPUA_SDP_AUDIO ? has_codec(build.line, kind, true)
                                                    : kind == SIPUA_SDP_VIDEO && has_codec(build.line, kind) && video_on(build);
        // The checks on the kind come first because built[] must not be indexed with -1. A second
        // stream of a kind, an unknown type or a kind no longer usable becomes a port 0 copy
        // instead of vanishing, since RFC 3264 does not let a later offer have fewer m= lines.
        if (kind < 0 || kind >= kKinds || built[kind] || !usable) {
            add_rejected_copy(build.sdp, earlier, position);
            continue;
        }
        offer_kind(build, kind, direction, earlier);
        built[kind] = true;
    }
    // Only an earlier answer with no video line at all gets a new one at the end, plain and
    // without crypto lines. A video line with port 0 counts as present and was already offered
    // again in the loop.
    if (!earlier_video && video_on(build) && has_codec(build.line, SIPUA_SDP_VIDEO))
        offer_stream(build, SIPUA_SDP_VIDEO, kAvp, direction, false);
    sdp_message_free(earlier);
}

// 1 when the remote SDP states a current QoS status of either side.
bool remote_has_current_status(const sdp_message_t* remote) {
    // Starts at -1 so that attributes of the session level are searched before those of the
    // streams.
    for (int position = -1; remote != nullptr && position < media_count(remote); ++position) {
        for (int i = 0; sdp_message_get_attribute(remote, position, i) != nullptr; ++i) {
            const char* field = sdp_message_get_attribute_field(remote, position, i);
            const char* value = sdp_message_get_attribute_value(remote, position, i);
            if (field == nullptr || value == nullptr || std::strcmp(field, "curr") != 0) continue;
            const size_t length = std::strlen(value);
            const bool side = std::strncmp(value, "qos local ", 10) == 0 || std::strncmp(value, "qos remote ", 11) == 0;
            const auto ends = [&](const char* end) {
                const size_t n = std::strlen(end);
                return length >= n && std::strcmp(value + length - n, end) == 0;
            };
            // Just these two endings count: "qos local none" gives true, while "qos remote
            // sendonly" is passed over.
            if (side && (ends("sendrecv") || ends("none"))) return true;
        }
    }
    return false;
}

// RFC 3312 status lines on the first stream, as the call's precondition state says.
void add_preconditions(const build_t& build, const sdp_message_t* remote) {
    // Besides writing the lines this advances the call's state, so each build counts as one step:
    // 0 becomes 1, or 2 when a confirmation is requested; 1, 2 and 4 become 4. Other states write
    // nothing and stay.
    sipua_call_ext_t* call = build.call;
    if (call == nullptr || media_at(build.sdp, 0) == nullptr) return;
    const auto status = [&](const char* kind, const char* side, const char* state) {
        // Only the desired status carries a strength, as in "des:qos mandatory local sendrecv"
        // beside "curr:qos local none".
        if (std::strcmp(kind, "des") == 0)
            add_formatted_flag(build.sdp, 0, "%s:qos mandatory %s %s", kind, side, state);
        else
            add_formatted_flag(build.sdp, 0, "%s:qos %s %s", kind, side, state);
    };
    const int state = call->precondition_state;
    if (state == 0) {
        status("curr", "local", "none");
        status("curr", "remote", "none");
        status("des", "local", "sendrecv");
        status("des", "remote", "sendrecv");
        // An offer has no remote SDP, so it never asks for a confirmation and goes to state 1.
        const bool confirm = remote_has_current_status(remote);
        if (confirm) status("conf", "remote", "sendrecv");
        call->precondition_state = confirm ? 2 : 1;
    } else if (state == 1 || state == 2 || state == 4) {
        status("curr", "local", "sendrecv");
        status("curr", "remote", "sendrecv");
        status("des", "local", "sendrecv");
        status("des", "remote", "sendrecv");
        call->precondition_state = 4;
    }
}

// The level whose direction is read or replaced: the first stream of the kind in use, else
// the session.
int direction_level(const sdp_message_t* sdp, int kind) { return sipua_sdp_find_media(sdp, kind); }

// Takes over the body and frees it after handing it to the message, so callers must not use it
// afterwards. The length passed excludes the terminator.
void attach_body(core_message_t* message, char* body) {
    if (body == nullptr) sipua_port_assert_fail("sipua_sdp_api", __LINE__);
    core_message_set_body(message, body, static_cast<int>(std::strlen(body)));
    core_message_set_content_type(message, "application/sdp");
    core_util_free(body);
}

}  // namespace

// Builds an offer when remote is null and an answer otherwise. The result is a heap string owned
// by the caller, to be released with core_util_free as attach_body does. A null line or a failed
// init gives null.
char* sipua_sdp_build(int call_id, LineContext* line, const sdp_message_t* remote, int direction) {
    if (line == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "sc cfg null\n");
        return nullptr;
    }
    sdp_message_t* sdp = nullptr;
    if (sdp_message_init(&sdp) != 0) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "sdp init fail\n");
        return nullptr;
    }
    if (direction < 0 || direction >= kDirections) direction = SIPUA_SDP_SENDRECV;
    const build_t build{line, call_id, sipua_call_get_ext(call_id), sdp};
    sdp_message_set_version(sdp, text("0"));
    sdp_message_set_session_name(sdp, text("SDP data"));
    sdp_message_add_time_descr(sdp, text("0"), text("0"));
    const bool answer = remote != nullptr;
    // The streams must come before the bandwidths and preconditions, which look them up by
    // position. An answer takes its streams from the remote SDP, and the direction argument is not
    // used for it.
    if (answer)
        add_answer_media(line, call_id, build.call, sdp, remote);
    else
        offer_media(build, direction);
    set_origin(build);
    set_connection(build, answer ? sipua_sdp_get_direction(remote, SIPUA_SDP_AUDIO) : direction, answer);
    set_bandwidths(build);
    // An offer follows the account's setting; an answer writes the status lines only if the call
    // is marked as waiting for them.
    const bool preconditions = answer ? build.call != nullptr && build.call->precondition_pending != 0 : line->precondition != 0;
    if (preconditions) add_preconditions(build, remote);
    char* result = nullptr;
    sdp_message_to_str(sdp, &result);
    sdp_message_free(sdp);
    return result;
}

// The null remote makes the builder write an offer.
void sipua_sdp_attach(int call_id, int direction, core_message_t* message) {
    attach_body(message, sipua_sdp_build(call_id, sipua_reg_line_context_get(), nullptr, direction));
}

void sipua_sdp_attach_answer(int call_id, core_message_t* message) {
    sdp_message_t* offer = ecore_get_sdp_info(sipua_call_get_offer(call_id));
    if (offer == nullptr) sipua_port_assert_fail("sipua_sdp_api", __LINE__);
    char* answer = sipua_sdp_build(call_id, sipua_reg_line_context_get(), offer, sipua_sdp_get_direction(offer, SIPUA_SDP_AUDIO));
    // The offer is released only after the build, which reads its streams, direction and QoS
    // status.
    sdp_message_free(offer);
    attach_body(message, answer);
}

// Replaces the direction at one level, either the first used stream of the kind or the session.
// With a=sendonly present and inactive requested, sendonly is deleted and inactive appended.
void sipua_sdp_set_direction(sdp_message_t* sdp, int kind, int direction) {
    if (sdp == nullptr || direction < 0 || direction >= kDirections) return;
    const int level = direction_level(sdp, kind);
    const char* last = kDirectionNames[SIPUA_SDP_SENDRECV];
    // Finds the name to delete; of several directions the last one is chosen, and with none the
    // default sendrecv stays selected.
    for (int i = 0; sdp_message_get_attribute(sdp, level, i) != nullptr; ++i) {
        const int found = direction_of(sdp_message_get_attribute_field(sdp, level, i));
        if (found >= 0) last = kDirectionNames[found];
    }
    // Deleting comes before adding: if the new direction equals the old one, the reverse order
    // could leave the fresh line to be removed by name.
    sdp_message_delete_attribute(sdp, level, last);
    add_attribute(sdp, level, kDirectionNames[direction], nullptr);
}

// The first direction attribute of the stream decides. A missing stream, or one without a
// direction, counts as sendrecv, the default of RFC 3264.
int sipua_sdp_get_direction(const sdp_message_t* sdp, int kind) {
    const int position = sipua_sdp_find_media(sdp, kind);
    if (position < 0) return SIPUA_SDP_SENDRECV;
    for (int i = 0; sdp_message_get_attribute(sdp, position, i) != nullptr; ++i) {
        const int found = direction_of(sdp_message_get_attribute_field(sdp, position, i));
        if (found >= 0) return found;
    }
    return SIPUA_SDP_SENDRECV;
}

// Parses the body just to see whether it yields an SDP and frees the result at once; 1 means yes.
int sipua_sdp_msg_has_sdp(const core_message_t* message) {
    sdp_message_t* sdp = ecore_get_sdp_info(message);
    if (sdp == nullptr) return 0;
    sdp_message_free(sdp);
    return 1;
}

// Streams with port 0 are passed over as rejected: with audio on port 0 first and audio on port
// 5004 second, the result is position 1. The -1 for no match equals the session level, so callers
// that mean a stream must check for it.
int sipua_sdp_find_media(const sdp_message_t* sdp, int kind) {
    for (int position = 0; position < media_count(sdp); ++position)
        if (kind_of(sdp_message_get_media_type(sdp, position)) == kind && port_of(sdp, position) != 0) return position;
    return -1;
}
