// Digest authentication of the stack: credentials, the challenge cache and the builders.
#include "stack/auth/ecore_auth.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "msg/auth.h"
#include "msg/md5.h"
#include "msg/message.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/auth/ecore_milenage.h"
#include "stack/context/ecore_context.h"
#include "stack/ecore_ua_services.h"

namespace {

const char kHexDigits[] = "0123456789abcdef";
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Longest nonce text (without quotes) a challenge may carry.
constexpr size_t kMaxNonceLength = 2047;

// Takes the head by reference, so the owner's pointer ends up null and a second call finds an
// empty list. The next pointer is read before the node is freed, because the node can't be touched
// afterwards.
void free_credentials(ecore_auth_info_t*& head) {
    while (head != nullptr) {
        ecore_auth_info_t* next = head->next;
        core_util_free(head);
        head = next;
    }
}

// The credential list and the challenge cache live in the calling thread's stack context.
ecore_context_t& tables() { return *ecore_context_get(); }

// One piece of an MD5 input; pieces are joined with colons.
struct md5_piece {
    // Borrowed, not copied: the memory must outlive the MD5 call. The explicit length lets a piece
    // hold raw digest bytes, which may contain zeros.
    const void* data;
    size_t length;
};

// A null text becomes a piece of length 0, so callers can pass optional values without checking
// them first.
md5_piece text_piece(const char* text) {
    return {text != nullptr ? text : "", text != nullptr ? std::strlen(text) : 0};
}

// Feeds the pieces to one running MD5 with a colon before each piece but the first. An empty piece
// still keeps its colon: "u", "" and "p" are hashed as "u::p", so a missing value can't shift its
// neighbours.
void md5_colon_joined(std::initializer_list<md5_piece> pieces, uint8_t digest[16]) {
    core_md5_ctx_t context;
    core_md5_init(&context);
    bool first = true;
    for (const md5_piece& piece : pieces) {
        if (!first) core_md5_update(&context, ":", 1);
        core_md5_update(&context, piece.data, piece.length);
        first = false;
    }
    core_md5_final(digest, &context);
}

void md5_hex_colon_joined(std::initializer_list<md5_piece> pieces, ecore_hashhex_t out) {
    uint8_t digest[16];
    md5_colon_joined(pieces, digest);
    ecore_digest_to_hex(digest, out);
}

// Two nulls do not count as equal here, so an absent qop or algorithm matches no name.
bool equal_ignoring_case(const char* a, const char* b) {
    return a != nullptr && b != nullptr && core_util_strcasecmp(a, b) == 0;
}

// The text without one pair of surrounding double quotes.
std::string unquoted(const char* text) {
    // Null gives an empty string. A lone quote character stays as it is, since two characters are
    // the least that can form a pair.
    if (text == nullptr) return std::string();
    const size_t length = std::strlen(text);
    if (length >= 2 && text[0] == '"' && text[length - 1] == '"') return std::string(text + 1, length - 2);
    return std::string(text);
}

// A challenge realm matches a credential realm as it stands or inside double quotes.
bool realm_matches(const char* challenge_realm, const char* credential_realm) {
    // A challenge without a realm accepts any credential realm.
    if (challenge_realm == nullptr) return true;
    if (core_util_strcasecmp(challenge_realm, credential_realm) == 0) return true;
    const size_t length = std::strlen(challenge_realm);
    // The length check comes before the bounded comparison so that a mere prefix can't match. The
    // challenge realm "home" with its quotes has 6 characters, so only a credential realm of
    // exactly 4 is compared with its inside.
    return length >= 2 && challenge_realm[0] == '"' && challenge_realm[length - 1] == '"' &&
           std::strlen(credential_realm) == length - 2 &&
           core_util_strncasecmp(challenge_realm + 1, credential_realm, length - 2) == 0;
}

}  // namespace

// ---- Hex and Base64 ----------------------------------------------------------------------------

char* ecore_bytes_to_hex(const uint8_t* bytes, size_t n, char* out) {
    // The buffer must hold 2 * n + 1 characters. The high half of each byte goes first, so 0x3f
    // becomes "3f".
    for (size_t i = 0; i < n; ++i) {
        *out++ = kHexDigits[bytes[i] >> 4];
        *out++ = kHexDigits[bytes[i] & 0x0f];
    }
    *out = '\0';
    // Points at the terminating zero, not at the start of the text, so a caller can go on writing
    // from there.
    return out;
}

void ecore_digest_to_hex(const uint8_t digest[16], ecore_hashhex_t out) { ecore_bytes_to_hex(digest, 16, out); }

// Gives 0 to 63 for a Base64 character and -1 for the padding sign. Any other character counts as
// 0, the same as 'A', so the decoder doesn't reject foreign characters such as line breaks but
// turns them into data bits.
int ecore_base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    if (c == '=') return -1;
    return 0;
}

// Returns a new buffer, or null on null text, negative length or failed allocation. The reported
// length includes the terminating zero: "QUJD" decodes to "ABC" and reports 4. Callers that need
// the number of data bytes must subtract one.
char* ecore_base64_decode(const char* text, int length, int* out_length) {
    if (text == nullptr || length < 0) return nullptr;
    // Four characters yield at most three bytes; the 8 extra bytes cover the rounding down and the
    // terminating zero.
    auto* out = static_cast<char*>(core_util_malloc(static_cast<size_t>(length) * 3 / 4 + 8));
    if (out == nullptr) return nullptr;
    int written = 0;
    // Each group of up to four characters gives one byte less than the characters before its
    // first "="; a "=" ends the text.
    for (int start = 0; start < length; start += 4) {
        int values[4] = {0, 0, 0, 0};
        // Counts the characters before the padding or the end of the text. It drives the output
        // below: with "QUI=" it stops at 3, and two bytes, "AB", are written.
        int data = 0;
        bool padded = false;
        for (; data < 4 && start + data < length; ++data) {
            const int value = ecore_base64_value(text[start + data]);
            if (value < 0) {
                padded = true;
                break;
            }
            values[data] = value;
        }
        // Packs four 6-bit values into 24 bits, the first one highest. Positions that were not
        // filled stay 0 and only affect bytes that are not written.
        const uint32_t group = static_cast<uint32_t>(values[0]) << 18 | static_cast<uint32_t>(values[1]) << 12 |
                               static_cast<uint32_t>(values[2]) << 6 | static_cast<uint32_t>(values[3]);
        for (int i = 0; i + 1 < data; ++i) out[written++] = static_cast<char>((group >> (16 - 8 * i)) & 0xff);
        if (padded) break;
    }
    out[written] = '\0';
    if (out_length != nullptr) *out_length = written + 1;
    return out;
}

// Returns a new text, or null on null input, negative length or failed allocation. Unlike the
// decoder, the length it reports leaves out the terminating zero.
char* ecore_base64_encode(const uint8_t* bytes, int length, int* out_length) {
    if (bytes == nullptr || length < 0) return nullptr;
    // Room for at least one group more than the text needs. Together with the zero fill this
    // terminates the result: 16 bytes need 24 characters and get 28.
    const size_t capacity = (static_cast<size_t>(length) / 3 + 2) * 4;
    auto* out = static_cast<char*>(core_util_malloc(capacity));
    if (out == nullptr) return nullptr;
    std::memset(out, 0, capacity);
    int written = 0;
    for (int start = 0; start < length; start += 3) {
        // Number of real bytes in this group, 1 to 3. One more character than that carries data
        // and the rest become "=": the single byte 0x41 gives the group 0x410000 and the text
        // "QQ==".
        const int present = length - start < 3 ? length - start : 3;
        uint32_t group = 0;
        for (int i = 0; i < 3; ++i) group = group << 8 | (i < present ? bytes[start + i] : 0u);
        for (int i = 0; i < 4; ++i)
            out[written++] = i <= present ? kBase64Alphabet[(group >> (18 - 6 * i)) & 0x3f] : '=';
    }
    if (out_length != nullptr) *out_length = written;
    return out;
}

// ---- Digest computation ------------------------------------------------------------------------

void ecore_digest_calc_ha1(const char* algorithm, const char* user, const char* realm, const char* password,
                           const char* nonce, const char* cnonce, ecore_hashhex_t out) {
    uint8_t digest[16];
    // The user, realm and password are hashed as given, so quotes must be stripped beforehand, as
    // build_credentials does for the realm.
    md5_colon_joined({text_piece(user), text_piece(realm), text_piece(password)}, digest);
    // For the session variant the first digest enters the second hash as its 16 raw bytes, not as
    // hex text. build_credentials passes "MD5" and so doesn't take this branch.
    if (equal_ignoring_case(algorithm, "md5-sess")) {
        uint8_t session[16];
        md5_colon_joined({{digest, sizeof digest}, text_piece(nonce), text_piece(cnonce)}, session);
        std::memcpy(digest, session, sizeof digest);
    }
    ecore_digest_to_hex(digest, out);
}

void ecore_digest_calc_response(const char* ha1, const char* nonce, const char* nonce_count, const char* cnonce,
                                const char* qop, int aka, const char* method, const char* uri, const char* hentity,
                                ecore_hashhex_t out) {
    // The qop is compared as one bare word. A quoted value or a list such as "auth,auth-int"
    // matches neither name and selects the form without qop.
    const bool auth_int = equal_ignoring_case(qop, "auth-int");
    const bool with_qop = auth_int || equal_ignoring_case(qop, "auth");
    // Hash of the method and URI. The body hash joins it only for auth-int; otherwise hentity is
    // ignored.
    ecore_hashhex_t ha2;
    if (auth_int)
        md5_hex_colon_joined({text_piece(method), text_piece(uri), text_piece(hentity)}, ha2);
    else
        md5_hex_colon_joined({text_piece(method), text_piece(uri)}, ha2);
    if (with_qop && aka == 0)
        md5_hex_colon_joined({text_piece(ha1), text_piece(nonce), text_piece(nonce_count), text_piece(cnonce),
                              text_piece(qop), text_piece(ha2)},
                             out);
    else
        md5_hex_colon_joined({text_piece(ha1), text_piece(nonce), text_piece(ha2)}, out);
}

// The parameters come in reverse order of the hashed text: the result is the MD5 of first, a colon
// and second. Swapping the arguments gives a different digest without any error.
int ecore_md5_hex_colon_pair(const char* second, const char* first, char* out) {
    if (second == nullptr || first == nullptr || out == nullptr) return CORE_UNDEFINED_ERROR;
    md5_hex_colon_joined({text_piece(first), text_piece(second)}, out);
    return 0;
}

// ---- Credentials -------------------------------------------------------------------------------

int ecore_add_authentication_info(const char* username, const char* userid, const char* password, const char* ha1,
                                  const char* realm) {
    // Either a password or an HA1 is required, but an empty password passes this check even
    // without an HA1; the entry then holds neither.
    if (username == nullptr || username[0] == '\0' || userid == nullptr || userid[0] == '\0' ||
        (password == nullptr && ha1 == nullptr))
        return CORE_BAD_PARAMETER;
    auto* info = static_cast<ecore_auth_info_t*>(core_util_malloc(sizeof(ecore_auth_info_t)));
    if (info == nullptr) return CORE_NO_MEMORY;
    std::memset(info, 0, sizeof *info);
    // Each copy is limited to one less than the field, and the record was zeroed before, so a text
    // that is too long is cut and the last byte stays zero.
    core_util_strncpy(info->username, username, sizeof info->username - 1);
    core_util_strncpy(info->userid, userid, sizeof info->userid - 1);
    // A non-empty password wins and the HA1 is then dropped, so an entry never holds both.
    // build_credentials relies on the HA1 field being empty to compute the digest from the
    // password.
    if (password != nullptr && password[0] != '\0')
        core_util_strncpy(info->password, password, sizeof info->password - 1);
    else if (ha1 != nullptr)
        core_util_strncpy(info->ha1, ha1, sizeof info->ha1 - 1);
    if (realm != nullptr) core_util_strncpy(info->realm, realm, sizeof info->realm - 1);

    // A reference to the head in the context, so the assignment below changes the list itself. New
    // entries go to the front without a check for duplicates, which means the lookup meets the
    // newest entry first.
    ecore_auth_info_t*& head = tables().credentials;
    info->next = head;
    if (head != nullptr) head->previous = info;
    head = info;
    return 0;
}

int ecore_clear_authentication_info() {
    free_credentials(tables().credentials);
    return 0;
}

// Picks a credential in two passes. The first looks for the user name, the second accepts any user
// name. In both, an entry that names the challenge's realm is returned at once, while one without
// a realm is only remembered as a fallback. So a realm entry of another user is preferred to an
// entry of the right user without a realm. The result belongs to the list and is valid until the
// list is cleared.
ecore_auth_info_t* ecore_find_authentication_info(const char* username, const char* realm) {
    ecore_auth_info_t* remembered = nullptr;
    ecore_auth_info_t* const head = tables().credentials;
    for (ecore_auth_info_t* info = head; info != nullptr; info = info->next) {
        if (username == nullptr || core_util_strcasecmp(info->username, username) != 0) continue;
        // A later match overwrites an earlier one here, so with several entries of the user
        // without a realm the one added first is kept.
        if (info->realm[0] == '\0')
            remembered = info;
        else if (realm_matches(realm, info->realm))
            return info;
    }
    for (ecore_auth_info_t* info = head; info != nullptr; info = info->next) {
        if (info->realm[0] == '\0') {
            // Only fills the fallback when the first pass found none, so an entry of the right
            // user is not displaced by another user's.
            if (remembered == nullptr) remembered = info;
        } else if (realm_matches(realm, info->realm)) {
            return info;
        }
    }
    return remembered;
}

// ---- Challenge cache ---------------------------------------------------------------------------

namespace {

// Zeroing the whole entry also empties its Call-ID, and an empty Call-ID is what marks an entry as
// free for ecore_add_nonce and skips it in entry_of_call.
void clear_nonce_entry(ecore_nonce_entry_t* entry) {
    core_www_authenticate_free(entry->challenge);
    std::memset(entry, 0, sizeof *entry);
}

// A used entry of the Call-ID. The entry keeps at most 63 characters of it, so only those count.
bool entry_of_call(const ecore_nonce_entry_t& entry, const char* call_id) {
    return entry.call_id[0] != '\0' && core_util_strncasecmp(entry.call_id, call_id, sizeof entry.call_id - 1) == 0;
}

// Compares the realms as they stand in two challenges, quotes included, unlike realm_matches. Two
// missing realms are the same realm; a missing one and a present one are not.
bool same_realm(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return core_util_strcasecmp(a, b) == 0;
}

}  // namespace

// Remembers a challenge under its Call-ID and realm so that answer_from_cache can authenticate
// later requests without another round trip. The challenge is cloned, so the caller keeps its own.
// A failed clone empties the entry rather than leaving it half filled.
int ecore_add_nonce(const char* call_id, const core_www_authenticate_t* challenge, int answer_code,
                    const char* cnonce) {
    if (call_id == nullptr || call_id[0] == '\0' || challenge == nullptr || cnonce == nullptr)
        return CORE_BAD_PARAMETER;
    ecore_nonce_entry_t* const nonces = tables().nonces;
    ecore_nonce_entry_t* free_entry = nullptr;
    for (int i = 0; i < ECORE_NONCE_ENTRIES; ++i) {
        ecore_nonce_entry_t* entry = &nonces[i];
        if (entry->call_id[0] == '\0') {
            // The search goes on after a free entry is found, because a matching entry may sit
            // behind a gap left by ecore_delete_nonce. Stopping here could store the same realm
            // twice for one call.
            if (free_entry == nullptr) free_entry = entry;
            continue;
        }
        if (!entry_of_call(*entry, call_id) || !same_realm(entry->challenge->realm, challenge->realm)) continue;
        // A new challenge of the same realm starts counting again with a new client nonce.
        core_www_authenticate_free(entry->challenge);
        // Cleared before cloning so that clear_nonce_entry, on a failed clone, doesn't free the
        // old challenge a second time.
        entry->challenge = nullptr;
        if (core_www_authenticate_clone(challenge, &entry->challenge) != 0) {
            clear_nonce_entry(entry);
            return CORE_NO_MEMORY;
        }
        core_util_strncpy(entry->cnonce, cnonce, sizeof entry->cnonce - 1);
        entry->nonce_count = 1;
        return 0;
    }
    if (free_entry == nullptr) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Compile with higher MAX_HTTP_AUTH value (current=%i)\n",
                  ECORE_NONCE_ENTRIES);
        return CORE_UNDEFINED_ERROR;
    }
    if (core_www_authenticate_clone(challenge, &free_entry->challenge) != 0) {
        clear_nonce_entry(free_entry);
        return CORE_NO_MEMORY;
    }
    core_util_strncpy(free_entry->call_id, call_id, sizeof free_entry->call_id - 1);
    core_util_strncpy(free_entry->cnonce, cnonce, sizeof free_entry->cnonce - 1);
    // The count starts at 1 because answer_challenges has already used this nonce once. The next
    // request from the cache raises it to 2 and sends "00000002".
    free_entry->nonce_count = 1;
    free_entry->answer_code = answer_code;
    return 0;
}

// Returns 0 when at least one entry was removed and -6 when the Call-ID had none.
int ecore_delete_nonce(const char* call_id) {
    if (call_id == nullptr) return CORE_BAD_PARAMETER;
    // Every entry of the Call-ID goes: one call can hold a 401 and a 407 challenge of two realms.
    int result = -6;
    for (ecore_nonce_entry_t& entry : tables().nonces) {
        if (!entry_of_call(entry, call_id)) continue;
        clear_nonce_entry(&entry);
        result = 0;
    }
    return result;
}

// ---- Header building ---------------------------------------------------------------------------

namespace {

enum class digest_algorithm { md5, aka_v1, aka_v2, unsupported };

// A challenge without an algorithm means MD5. The name is compared without quotes and regardless
// of case; other names, "MD5-sess" among them, are unsupported and make build_credentials fail.
digest_algorithm algorithm_of(const char* text) {
    if (text == nullptr) return digest_algorithm::md5;
    const std::string name = unquoted(text);
    if (core_util_strcasecmp(name.c_str(), "MD5") == 0) return digest_algorithm::md5;
    if (core_util_strcasecmp(name.c_str(), "AKAv1-MD5") == 0) return digest_algorithm::aka_v1;
    if (core_util_strcasecmp(name.c_str(), "AKAv2-MD5") == 0) return digest_algorithm::aka_v2;
    return digest_algorithm::unsupported;
}

const char* algorithm_name(digest_algorithm algorithm) {
    switch (algorithm) {
        case digest_algorithm::aka_v1:
            return "AKAv1-MD5";
        case digest_algorithm::aka_v2:
            return "AKAv2-MD5";
        default:
            return "MD5";
    }
}

// Stores a new text in a field of the record; false when the text could not be made.
bool set_field(core_authorization_t* record, void (*setter)(core_authorization_t*, char*), char* copy) {
    // The copy is made in the argument, so this one null check covers failed allocations of both
    // the plain and the quoted copies. Returning false stops the chain of calls in
    // build_credentials.
    if (copy == nullptr) return false;
    setter(record, copy);
    return true;
}

// Checks the challenge, computes the digest response and only then builds the header record, so a
// refused challenge allocates no record. On success the caller owns the record; on the failures
// after the parameter check the output is null. The password must not be null even when an HA1 is
// given; an empty text will do.
int build_credentials(const core_www_authenticate_t* challenge, const char* uri, const char* userid,
                      const char* password, const char* ha1, core_authorization_t** out, const char* method,
                      const char* cnonce, int nonce_count) {
    if (password == nullptr || challenge == nullptr || out == nullptr) return CORE_BAD_PARAMETER;
    *out = nullptr;
    if (challenge->auth_type == nullptr || challenge->nonce == nullptr) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "www_authenticate header is not acceptable.\n");
        return CORE_SYNTAX_ERROR;
    }
    if (challenge->realm == nullptr)
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_WARNING,
                  "www_authenticate header contains an empty realm: contact your admin!\n");
    if (core_util_strcasecmp(challenge->auth_type, "Digest") != 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Authentication method not supported. (Digest only).\n");
        return CORE_UNDEFINED_ERROR;
    }
    const digest_algorithm algorithm = algorithm_of(challenge->algorithm);
    if (algorithm == digest_algorithm::unsupported) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR,
                  "Authentication method not supported. (MD5, AKAv1-MD5, AKAv2-MD5)\n");
        return CORE_UNDEFINED_ERROR;
    }
    // The digest is computed over the nonce without its quotes, while the header further down
    // repeats the challenge's own text with them.
    const std::string nonce = unquoted(challenge->nonce);
    if (nonce.size() > kMaxNonceLength) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "www_authenticate header is not acceptable.\n");
        return CORE_SYNTAX_ERROR;
    }
    // A missing realm is hashed as an empty text, and the header then carries no realm field.
    const std::string realm = unquoted(challenge->realm);
    if (uri == nullptr) uri = "";
    if (userid == nullptr) userid = "";
    if (method == nullptr) method = "";
    if (cnonce == nullptr) cnonce = "";
    // The shortest useful value, "auth", has 4 characters. An empty pair of quotes has 2 and is
    // treated like a challenge without qop.
    const bool with_qop = challenge->qop_options != nullptr && std::strlen(challenge->qop_options) > 3;
    char nonce_count_text[16];
    // Eight lower-case hex digits, so a count of 10 is written "0000000a". The same text goes into
    // the digest and the header; if they differed, the server would compute another response.
    std::snprintf(nonce_count_text, sizeof nonce_count_text, "%08x", static_cast<unsigned>(nonce_count));

    // Request digest. For AKA the password is the key K, and the digest password comes from
    // Milenage over the nonce.
    int aka = 0;
    char aka_password[81] = "";
    if (algorithm != digest_algorithm::md5) {
        aka = algorithm == digest_algorithm::aka_v1 ? 1 : 2;
        if (ecore_digest_calc_aka_password(password, nonce.c_str(), aka, aka_password) == -1)
            return CORE_UNDEFINED_ERROR;
        // From here on the derived password stands in for the key, so the HA1 step below works the
        // same for AKA as for MD5.
        password = aka_password;
    }
    ecore_hashhex_t ha1_hex;
    // A stored HA1 is used as it is and the user, realm and password play no part in it, so it has
    // to belong to the realm of this challenge.
    if (ha1 != nullptr && ha1[0] != '\0')
        core_util_strncpy(ha1_hex, ha1, sizeof ha1_hex - 1);
    else
        ecore_digest_calc_ha1("MD5", userid, realm.c_str(), password, nonce.c_str(), cnonce, ha1_hex);
    ecore_hashhex_t response;
    ecore_digest_calc_response(ha1_hex, nonce.c_str(), nonce_count_text, cnonce, with_qop ? "auth" : nullptr, aka,
                               method, uri, "", response);

    core_authorization_t* record = nullptr;
    if (core_authorization_init(&record) != 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "allocation with authorization_init failed.\n");
        return CORE_NO_MEMORY;
    }
    // Realm, nonce and opaque are copied from the challenge with whatever quotes they came with.
    // User name, URI and response are bare texts here and get their quotes now. The chain stops at
    // the first failed copy, and the partly filled record is freed below.
    bool built = set_field(record, core_authorization_set_auth_type, core_util_strdup("Digest")) &&
                 (challenge->realm == nullptr ||
                  set_field(record, core_authorization_set_realm, core_util_strdup(challenge->realm))) &&
                 set_field(record, core_authorization_set_nonce, core_util_strdup(challenge->nonce)) &&
                 (challenge->opaque == nullptr ||
                  set_field(record, core_authorization_set_opaque, core_util_strdup(challenge->opaque))) &&
                 set_field(record, core_authorization_set_username, core_util_enquote(userid)) &&
                 set_field(record, core_authorization_set_uri, core_util_enquote(uri)) &&
                 set_field(record, core_authorization_set_algorithm, core_util_strdup(algorithm_name(algorithm))) &&
                 set_field(record, core_authorization_set_response, core_util_enquote(response));
    if (built && with_qop)
        built = set_field(record, core_authorization_set_message_qop, core_util_strdup("auth")) &&
                set_field(record, core_authorization_set_nonce_count, core_util_strdup(nonce_count_text)) &&
                set_field(record, core_authorization_set_cnonce, core_util_enquote(cnonce));
    if (!built) {
        core_authorization_free(record);
        return CORE_NO_MEMORY;
    }
    *out = record;
    return 0;
}

}  // namespace

int ecore_build_authorization(const core_www_authenticate_t* challenge, const char* uri, const char* userid,
                              const char* password, const char* ha1, core_authorization_t** out, const char* method,
                              const char* cnonce, int nonce_count) {
    return build_credentials(challenge, uri, userid, password, ha1, out, method, cnonce, nonce_count);
}

int ecore_build_proxy_authorization(const core_proxy_authenticate_t* challenge, const char* uri, const char* userid,
                                    const char* password, const char* ha1, core_proxy_authorization_t** out,
                                    const char* method, const char* cnonce, int nonce_count) {
    return build_credentials(challenge, uri, userid, password, ha1, out, method, cnonce, nonce_count);
}

int ecore_remove_authorization_headers(core_message_t* request) {
    if (request == nullptr) return CORE_BAD_PARAMETER;
    // Counted before the lists are freed, since they are empty afterwards. The message is marked
    // for an update only if something was really removed.
    const int before = core_list_size(&request->www_authenticate_list) + core_list_size(&request->authorization_list) +
                       core_list_size(&request->proxy_authentication_info_list) +
                       core_list_size(&request->proxy_authorization_list);
    core_list_free_as(&request->www_authenticate_list, core_www_authenticate_free);
    core_list_free_as(&request->authorization_list, core_authorization_free);
    core_list_free_as(&request->proxy_authentication_info_list, core_authentication_info_free);
    core_list_free_as(&request->proxy_authorization_list, core_authorization_free);
    if (before > 0) core_message_force_update(request);
    return 0;
}

namespace {

// The credential for a challenge; logs when there is none.
const ecore_auth_info_t* credential_for(const char* user, const core_www_authenticate_t* challenge) {
    const ecore_auth_info_t* info = ecore_find_authentication_info(user, challenge->realm);
    if (info == nullptr)
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "authinfo: No authentication found for %s %s\n", user,
                  challenge->realm != nullptr ? challenge->realm : "");
    return info;
}

// Builds credentials for one challenge and appends them to the request's Authorization (401)
// or Proxy-Authorization (407) list.
int add_credentials(core_message_t* request, const ecore_auth_info_t* info, const core_www_authenticate_t* challenge,
                    int answer_code, const char* cnonce, int nonce_count) {
    // The request URI is used as the digest URI, so the request URI must be final before
    // credentials are added; changing it later makes the response wrong.
    char* uri = nullptr;
    int result = core_uri_to_str(request->req_uri, &uri);
    if (result != 0) return result;
    core_authorization_t* header = nullptr;
    result = build_credentials(challenge, uri, info->userid, info->password, info->ha1, &header, request->method,
                               cnonce, nonce_count);
    core_util_free(uri);
    if (result != 0) return result;
    // Only 407 selects the proxy list; any other code leads to Authorization.
    core_list_t* list = answer_code == 407 ? &request->proxy_authorization_list : &request->authorization_list;
    // Once the list has taken the header, the request owns it. If adding fails it still belongs to
    // this function and must be freed here.
    if (core_list_add(list, header, -1) < 0) {
        core_authorization_free(header);
        return CORE_NO_MEMORY;
    }
    core_message_force_update(request);
    return 0;
}

// Checks that the From URI can name a user before one is looked up: sip and sips need a user part,
// and tel carries its number in the opaque part. Other schemes pass, and it is then up to the user
// extraction to succeed.
bool from_is_valid(const core_message_t* request) {
    if (request == nullptr || request->from == nullptr || request->from->url == nullptr) return false;
    const core_uri_t* uri = request->from->url;
    if (uri->scheme == nullptr) return false;
    if (core_util_strcasecmp(uri->scheme, "sip") == 0 || core_util_strcasecmp(uri->scheme, "sips") == 0)
        return uri->username != nullptr && uri->username[0] != '\0';
    if (core_util_strcasecmp(uri->scheme, "tel") == 0) return uri->opaque != nullptr && uri->opaque[0] != '\0';
    return true;
}

// The request opens or lives in a dialog, so later requests of its Call-ID reuse the challenge.
bool keeps_challenge(const core_message_t* request) {
    const char* method = request->method;
    if (equal_ignoring_case(method, "REGISTER") || equal_ignoring_case(method, "INVITE") ||
        equal_ignoring_case(method, "SUBSCRIBE"))
        return true;
    // A tag in To marks a request inside a dialog. A BYE in a call therefore keeps its challenge,
    // while a MESSAGE sent outside any dialog does not take up a cache entry.
    core_uri_param_t* tag = nullptr;
    return request->to != nullptr && core_uri_param_get_by_name(&request->to->params, "tag", &tag) == 0;
}

const char* call_id_local_part(const core_message_t* request) {
    return request->call_id != nullptr ? request->call_id->number : nullptr;
}

// Answers each challenge of a 401 or 407 with a fresh client nonce. The first failure ends the
// work: the old credentials are gone by then and headers already added stay, so the request
// shouldn't be sent after an error.
int answer_challenges(core_message_t* request, const char* user, const core_message_t* answer) {
    if (core_list_size(&answer->www_authenticate_list) <= 0 && core_list_size(&answer->proxy_authenticate_list) <= 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "authinfo: No WWW-Authenticate or Proxy-Authenticate\n");
        return CORE_SYNTAX_ERROR;
    }
    // Old credentials go first, otherwise the repeated request would carry the rejected header
    // next to the new one.
    ecore_remove_authorization_headers(request);
    const struct {
        const core_list_t* challenges;
        int answer_code;
    } kinds[] = {{&answer->www_authenticate_list, 401}, {&answer->proxy_authenticate_list, 407}};
    for (const auto& kind : kinds) {
        for (int i = 0; i < core_list_size(kind.challenges); ++i) {
            const auto* challenge = core_list_get_as<core_www_authenticate_t>(kind.challenges, i);
            const ecore_auth_info_t* info = credential_for(user, challenge);
            if (info == nullptr) return CORE_NOT_FOUND;
            // Eight hex digits and the terminating zero.
            char cnonce[9];
            std::snprintf(cnonce, sizeof cnonce, "%08x", static_cast<unsigned>(core_util_random_number()));
            const int result = add_credentials(request, info, challenge, kind.answer_code, cnonce, 1);
            if (result != 0) return result;
            const char* call_id = call_id_local_part(request);
            // The same client nonce that went into the header is stored, since later requests
            // continue its count. The result is ignored on purpose: with a full cache this request
            // is still complete, and only the reuse for later requests is lost.
            if (call_id != nullptr && keeps_challenge(request))
                ecore_add_nonce(call_id, challenge, kind.answer_code, cnonce);
        }
    }
    return 0;
}

// Adds credentials for every cached challenge of the request's Call-ID, which may be one for the
// server and one for a proxy. Without a Call-ID or a cached entry it returns 0 and leaves the
// request, including any credentials it has, as it was.
int answer_from_cache(core_message_t* request, const char* user) {
    const char* call_id = call_id_local_part(request);
    if (call_id == nullptr) return 0;
    bool removed = false;
    for (ecore_nonce_entry_t& entry : tables().nonces) {
        if (!entry_of_call(entry, call_id)) continue;
        // Removal happens once, at the first matching entry. Doing it for each entry would delete
        // the header just added for the one before.
        if (!removed) {
            ecore_remove_authorization_headers(request);
            removed = true;
        }
        const ecore_auth_info_t* info = credential_for(user, entry.challenge);
        if (info == nullptr) return CORE_NOT_FOUND;
        // Raised before use, because the stored value is the last count sent. If building the
        // header then fails, the number is skipped rather than used twice with the same nonce.
        ++entry.nonce_count;
        const int result =
            add_credentials(request, info, entry.challenge, entry.answer_code, entry.cnonce, entry.nonce_count);
        if (result != 0) return result;
    }
    return 0;
}

}  // namespace

// Entry point for both cases: with an answer, its challenges are answered and remembered; without
// one, the request is authenticated from the cache. The user name from the From header selects the
// credential in either case.
int ecore_add_authentication_information(core_message_t* request, const core_message_t* answer) {
    if (!from_is_valid(request)) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "authinfo: Invalid message\n");
        return CORE_BAD_PARAMETER;
    }
    char user[128];
    if (sipua_util_get_from_user(request, user, sizeof user) != 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "authinfo: Can not get username for auth\n");
        return CORE_UNDEFINED_ERROR;
    }
    if (answer != nullptr) return answer_challenges(request, user, answer);
    return answer_from_cache(request, user);
}
