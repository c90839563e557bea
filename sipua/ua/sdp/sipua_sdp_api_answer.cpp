// The answer to a remote SDP offer, whether an offer holds media the account can use, the readers
// of payload names and parameters, and the negotiation of an offer and its answer into the
// call's media record.
#include "openssl_on_demand.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "msg/records.h"
#include "msg/sdp.h"
#include "slog/slog.h"
#include "stack/api/ecore_sdp.h"
#include "ua/call/sipua_call_api.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_port.h"
#include "ua/core/sipua_util.h"
#include "ua/sdp/sipua_sdp_api.h"
#include "ua/sdp/sipua_sdp_api_internal.h"
#include "ua/services/sipua_misc.h"

namespace {

using namespace sipua_sdp;

// Compared with strcmp, so the match is exact and case-sensitive. A profile such as "RTP/SAVPF"
// equals neither this constant nor kAvp and ends up as SECURITY_OTHER in stream_security.
constexpr const char* kSavp = "RTP/SAVP";
constexpr const char* kAvp = "RTP/AVP";
constexpr const char* kTelephoneEvent = "telephone-event";

// Numbers whose codec is known without an rtpmap. offered_name consults the table after the SDP's
// own rtpmap, so an rtpmap for one of these numbers takes precedence over the name here.
struct static_payload_t {
    int payload;
    const char* name;
};

// RFC 3551 static payload assignments.
constexpr static_payload_t kStaticPayloads[] = {
    {0, "PCMU"},  {3, "GSM"},   {4, "G723"},  {5, "DVI4"},  {6, "DVI4"},  {7, "LPC"},   {8, "PCMA"},  {9, "G722"},
    {10, "L16"},  {11, "L16"},  {12, "QCELP"}, {13, "CN"},  {14, "MPA"},  {15, "G728"}, {16, "DVI4"}, {17, "DVI4"},
    {18, "G729"}, {25, "CelB"}, {26, "JPEG"}, {28, "nv"},   {31, "H261"}, {32, "MPV"},  {33, "MP2T"}, {34, "H263"},
};

// Answer directions by offered direction, normally and while this phone holds the call.
constexpr int kAnswerDirection[kDirections] = {SIPUA_SDP_SENDRECV, SIPUA_SDP_RECVONLY, SIPUA_SDP_SENDRECV,
                                               SIPUA_SDP_INACTIVE};
// Indexed by the number of the offered direction, so the order must follow sipua_sdp_direction_t.
// An offered sendrecv (0) gets sendonly from this table, where kAnswerDirection gives sendrecv.
constexpr int kHeldAnswerDirection[kDirections] = {SIPUA_SDP_SENDONLY, SIPUA_SDP_RECVONLY, SIPUA_SDP_SENDONLY,
                                                   SIPUA_SDP_INACTIVE};

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

bool contains(const char* text, const char* part) { return core_util_strcasestr(text, part) != nullptr; }

// The text after "<payload> " when the attribute value begins so, else NULL.
const char* after_payload(const char* value, int payload) {
    // The digit test turns away blanks and signs, which strtol would accept. The cast is needed
    // because isdigit is undefined for a negative char.
    if (value == nullptr || !std::isdigit(static_cast<unsigned char>(value[0]))) return nullptr;
    char* end = nullptr;
    const long number = std::strtol(value, &end, 10);
    // The whole number is compared, not a prefix: for payload 9 the value "96 iLBC/8000" reads as
    // 96 and is refused. For payload 101 the value "101 telephone-event/8000" yields
    // "telephone-event/8000". A number with no blank after it describes nothing and gives NULL.
    if (number != payload || *end != ' ') return nullptr;
    while (*end == ' ') ++end;
    // The result points into the attribute's own text, so it must not be used after the SDP is
    // freed or that attribute is removed.
    return end;
}

// The value of the first attribute of the field in the stream that describes the payload.
const char* payload_attribute(const sdp_message_t* sdp, int position, const char* field, int payload) {
    for (int i = 0; sdp_message_get_attribute(sdp, position, i) != nullptr; ++i) {
        const char* name = sdp_message_get_attribute_field(sdp, position, i);
        if (name == nullptr || std::strcmp(name, field) != 0) continue;
        const char* rest = after_payload(sdp_message_get_attribute_value(sdp, position, i), payload);
        // An attribute of the right field but for another payload does not end the search; a
        // stream usually has one rtpmap per payload.
        if (rest != nullptr) return rest;
    }
    return nullptr;
}

// Copies text up to the stop character, at most size - 1 characters.
void copy_until(char* out, std::size_t size, const char* text, char stop) {
    // The test on length + 1 keeps room for the NUL: with size 16 at most 15 characters are
    // copied, and a longer name is cut without notice.
    std::size_t length = 0;
    while (text[length] != '\0' && text[length] != stop && length + 1 < size) ++length;
    std::memcpy(out, text, length);
    out[length] = '\0';
}

// The name the SDP itself gives the payload: its rtpmap, else the static table.
bool offered_name(const sdp_message_t* sdp, int position, int payload, char* out) {
    const char* rtpmap = payload_attribute(sdp, position, "rtpmap", payload);
    if (rtpmap != nullptr) {
        // The clock rate and channels after the slash are dropped, so "0 PCMU/8000" gives "PCMU".
        copy_until(out, SIPUA_SDP_NAME_SIZE, rtpmap, '/');
        return true;
    }
    for (const static_payload_t& known : kStaticPayloads) {
        if (known.payload != payload) continue;
        copy_until(out, SIPUA_SDP_NAME_SIZE, known.name, '\0');
        return true;
    }
    // Typically a dynamic payload without an rtpmap. The empty name together with false makes
    // codecs_match fall back to comparing numbers.
    out[0] = '\0';
    return false;
}

int payload_count(const sdp_message_t* sdp, int position) {
    const sdp_media_t* media = media_at(sdp, position);
    return media != nullptr ? core_list_size(&media->payloads) : 0;
}

// Gives -1 past the end of the list. The value is also what offered_payload stores, so callers
// keep their index below payload_count.
int payload_at(const sdp_message_t* sdp, int position, int index) {
    const char* payload = sdp_message_get_media_payload(sdp, position, index);
    return payload != nullptr ? std::atoi(payload) : -1;
}

// Position of the first stream of the kind, whatever its port; -1 when none.
int first_of_kind(const sdp_message_t* sdp, int kind) {
    // Port 0 streams count here, unlike in sipua_sdp_find_media. The ptime and telephone-event of
    // an offer are therefore read from its first audio stream even if that one is disabled.
    for (int position = 0; position < media_count(sdp); ++position)
        if (kind_of(sdp_message_get_media_type(sdp, position)) == kind) return position;
    return -1;
}

bool is_proto(const sdp_message_t* sdp, int position, const char* proto) {
    const char* own = sdp_message_get_media_proto(sdp, position);
    return own != nullptr && std::strcmp(own, proto) == 0;
}

void set_proto(sdp_message_t* sdp, int position, const char* proto) {
    sdp_media_t* media = media_at(sdp, position);
    if (media == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "Media line is NULL!\n");
        return;
    }
    // The media line owns its protocol text, so the old one is released before the new one
    // replaces it. Assigning a literal here would hand core_util_free memory it did not allocate.
    core_util_free(media->proto);
    media->proto = text(proto);
}

bool has_attribute(const sdp_message_t* sdp, int position, const char* field) {
    for (int i = 0; sdp_message_get_attribute(sdp, position, i) != nullptr; ++i) {
        const char* name = sdp_message_get_attribute_field(sdp, position, i);
        if (name != nullptr && std::strcmp(name, field) == 0) return true;
    }
    return false;
}

// One offered payload as the matching sees it.
struct offered_t {
    int payload;
    char name[SIPUA_SDP_NAME_SIZE];
    // False when neither an rtpmap nor the static table names the payload; name is then empty.
    bool named;
};

offered_t offered_payload(const sdp_message_t* sdp, int position, int index) {
    offered_t offered{};
    offered.payload = payload_at(sdp, position, index);
    offered.named = offered_name(sdp, position, offered.payload, offered.name);
    return offered;
}

// Whether the local codec and the offered payload are the same codec; local_priority lets a
// nameless local codec match by number.
bool codecs_match(const sipua_codec_entry_t& local, const offered_t& offered, bool local_priority) {
    // With no name on the offered side the number is all there is to compare, whichever side has
    // priority.
    if (!offered.named) return local.payload_type == offered.payload;
    if (core_util_strcasecmp(offered.name, local.name) == 0) return true;
    // Covers variants of one codec family: an offered "G729A" matches a local "G729", and the
    // other way round. The next line does the same for G723.
    if (contains(offered.name, "G729") && contains(local.name, "G729")) return true;
    if (contains(offered.name, "G723") && contains(local.name, "G723")) return true;
    // The offered payload has a name here but the account's codec has none. The number is accepted
    // as proof only when the account's order rules.
    return local_priority && local.name[0] == '\0' && local.payload_type == offered.payload;
}

// The format parameters the answer writes for a matched pair.
std::string negotiated_params(const sipua_codec_entry_t& local, const offered_t& offered, const char* offered_params,
                              const char* name, bool local_priority) {
    const char* mine = local.parameters;
    std::string params;
    // An unnamed payload was matched by number alone, so the account's own parameters are written
    // and the offered ones are left out.
    if (!offered.named && local_priority) {
        params = mine;
    } else if (core_util_strncasecmp(name, "iLBC", 4) == 0) {
        const char* lead = local_priority ? mine : offered_params;
        const char* other = local_priority ? offered_params : mine;
        // For iLBC a 30 ms mode on either side wins. Local "mode=20" against offered "mode=30"
        // gives "mode=30" under both priorities. Without a 30, the leading side's "mode=20" is
        // taken, and failing that the other side's text, whatever it is, even empty.
        if (starts_with(mine, "mode=30") || starts_with(offered_params, "mode=30"))
            params = "mode=30";
        else if (starts_with(lead, "mode=20"))
            params = "mode=20";
        else
            params = other;
    } else {
        // Outside iLBC the two sides cross over: under the account's order the offer's parameters
        // are written back, under the offer's order the account's own.
        params = local_priority ? offered_params : mine;
    }
    // Cut to 99 characters, the longest text a buffer of SIPUA_SDP_PARAMS_SIZE holds with its NUL.
    if (params.size() > SIPUA_SDP_PARAMS_SIZE - 1) params.resize(SIPUA_SDP_PARAMS_SIZE - 1);
    return params;
}

// Whether an enabled local codec of the kind matches a payload of the stream.
bool stream_has_local_codec(const LineContext* line, const sdp_message_t* sdp, int position, int kind) {
    for (int index = 0; index < payload_count(sdp, position); ++index) {
        const offered_t offered = offered_payload(sdp, position, index);
        // The walk starts at codecs.next: the entry embedded in the line context is the list's
        // head and is not itself examined. Matching runs without local priority, so a nameless
        // local codec does not match a named payload.
        for (const sipua_codec_entry_t* codec = line->codecs.next; codec != nullptr; codec = codec->next)
            if (codec->enabled != 0 && codec->media_kind == kind && codecs_match(*codec, offered, false)) return true;
    }
    return false;
}

// What one answer to a remote offer works with.
struct answer_t {
    LineContext* line;
    int call_id;
    // May be NULL. The stored SRTP key and the hold state are then treated as absent.
    sipua_call_ext_t* call;
    sdp_message_t* sdp;
    const sdp_message_t* offer;
    // A copy of the phone's settings taken once per answer, so that each stream of it is decided
    // by the same values.
    phone_settings phone;
};

bool listed(const sdp_message_t* sdp, int position, int payload) {
    for (int index = 0; index < payload_count(sdp, position); ++index)
        if (payload_at(sdp, position, index) == payload) return true;
    return false;
}

// The codecs of the answered stream, by the account's order or by the offer's; false when none
// matches.
bool answer_codecs(const answer_t& answer, int position, int offered_position, int kind) {
    const LineContext* line = answer.line;
    const bool local_priority = line->local_codec_priority == 1;
    // When full_sdp_answer is 0 the search ends with the first codec that goes into the answer;
    // otherwise each match is listed.
    const bool every_match = line->full_sdp_answer != 0;
    bool matched = false;
    const auto add = [&](const sipua_codec_entry_t& local, const offered_t& offered) {
        // The side with priority supplies both the name and the payload number. A missing name is
        // filled from the other side, so the rtpmap has a name if either of them knows one.
        const char* name = local_priority ? (local.name[0] != '\0' ? local.name : offered.name)
                                          : (offered.named ? offered.name : local.name);
        const int payload = local_priority ? local.payload_type : offered.payload;
        // Keeps a number from appearing twice in the m= line. Under the account's order two local
        // codecs, say G729 and G729A both with number 18, can match the same offered payload; the
        // second is passed over.
        if (listed(answer.sdp, position, payload)) return;
        char offered_params[SIPUA_SDP_PARAMS_SIZE] = "";
        // The reader writes nothing when the payload has no fmtp, so offered_params must start out
        // empty.
        sipua_sdp_fmtp_params(answer.offer, offered_position, offered.payload, offered_params);
        const std::string params = negotiated_params(local, offered, offered_params, name, local_priority);
        add_codec(line, answer.sdp, position, payload, name, local.rate, params.c_str());
        matched = true;
    };
    const int offered_count = payload_count(answer.offer, offered_position);
    // The outer loop sets the order of the answer. With the account listing PCMA (8) then G729
    // (18) and an offer of "18 8", this branch answers "8 18" and the one below "18 8". Without
    // full_sdp_answer they answer just 8 and just 18.
    if (local_priority) {
        for (const sipua_codec_entry_t* codec = line->codecs.next; codec != nullptr; codec = codec->next) {
            if (codec->enabled == 0 || codec->media_kind != kind) continue;
            // Each account codec takes the first offered payload it matches, then the search moves
            // on to the next codec.
            for (int index = 0; index < offered_count; ++index) {
                const offered_t offered = offered_payload(answer.offer, offered_position, index);
                if (!codecs_match(*codec, offered, true)) continue;
                add(*codec, offered);
                break;
            }
            if (matched && !every_match) break;
        }
        return matched;
    }
    for (int index = 0; index < offered_count; ++index) {
        const offered_t offered = offered_payload(answer.offer, offered_position, index);
        // Here the account's list only confirms an offered payload: the first enabled codec that
        // matches is used for its rate and parameters.
        for (const sipua_codec_entry_t* codec = line->codecs.next; codec != nullptr; codec = codec->next) {
            if (codec->enabled == 0 || codec->media_kind != kind || !codecs_match(*codec, offered, false)) continue;
            add(*codec, offered);
            break;
        }
        if (matched && !every_match) break;
    }
    return matched;
}

// The crypto line answering the first offered suite the phone knows, with the offered tag and a
// key of its own; false when the account has SRTP off.
bool answer_crypto(const answer_t& answer, int position, int offered_position, int kind) {
    // False is reserved for this one case. answer_stream relies on it to decide whether an offered
    // RTP/SAVP has to be taken back to RTP/AVP or rejected.
    if (answer.line->srtp_encryption == 0) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "ssca:SRTP disabled\n");
        return false;
    }
    for (int i = 0; sdp_message_get_attribute(answer.offer, offered_position, i) != nullptr; ++i) {
        const char* field = sdp_message_get_attribute_field(answer.offer, offered_position, i);
        const char* value = sdp_message_get_attribute_value(answer.offer, offered_position, i);
        if (field == nullptr || std::strcmp(field, "crypto") != 0 || value == nullptr) continue;
        // A crypto value reads "<tag> <suite> inline:<key>". The first blank ends the tag and the
        // suite runs from there to the next blank.
        const char* blank = std::strchr(value, ' ');
        if (blank == nullptr) {
            const std::string shown(value, std::strcspn(value, ":"));  // never a key
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "Error Crypto Attribute %s\n", shown.c_str());
            return true;
        }
        const std::string suite(blank + 1, std::strcspn(blank + 1, " "));
        int known = -1;
        for (int s = 0; s < kSuites && known < 0; ++s)
            if (suite == kSuiteNames[s]) known = s;
        // An unknown suite does not end the search; the offer may list further crypto lines with
        // one that the phone supports.
        if (known < 0) continue;
        const char* colon = std::strchr(value, ':');
        if (colon == nullptr) return true;
        const VOICE_PARAM* media = answer.call != nullptr ? &answer.call->media : nullptr;
        // The key of the call's previous negotiation, if there was one. It has to be read before
        // sipua_sdp_negotiate runs again, because that clears the whole media record.
        const char* stored = media == nullptr ? ""
                             : kind == SIPUA_SDP_AUDIO ? media->szAudioSRTPEncodeOption
                                                       : media->szVideoSRTPEncodeOption;
        const char* stored_blank = std::strchr(stored, ' ');
        const char* stored_colon = std::strchr(stored, ':');
        // Takes over the offered text up to and including the colon, such as "1
        // AES_CM_128_HMAC_SHA1_80 inline:". The tag must return unchanged, as srtp_options later
        // pairs the two sides' lines by it; the offerer's key is left behind.
        std::string crypto(value, static_cast<std::size_t>(colon - value + 1));
        // When the stored option has the same suite its key is used again, so a new answer within
        // the call does not change the phone's key. Another suite, or no stored option, calls for
        // a fresh key.
        if (stored_blank != nullptr && stored_colon != nullptr &&
            std::string(stored_blank + 1, std::strcspn(stored_blank + 1, " ")) == suite) {
            crypto += stored_colon + 1;
        } else {
            char key[kKeyTextSize];
            // If no key can be made, the stream stays without a crypto line and keeps its offered
            // protocol.
            if (!fresh_key(key)) return true;
            crypto += key;
            OPENSSL_cleanse(key, sizeof key);
        }
        // A stored key is copied with whatever followed it, which may already include this suffix.
        // The search stops it from being appended a second time.
        if (answer.phone.voice_encrypt_type == 1 && answer.line->server_type == 1 &&
            crypto.find(kKeyLifetimeMki) == std::string::npos)
            crypto += kKeyLifetimeMki;
        add_attribute(answer.sdp, position, "crypto", crypto.c_str());
        // add_attribute has been given the text by now, so this working copy of the key is
        // overwritten before its memory is released. OPENSSL_cleanse is used since a plain memset
        // could be optimised away.
        OPENSSL_cleanse(&crypto[0], crypto.size());
        // Also applies to a stream offered as RTP/AVP with a crypto line: once the answer carries
        // a key, its protocol says RTP/SAVP.
        set_proto(answer.sdp, position, kSavp);
        return true;
    }
    // No offered suite was known. Nothing was added and the stream keeps its offered protocol;
    // true still tells the caller that SRTP is on for the account.
    return true;
}

int offered_direction(const sdp_message_t* sdp, int position) {
    for (int i = 0; sdp_message_get_attribute(sdp, position, i) != nullptr; ++i) {
        const int direction = direction_of(sdp_message_get_attribute_field(sdp, position, i));
        if (direction >= 0) return direction;
    }
    // Unlike sipua_sdp_get_direction, a missing direction is not reported as sendrecv, so that
    // answer_stream can leave the attribute out of the answer too.
    return -1;
}

// The value of the first attribute of the field in the stream, NULL when none.
const char* attribute_value(const sdp_message_t* sdp, int position, const char* field) {
    for (int i = 0; sdp_message_get_attribute(sdp, position, i) != nullptr; ++i) {
        const char* name = sdp_message_get_attribute_field(sdp, position, i);
        if (name != nullptr && std::strcmp(name, field) == 0) return sdp_message_get_attribute_value(sdp, position, i);
    }
    return nullptr;
}

// Answers the offered stream with the port; streams of their kind offered counts them.
void answer_stream(const answer_t& answer, int offered_position, int port, int offered_of_kind) {
    const sdp_message_t* offer = answer.offer;
    const int kind = kind_of(sdp_message_get_media_type(offer, offered_position));
    // The stream goes in with port 0 and gets its real port once a codec has matched. It is
    // appended at the end, which is why its position is the new count minus one.
    sdp_message_add_media(answer.sdp, text(sdp_message_get_media_type(offer, offered_position)), text("0"), nullptr,
                          text(sdp_message_get_media_proto(offer, offered_position)));
    const int position = media_count(answer.sdp) - 1;
    // Replaces the half-built stream with a rejected copy of the offered one. An answer must have
    // one m= line per offered line, in the same order, so a refused stream cannot simply be
    // dropped.
    const auto reject = [&] {
        remove_media(answer.sdp, position);
        add_rejected_copy(answer.sdp, offer, offered_position);
    };
    // The order of the tests matters: for an unknown kind the caller passes port 0, and
    // answer_codecs is not run with a negative kind.
    if (port == 0 || kind < 0 || !answer_codecs(answer, position, offered_position, kind)) {
        reject();
        return;
    }
    sdp_message_set_media_port(answer.sdp, position, number(port));
    const bool srtp = answer_crypto(answer, position, offered_position, kind);
    // SRTP is off but the stream was offered as RTP/SAVP. If it is the sole stream of its kind, it
    // is answered as RTP/AVP. With several, it is rejected so that a later one can be taken: for
    // audio SAVP followed by audio AVP, the second is answered.
    if (!srtp && answer.phone.voice_encrypt_type == 0 && is_proto(answer.sdp, position, kSavp)) {
        if (offered_of_kind > 1) {
            reject();
            return;
        }
        set_proto(answer.sdp, position, kAvp);
    }
    const int offered = offered_direction(offer, offered_position);
    if (offered >= 0) {
        // Both conditions are needed: the call must be in the held state and the hold must come
        // from this phone. Otherwise the normal table applies.
        const bool held = answer.call != nullptr && answer.call->status == SIPUA_CALL_HELD && answer.call->local_hold != 0;
        add_attribute(answer.sdp, position, kDirectionNames[held ? kHeldAnswerDirection[offered] : kAnswerDirection[offered]],
                      nullptr);
    }
    if (kind != SIPUA_SDP_AUDIO) return;
    // ptime comes from the offer's first audio stream, not necessarily the one being answered, and
    // is echoed only when the account has a ptime of its own.
    const int first_audio = first_of_kind(offer, SIPUA_SDP_AUDIO);
    const char* ptime = attribute_value(offer, first_audio, "ptime");
    if (answer.line->ptime > 0 && ptime != nullptr) add_attribute(answer.sdp, position, "ptime", std::to_string(std::atoi(ptime)).c_str());
    const int event = sipua_sdp_telephone_event_pt(offer);
    // 0 means that the offer has no telephone-event. The answer uses the offered number, so both
    // sides send events under the same payload.
    if (event > 0) add_telephone_event(answer.line, answer.sdp, position, event);
}

bool answered(const sdp_message_t* sdp, int kind) { return sipua_sdp_find_media(sdp, kind) >= 0; }

// Whether an answered stream of the kind runs RTP/SAVP.
bool answered_savp(const sdp_message_t* sdp, int kind) {
    for (int position = 0; position < media_count(sdp); ++position)
        if (kind_of(sdp_message_get_media_type(sdp, position)) == kind && port_of(sdp, position) != 0 &&
            is_proto(sdp, position, kSavp))
            return true;
    return false;
}

// Sets the ports to 0 and leaves the streams in place, so the positions still line up with the
// offer.
void reject_answered(sdp_message_t* sdp, int kind) {
    for (int position = 0; position < media_count(sdp); ++position)
        if (kind_of(sdp_message_get_media_type(sdp, position)) == kind && port_of(sdp, position) != 0)
            sdp_message_set_media_port(sdp, position, text("0"));
}

// ---- Usable media -------------------------------------------------------------------------

enum security_t { SECURITY_SAVP, SECURITY_PLAIN_CRYPTO, SECURITY_PLAIN, SECURITY_OTHER };

security_t stream_security(const sdp_message_t* sdp, int position) {
    if (is_proto(sdp, position, kSavp)) return SECURITY_SAVP;
    if (!is_proto(sdp, position, kAvp)) return SECURITY_OTHER;
    return has_attribute(sdp, position, "crypto") ? SECURITY_PLAIN_CRYPTO : SECURITY_PLAIN;
}

security_t kind_security(const LineContext* line, const sdp_message_t* sdp, int kind) {
    // Without srtp_offer the first stream with a nonzero port speaks for the kind. The caller has
    // made sure that there is one.
    if (line->srtp_offer == 0) return stream_security(sdp, sipua_sdp_find_media(sdp, kind));
    bool savp = false;
    bool plain = false;
    for (int position = 0; position < media_count(sdp); ++position) {
        if (kind_of(sdp_message_get_media_type(sdp, position)) != kind || port_of(sdp, position) == 0) continue;
        (is_proto(sdp, position, kSavp) ? savp : plain) = true;
    }
    // The offer has both a secure and another stream of this kind, so either SRTP setting can be
    // served. It is reported like RTP/AVP with crypto, which sipua_sdp_usable_media accepts in
    // both cases.
    if (savp && plain) return SECURITY_PLAIN_CRYPTO;
    return savp ? SECURITY_SAVP : SECURITY_PLAIN;
}

// A body counts when it holds bytes: a Content-Length of 0 leaves none (a message being built
// may still carry the parser's "0" after its body was added).
bool has_body(const core_message_t* message) {
    for (const core_list_node_t* node = message->body_list.first; node != nullptr; node = node->next) {
        const auto* body = static_cast<const core_body_t*>(node->element);
        if (body != nullptr && body->body != nullptr && body->length > 0) return true;
    }
    return false;
}

// ---- Negotiation ----------------------------------------------------------------------------

// The first payload of the answer's stream that the offer's stream lists too, by number or by
// name; telephone-event only when nothing else is common. -1 when none.
int common_payload(const sdp_message_t* answer, int answer_position, const sdp_message_t* offer, int offer_position) {
    // Remembers the first common telephone-event while the search goes on. With answer "101 0" and
    // offer "0 101", 101 is only noted and 0 is returned as the codec.
    int events_only = -1;
    for (int a = 0; a < payload_count(answer, answer_position); ++a) {
        const offered_t mine = offered_payload(answer, answer_position, a);
        for (int o = 0; o < payload_count(offer, offer_position); ++o) {
            const offered_t theirs = offered_payload(offer, offer_position, o);
            // The name comparison pairs codecs whose dynamic numbers differ: iLBC as 97 in the
            // answer and 98 in the offer is common, and the answer's 97 is returned. An empty name
            // can match by number only.
            const bool same = mine.payload == theirs.payload ||
                              (mine.name[0] != '\0' && core_util_strcasecmp(mine.name, theirs.name) == 0);
            if (!same) continue;
            if (core_util_strcasecmp(mine.name, kTelephoneEvent) != 0) return mine.payload;
            if (events_only < 0) events_only = mine.payload;
        }
    }
    return events_only;
}

int first_bandwidth(const sdp_message_t* sdp, int position) {
    const char* value = sdp_message_get_bandwidth_value(sdp, position, 0);
    return value != nullptr ? std::atoi(value) : 0;
}

// The remote media address of the stream: its own c=, else (also for 0.0.0.0) the session's,
// through the account's resolver.
void remote_address(const sdp_message_t* remote, int position, char (&out)[48]) {
    const char* address = sdp_message_get_connection_address(remote, position, 0);
    if (address == nullptr || std::strcmp(address, "0.0.0.0") == 0) {
        const char* session = sdp_message_get_connection_address(remote, -1, 0);
        if (session != nullptr) address = session;
    }
    // Emptied first, so the field reads as an empty string when there is no address at all.
    out[0] = '\0';
    if (address != nullptr) sipua_misc_resolve_host(address, out, static_cast<int>(sizeof out));
    out[sizeof out - 1] = '\0';
}

// The crypto value of the stream with the tag, NULL when none.
const char* crypto_with_tag(const sdp_message_t* sdp, int position, const std::string& tag) {
    for (int i = 0; sdp_message_get_attribute(sdp, position, i) != nullptr; ++i) {
        const char* field = sdp_message_get_attribute_field(sdp, position, i);
        const char* value = sdp_message_get_attribute_value(sdp, position, i);
        if (field == nullptr || value == nullptr || std::strcmp(field, "crypto") != 0) continue;
        // The tag is compared as a whole up to the blank, so tag "1" does not pick the line "10
        // ...".
        if (tag == std::string(value, std::strcspn(value, " "))) return value;
    }
    return nullptr;
}

// The SRTP options of the stream: the tag of the answer's first crypto line, the phone's value
// of it to encode and the peer's to decode.
void srtp_options(const sdp_message_t* answer, const sdp_message_t* local, const sdp_message_t* remote, int position,
                  char (&encode)[100], char (&decode)[100]) {
    // The answer decides which suite is in use, so the tag comes from it even when the phone made
    // the offer. Without a crypto line there, both options keep the empty text that the caller's
    // memset gave them.
    const char* first = attribute_value(answer, position, "crypto");
    if (first == nullptr) return;
    const std::string tag(first, std::strcspn(first, " "));
    const char* mine = crypto_with_tag(local, position, tag);
    if (mine == nullptr) return;
    const char* theirs = crypto_with_tag(remote, position, tag);
    // The options are set as a pair: if the peer has no line with the tag, the phone's own key is
    // not stored either.
    sipua_media_set_text(encode, theirs != nullptr ? mine : "");
    if (theirs != nullptr) sipua_media_set_text(decode, theirs);
}

struct pair_t {
    const sdp_message_t* offer;
    const sdp_message_t* answer;
    // local and remote point to the same two SDPs as offer and answer, assigned by who answered.
    // Payloads are chosen by offer and answer; addresses, ports and keys are read by local and
    // remote.
    const sdp_message_t* local;
    const sdp_message_t* remote;
    bool srtp;
};

// The fields of one kind from the answer's stream at the position; false without a common
// payload, or for audio when it is telephone-event.
struct kind_fields_t {
    int32_t* payload;
    // A pointer to the whole array rather than to its first character, because
    // sipua_media_set_text takes the size from the type. It lets fill_kind write the audio and the
    // video fields through the same code.
    char (*remote_ip)[48];
    char (*name)[16];
    char (*params)[100];
    int32_t* remote_port;
    int32_t* local_port;
    int32_t* remote_bandwidth;
    int32_t* local_bandwidth;
    char (*encode)[100];
    char (*decode)[100];
};

bool fill_kind(const pair_t& pair, int kind, const kind_fields_t& fields) {
    // The position found in the answer is used below for both SDPs, since an answer lists its
    // streams in the order of the offer.
    const int position = sipua_sdp_find_media(pair.answer, kind);
    if (position < 0) return false;
    const int chosen = common_payload(pair.answer, position, pair.offer, sipua_sdp_find_media(pair.offer, kind));
    if (chosen < 0) return false;
    char name[SIPUA_SDP_NAME_SIZE];
    // The result is not needed: name is written in either case, and may come from the account's
    // codec list or be empty.
    sipua_sdp_rtpmap_name(pair.answer, position, chosen, name);
    // An audio stream with nothing but telephone-event in common cannot carry speech, so it counts
    // as no common codec. The test stands before the first write to the record.
    if (kind == SIPUA_SDP_AUDIO && core_util_strcasecmp(name, kTelephoneEvent) == 0) return false;
    *fields.payload = chosen;
    remote_address(pair.remote, position, *fields.remote_ip);
    sipua_media_set_text(*fields.name, name);
    char params[SIPUA_SDP_PARAMS_SIZE] = "";
    sipua_sdp_fmtp_params(pair.answer, position, chosen, params);
    sipua_media_set_text(*fields.params, params);
    *fields.remote_port = port_of(pair.remote, position);
    *fields.local_port = port_of(pair.local, position);
    *fields.remote_bandwidth = first_bandwidth(pair.remote, position);
    *fields.local_bandwidth = first_bandwidth(pair.local, position);
    if (pair.srtp) srtp_options(pair.answer, pair.local, pair.remote, position, *fields.encode, *fields.decode);
    return true;
}

}  // namespace

void sipua_sdp::add_answer_media(LineContext* line, int call_id, sipua_call_ext_t* call, sdp_message_t* sdp,
                                 const sdp_message_t* offer) {
    if (offer == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "create m: src sdp null\n");
        return;
    }
    if (sdp == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "create m: dst sdp null\n");
        return;
    }
    const answer_t answer{line, call_id, call, sdp, offer, phone()};
    // Counted before any stream is answered, because answer_stream must know whether further
    // streams of the kind are still to come. Streams with port 0 are included.
    int offered[kKinds] = {0, 0};
    for (int position = 0; position < media_count(offer); ++position) {
        const int kind = kind_of(sdp_message_get_media_type(offer, position));
        if (kind >= 0) ++offered[kind];
    }
    // An answer with audio alone keeps video counted as accepted throughout.
    const bool audio_only = call != nullptr && call->answer_audio_only != 0;
    // Evaluated anew for each stream against the answer built so far. With audio_only set, video
    // looks accepted from the start, so each offered video stream takes the rejecting path.
    const auto accepted = [&](int kind) { return (kind == SIPUA_SDP_VIDEO && audio_only) || answered(sdp, kind); };
    for (int position = 0; position < media_count(offer); ++position) {
        const int kind = kind_of(sdp_message_get_media_type(offer, position));
        // A stream offered with port 0 is already disabled, but it still gets its line in the
        // answer to keep the positions equal.
        if (port_of(offer, position) == 0) {
            add_rejected_copy(sdp, offer, position);
            continue;
        }
        if (kind < 0) {
            // Port 0 leads answer_stream straight to its reject path, so media other than audio
            // and video is declined.
            answer_stream(answer, position, 0, 0);
            continue;
        }
        const int port = sipua_port_stun_map_rtp_port(call_id, kind);
        if (!accepted(kind)) {
            answer_stream(answer, position, port, offered[kind]);
            continue;
        }
        // A second stream of a kind is normally refused. The exception is an RTP/SAVP stream when
        // the phone prefers security, the account has SRTP on and the accepted stream is not
        // RTP/SAVP itself.
        const bool prefer_savp = answer.phone.voice_encrypt_type == 0 && answer.phone.neg_priority == 1 &&
                                 line->srtp_encryption != 0 && is_proto(offer, position, kSavp) &&
                                 !answered_savp(sdp, kind) && !(kind == SIPUA_SDP_VIDEO && audio_only);
        if (!prefer_savp) {
            add_rejected_copy(sdp, offer, position);
            continue;
        }
        // The earlier stream is turned off first, so that one stream per kind stays active. For
        // audio RTP/AVP followed by audio RTP/SAVP, the first goes to port 0 and the second gets
        // the port.
        reject_answered(sdp, kind);
        answer_stream(answer, position, port, offered[kind]);
    }
}

int sipua_sdp_usable_media(const core_message_t* message) {
    if (message == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "Sip Message is NULL!\n");
        return SIPUA_SDP_NO_BODY;
    }
    if (!has_body(message)) return SIPUA_SDP_NO_BODY;
    // The parsed SDP belongs to this function and has to be freed on each return below.
    sdp_message_t* sdp = ecore_get_sdp_info(message);
    if (sdp == nullptr) return SIPUA_SDP_NOT_SDP;
    if (media_count(sdp) == 0) {
        sdp_message_free(sdp);
        return SIPUA_SDP_NO_MEDIA;
    }
    const LineContext* line = sipua_util_line_context();
    const int voice_encrypt_type = phone().voice_encrypt_type;
    int usable = 0;
    // Without an account the loop does not run and the result is 0: there is media, but none of it
    // can be used.
    for (int kind = 0; line != nullptr && kind < kKinds; ++kind) {
        const int position = sipua_sdp_find_media(sdp, kind);
        // Only the first stream with a nonzero port is checked for codecs, even if the offer has
        // more of the kind.
        if (position < 0 || !stream_has_local_codec(line, sdp, position, kind)) continue;
        if (voice_encrypt_type == 1) {
            const security_t security = kind_security(line, sdp, kind);
            // With voice_encrypt_type 1 the offer must suit the account: SRTP on refuses RTP/AVP
            // without crypto, SRTP off refuses RTP/SAVP. RTP/AVP with crypto passes both ways.
            if ((security == SECURITY_PLAIN && line->srtp_encryption == 1) ||
                (security == SECURITY_SAVP && line->srtp_encryption == 0))
                continue;
        }
        // Audio (kind 0) sets bit 1 and video (kind 1) sets bit 2, so an offer with both usable
        // gives 3.
        usable |= 1 << kind;
    }
    sdp_message_free(sdp);
    return usable;
}

int sipua_sdp_rtpmap_name(const sdp_message_t* sdp, int position, int payload, char* out) {
    if (out == nullptr) return -1;
    if (sdp != nullptr && offered_name(sdp, position, payload, out)) return 0;
    out[0] = '\0';
    const LineContext* line = sipua_util_line_context();
    for (const sipua_codec_entry_t* codec = line != nullptr ? line->codecs.next : nullptr; codec != nullptr;
         codec = codec->next) {
        // The first entry with the number wins, whether enabled or not and whatever its media
        // kind. The result stays -1 even then, so a caller that wants this name must look at out.
        if (codec->payload_type != payload) continue;
        copy_until(out, SIPUA_SDP_NAME_SIZE, codec->name, '\0');
        break;
    }
    return -1;
}

int sipua_sdp_fmtp_params(const sdp_message_t* sdp, int position, int payload, char* out) {
    const char* params = sdp != nullptr ? payload_attribute(sdp, position, "fmtp", payload) : nullptr;
    if (params == nullptr || out == nullptr) return -1;
    // The text ends at the first slash: "18 annexb=no" gives "annexb=no", and anything from a
    // slash onwards is lost.
    copy_until(out, SIPUA_SDP_PARAMS_SIZE, params, '/');
    return 0;
}

int sipua_sdp_telephone_event_pt(const sdp_message_t* sdp) {
    const int position = first_of_kind(sdp, SIPUA_SDP_AUDIO);
    int first = 0;
    for (int index = 0; position >= 0 && index < payload_count(sdp, position); ++index) {
        const offered_t listed_payload = offered_payload(sdp, position, index);
        if (core_util_strcasecmp(listed_payload.name, kTelephoneEvent) != 0) continue;
        // Events at other clock rates (wideband codecs) do not serve the phone's 8 kHz audio.
        const char* rtpmap = payload_attribute(sdp, position, "rtpmap", listed_payload.payload);
        const char* rate = rtpmap != nullptr ? std::strchr(rtpmap, '/') : nullptr;
        // An event without a stated rate is taken as 8 kHz. With 110 at 48000 and 101 at 8000 the
        // result is 101; with 110 alone, first holds it and it is returned after the loop.
        if (rate == nullptr || std::atoi(rate + 1) == 8000) return listed_payload.payload;
        if (first == 0) first = listed_payload.payload;
    }
    return first;
}

int sipua_sdp_negotiate(const core_message_t* offer, const core_message_t* answer, int local_is_answer,
                        VOICE_PARAM* media) {
    sdp_message_t* offered = ecore_get_sdp_info(offer);
    sdp_message_t* answered_sdp = ecore_get_sdp_info(answer);
    int result = -1;
    if (offered != nullptr && answered_sdp != nullptr && media != nullptr) {
        const LineContext* line = sipua_util_line_context();
        const bool phone_answered = local_is_answer != 0;
        // The phone's role decides which SDP is its own: as answerer its side is the answer and
        // the peer's is the offer, as offerer the reverse.
        const pair_t pair{offered, answered_sdp, phone_answered ? answered_sdp : offered,
                          phone_answered ? offered : answered_sdp, line != nullptr && line->srtp_encryption != 0};
        // Clears the previous negotiation, SRTP options included. When no common audio codec is
        // found, the record therefore stays cleared but for the few fields set below; when an SDP
        // is missing, it is not touched at all.
        std::memset(media, 0, sizeof *media);
        sipua_media_set_text(media->szLocalIP, line != nullptr && line->address_family == AF_INET6 ? "::" : "0.0.0.0");
        media->iDTMFPayload = sipua_sdp_telephone_event_pt(answered_sdp);
        if (line != nullptr && line->ptime > 0) {
            const char* ptime = attribute_value(answered_sdp, sipua_sdp_find_media(answered_sdp, SIPUA_SDP_AUDIO), "ptime");
            // Despite its name the field receives the packet time: the answer's ptime, or the
            // account's when the answer has none. It stays 0 if the account sets no ptime.
            media->iAudioCodecRate = ptime != nullptr ? std::atoi(ptime) : line->ptime;
        }
        const kind_fields_t audio{&media->iAudioEncPayload,      &media->szAudioRemoteIP,        &media->szAudioEncCodecName,
                                  &media->szAudioEncCodecPara,   &media->iAudioRemotePort,       &media->iAudioLocalPort,
                                  &media->iAudioRemoteBandwidth, &media->iAudioLocalBandwidth,   &media->szAudioSRTPEncodeOption,
                                  &media->szAudioSRTPDecodeOption};
        const kind_fields_t video{&media->iVideoEncPayload,      &media->szVideoRemoteIP,        &media->szVideoEncCodecName,
                                  &media->szVideoEncCodecPara,   &media->iVideoRemotePort,       &media->iVideoLocalPort,
                                  &media->iVideoRemoteBandwidth, &media->iVideoLocalBandwidth,   &media->szVideoSRTPEncodeOption,
                                  &media->szVideoSRTPDecodeOption};
        if (fill_kind(pair, SIPUA_SDP_AUDIO, audio)) {
            // Video is optional, so its result is ignored. If it fails, its fields keep the zeros
            // from the memset and the negotiation still succeeds on audio.
            fill_kind(pair, SIPUA_SDP_VIDEO, video);
            const int direction = sipua_sdp_get_direction(answered_sdp, SIPUA_SDP_AUDIO);
            if (phone_answered) {
                media->iAudioSendRecv = direction;
                media->iVideoSendRecv = sipua_sdp_get_direction(answered_sdp, SIPUA_SDP_VIDEO);
            } else {
                // The answer is the peer's here, so its direction is seen from the other end: a
                // peer that answers sendonly makes the phone recvonly. sendrecv and inactive read
                // the same from both ends.
                const int swapped = direction == SIPUA_SDP_SENDONLY   ? SIPUA_SDP_RECVONLY
                                    : direction == SIPUA_SDP_RECVONLY ? SIPUA_SDP_SENDONLY
                                                                      : direction;
                // When the phone made the offer, video follows the audio direction; the answer's
                // own video direction is not read.
                media->iAudioSendRecv = media->iVideoSendRecv = swapped;
            }
            result = 0;
        }
    }
    // Both parsed copies are released on success and failure alike. The record holds copied texts,
    // so nothing in it points into them.
    sdp_message_free(offered);
    sdp_message_free(answered_sdp);
    return result;
}

int sipua_call_negotiate_media(int call_id, int role) {
    sipua_call_ext_t* call = sipua_call_get_ext(call_id);
    // Both messages must have been saved on the call beforehand. Returning here leaves the media
    // record of an earlier negotiation as it was.
    if (call == nullptr || call->offer == nullptr || call->answer == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "Offer or answer is EMPTY! Call maybe not answered!\n");
        return -1;
    }
    return sipua_sdp_negotiate(call->offer, call->answer, role == SIPUA_NEGOTIATE_AS_ANSWERER ? 1 : 0, &call->media);
}
