// Digest authentication headers: challenges, credentials and authentication-info answers.
#include "msg/auth.h"

#include <cstring>
#include <iterator>

#include "msg/alloc.h"
#include "msg/header_ops.h"
#include "msg/strbuf.h"
#include "msg/util.h"
#include "msg/views.h"
#include "msg/writers.h"

namespace {

// Where a field's value lies in the header's text, found before any text is cut.
struct range_t {
    // NULL marks a parameter that was not found. find_params tests this pointer and not the
    // length, because a field the record already holds gets an empty range whose begin is set.
    const char* begin = nullptr;
    // One past the last character: for realm="a" the range covers the three characters "a", quotes
    // included.
    const char* end = nullptr;
};

// What the readers ask of the whole text, found once: its end and its last '='.
struct scan_t {
    // Points at the closing 0, so end minus a position is the number of characters left.
    const char* end;
    const char* last_equal;  // NULL when it has none
};

// Both pointers hold for any later position in the same text as long as it is not changed, so
// find_params pays for these two walks once, however many parameters it tries.
scan_t scan_of(const char* text) {
    const char* end = text + std::strlen(text);
    return {end, std::strrchr(text, '=')};
}

using reader_fn = int (*)(const scan_t& scan, const char* name, size_t name_length, const char* position,
                          range_t* field, const char** next);

// Ties a parameter's name to the record member that stores it, so that one search, one free and
// one copy routine serve all three record types. name_length is written by hand and must equal the
// length of name: with a wrong one starts_with_name would match on a mere prefix or fail to match.
template <typename T>
struct auth_field_t {
    const char* name;
    size_t name_length;
    bool quoted;  // read as a quoted string, else as a token
    char* T::*member;
};

// find_params tries the rows in this order within a pass, so parameters that arrive in table order
// are found in one pass and others take more. free_fields and copy_fields walk the same rows: a
// member without a row would be neither read, freed nor copied here. auth_type has no row and is
// handled apart by each function.
const auth_field_t<core_www_authenticate_t> kChallengeFields[] = {
    {"realm", 5, true, &core_www_authenticate_t::realm},
    {"domain", 6, true, &core_www_authenticate_t::domain},
    {"nonce", 5, true, &core_www_authenticate_t::nonce},
    {"opaque", 6, true, &core_www_authenticate_t::opaque},
    {"stale", 5, false, &core_www_authenticate_t::stale},
    {"algorithm", 9, false, &core_www_authenticate_t::algorithm},
    {"qop", 3, true, &core_www_authenticate_t::qop_options},
};
// Index of the qop row above; it must follow that row when the table changes, since find_params
// compares it with the row number.
constexpr size_t kChallengeQop = 6;

// Unlike in a challenge, qop is read as a token here. Should it arrive in quotes, they stay part
// of the value, because token_range takes what lies between '=' and the comma.
const auth_field_t<core_authorization_t> kCredentialFields[] = {
    {"username", 8, true, &core_authorization_t::username},
    {"realm", 5, true, &core_authorization_t::realm},
    {"nonce", 5, true, &core_authorization_t::nonce},
    {"uri", 3, true, &core_authorization_t::uri},
    {"response", 8, true, &core_authorization_t::response},
    {"digest", 6, true, &core_authorization_t::digest},
    {"algorithm", 9, false, &core_authorization_t::algorithm},
    {"cnonce", 6, true, &core_authorization_t::cnonce},
    {"opaque", 6, true, &core_authorization_t::opaque},
    {"qop", 3, false, &core_authorization_t::message_qop},
    {"nc", 2, false, &core_authorization_t::nonce_count},
};

// This order is for reading only; core_authentication_info_write lists its items in an order of
// its own.
const auth_field_t<core_authentication_info_t> kAnswerFields[] = {
    {"nextnonce", 9, true, &core_authentication_info_t::nextnonce},
    {"cnonce", 6, true, &core_authentication_info_t::cnonce},
    {"rspauth", 7, true, &core_authentication_info_t::rspauth},
    {"nc", 2, false, &core_authentication_info_t::nonce_count},
    {"qop", 3, false, &core_authentication_info_t::qop_options},
};

char fold_ascii(char c) {
    // One comparison tests both bounds: 'A' gives 0 and 'Z' gives 25, while a character below 'A',
    // such as '@', wraps round to 255 and is returned unchanged. The locale plays no part.
    return static_cast<unsigned char>(c - 'A') < 26 ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Runs of commas and blanks count as one separator, so ", , nonce" leads straight to nonce.
const char* skip_separators(const char* p) {
    while (core_util_is_space_or_tab(*p) || *p == ',') ++p;
    return p;
}

// Whether text begins with name in any case (a 0 in text ends it first).
bool starts_with_name(const char* text, const char* name, size_t name_length) {
    // An empty name, which the public readers can pass in, matches at any position.
    if (name_length == 0) return true;
    if (fold_ascii(text[0]) != fold_ascii(name[0])) return false;  // most parameters differ at once
    for (size_t i = 1; i < name_length; ++i)
        if (fold_ascii(text[i]) != fold_ascii(name[i])) return false;
    return true;
}

// The first quote of [begin, end) that no odd run of backslashes escapes (as core_util_quote_find
// counts them), or NULL.
const char* quote_before(const char* begin, const char* end) {
    // Length of the run of backslashes that ends just before p. An even run escapes itself and
    // leaves the quote real. In a\"b" the first quote follows one backslash and is passed over,
    // the second follows none and is returned.
    size_t backslashes = 0;
    for (const char* p = begin; p < end; ++p) {
        if (*p == '"' && backslashes % 2 == 0) return p;
        backslashes = *p == '\\' ? backslashes + 1 : 0;
    }
    return nullptr;
}

// Reads name="value" at position (after separators) into *field, quotes included; an empty
// string leaves it unset. 0 with *next after the value (NULL at the end of the text), or at the
// parameter when it is another one; -5 when the text ends within the name or the quote is not
// closed. A field already set is left alone.
int quoted_range(const scan_t& scan, const char* name, size_t name_length, const char* position, range_t* field,
                 const char** next) {
    *next = position;
    // A second occurrence of a parameter is thus not read into the field: the first value wins,
    // and find_params later skips the repeat as an unknown parameter.
    if (field->begin != nullptr) return CORE_SUCCESS;
    const char* p = skip_separators(position);
    // The text must go on past the name, which matches in any case.
    if (static_cast<size_t>(scan.end - p) <= name_length) return CORE_SYNTAX_ERROR;
    if (!starts_with_name(p, name, name_length)) {
        *next = p;
        return CORE_SUCCESS;
    }
    // Blanks between the name and '=' are accepted. The test for '=' also tells a name from a
    // longer one that begins with it: realmx="a" is answered as another parameter when realm is
    // asked for.
    const char* after_name = p + name_length;
    while (core_util_is_space_or_tab(*after_name)) ++after_name;
    if (*after_name != '=') {
        *next = p;
        return CORE_SUCCESS;
    }
    const char* open = core_util_quote_find(p);
    const char* close = open == nullptr ? nullptr : core_util_quote_find(open + 1);
    // Covers both a missing opening quote and a missing closing one, since close stays NULL in
    // either case.
    if (close == nullptr) return CORE_SYNTAX_ERROR;
    // For "" close is open + 1, so the field stays unset while *next still moves past the value. A
    // later parameter of the same name can therefore still fill it.
    if (close > open + 1) *field = {open, close + 1};
    // Line ends after the value are dropped too, so a text that ends in CR LF counts as finished.
    // A following comma is left in place for skip_separators to take at the next read.
    const char* after = close + 1;
    while (core_util_is_space_or_tab(*after)) ++after;
    while (*after == '\r' || *after == '\n') ++after;
    *next = *after == '\0' ? nullptr : after;
    return CORE_SUCCESS;
}

// Reads name=token at position (after separators) into *field, up to the next comma, blanks
// around dropped. 0 with *next after the comma (NULL at the end), or at the parameter when it is
// another one; -5 when no '=' follows or the token is empty. A field already set is left alone.
int token_range(const scan_t& scan, const char* name, size_t name_length, const char* position, range_t* field,
                const char** next) {
    *next = position;
    if (field->begin != nullptr) return CORE_SUCCESS;
    // last_equal was found once for the whole text, so this answers without searching the rest
    // again.
    if (scan.last_equal == nullptr || scan.last_equal < position) return CORE_SYNTAX_ERROR;  // no '=' from here on
    if (scan.end - position <= 5) {
        *next = nullptr;
        return CORE_SUCCESS;
    }
    const char* p = skip_separators(position);
    if (!starts_with_name(p, name, name_length)) {
        *next = p;
        return CORE_SUCCESS;
    }
    const char* equal = std::strchr(p, '=');
    if (equal == nullptr) return CORE_SYNTAX_ERROR;
    const char* comma = std::strchr(equal, ',');
    const char* begin = equal + 1;
    // Without a comma the token runs to the end of the text.
    const char* end = comma != nullptr ? comma : equal + std::strlen(equal);
    while (begin < end && core_util_is_blank(*begin)) ++begin;
    while (end > begin && core_util_is_blank(end[-1])) --end;
    // Reached by "nc=," as well as by a value of blanks alone, since the trimming above closes the
    // range on itself.
    if (begin == end) return CORE_SYNTAX_ERROR;
    *field = {begin, end};
    if (comma == nullptr) {
        *next = nullptr;
        return CORE_SUCCESS;
    }
    // Blanks after the comma are skipped before the test for the end, so a text that stops after
    // "nc=00000001, " gives NULL and not a position with nothing to read.
    const char* after = comma + 1;
    while (core_util_is_blank(*after)) ++after;
    *next = *after == '\0' ? nullptr : after;
    return CORE_SUCCESS;
}

// Skips a parameter that no field takes: to the next ',' that is not inside a quoted string.
// 0 with *next there, or *next NULL when nothing follows; -5 for an unclosed quote.
int skip_unknown_param(const char* position, const char** next) {
    *next = nullptr;
    if (*position == '\0') return CORE_SUCCESS;
    // The search starts one character on because position may itself be a comma, the one this
    // function returned last time. When every field is already set, find_params comes back with
    // that same position, and searching from it would find the same comma for ever.
    const char* comma = std::strchr(position + 1, ',');
    if (comma == nullptr) return CORE_SUCCESS;
    // Only a quote before the comma matters: the search stops there, so that skipping costs the
    // length of the parameter, not of the rest of the header.
    const char* quote = quote_before(position, comma);
    if (quote == nullptr) {
        *next = comma;
        return CORE_SUCCESS;
    }
    const char* closing = core_util_quote_find(quote + 1);
    if (closing == nullptr) return CORE_SYNTAX_ERROR;
    // The comma found first lay inside the quoted string, so the search resumes behind the closing
    // quote. In x="a,b",y=1 the comma at index 4 lies before the closing quote at index 6, and the
    // one at index 7 is returned. NULL here means that this was the last parameter.
    if (closing > comma) comma = std::strchr(closing, ',');
    *next = comma;
    return CORE_SUCCESS;
}

// Finds the parameters from position on, in passes over the fixed field order; a field set in
// the record before is left alone. quoted_as_token names a quoted field read as a token instead.
template <typename T, size_t N>
int find_params(const T* record, const char* position, const auth_field_t<T> (&fields)[N], range_t (&ranges)[N],
                size_t quoted_as_token) {
    // Taken after the scheme word, so an '=' inside the scheme can't count as one that follows.
    const scan_t scan = scan_of(position);
    // The range is empty but its begin is not NULL, which is what marks a field as done.
    // parse_record checks the member again before cutting, so these placeholders never become
    // texts.
    for (size_t i = 0; i < N; ++i)
        if (record->*fields[i].member != nullptr) ranges[i] = {position, position};  // the readers leave it alone
    // Several fields are usually tried at one position, so the result of skip_separators is kept
    // and worked out again only after position has moved.
    const char* skipped_from = nullptr;  // the position skip_separators was last run from
    const char* p = nullptr;             // and where it went
    // Each round either moves position forward or ends: the readers never step back, and
    // skip_unknown_param looks beyond position. For nonce="n", realm="r" the first pass finds
    // nonce after realm was tried in vain, and the second pass finds realm.
    for (;;) {
        // Set whenever position moves, even if only separators were passed. A parameter is skipped
        // as unknown only after a full pass in which no open field took it or moved the position.
        bool progress = false;
        for (size_t i = 0; i < N; ++i) {
            const auth_field_t<T>& field = fields[i];
            if (ranges[i].begin != nullptr) continue;  // set: the readers leave the position alone
            if (position != skipped_from) {
                skipped_from = position;
                p = skip_separators(position);
            }
            // The readers' answers for another parameter, found here without calling them.
            const bool quoted = field.quoted && i != quoted_as_token;
            // This and the checks below repeat the first answers of quoted_range and token_range,
            // in the same order. They must change together with the readers, or the result would
            // depend on whether the first letter happened to match.
            if (quoted && static_cast<size_t>(scan.end - p) <= field.name_length) return CORE_SYNTAX_ERROR;
            if (!quoted) {
                if (scan.last_equal == nullptr || scan.last_equal < position) return CORE_SYNTAX_ERROR;
                if (scan.end - position <= 5) return CORE_SUCCESS;
            }
            const char* next = nullptr;
            int rc = CORE_SUCCESS;
            // Both readers answer p for a parameter of another name, and one differing first
            // letter is enough to know that. The call is made only when the letters agree.
            if (fold_ascii(*p) != fold_ascii(field.name[0]))
                next = p;
            else
                rc = quoted ? quoted_range(scan, field.name, field.name_length, position, &ranges[i], &next)
                            : token_range(scan, field.name, field.name_length, position, &ranges[i], &next);
            if (rc != CORE_SUCCESS) return rc;
            // The value just read was the last thing in the text. Fields still open stay unset,
            // which is no error: a parameter that is absent is told only by its NULL member.
            if (next == nullptr) return CORE_SUCCESS;
            if (next != position) {
                position = next;
                progress = true;
            }
        }
        // Fields earlier in the table may match at the new position, so they are tried again
        // before anything is skipped.
        if (progress) continue;
        const char* next = nullptr;
        int rc = skip_unknown_param(position, &next);
        // NULL with success means that the unknown parameter was the last one.
        if (rc != CORE_SUCCESS || next == nullptr) return rc;
        // Position now stands on the comma; the next pass steps over it through skip_separators.
        position = next;
    }
}

// The scheme word before the first blank; the parameters start at that blank.
int find_scheme(const char* text, range_t* scheme) {
    const char* blank = text;
    while (*blank != '\0' && !core_util_is_space_or_tab(*blank)) ++blank;
    // A scheme with nothing behind it ("Digest" alone) and a text that begins with a blank are
    // both refused. "Digest realm=..." gives the six characters of Digest.
    if (*blank == '\0' || blank == text) return CORE_SYNTAX_ERROR;
    *scheme = {text, blank};
    return CORE_SUCCESS;
}

// Reads the scheme (when the record has one) and the parameters, then cuts their texts: no cut
// comes before the last search.
template <typename T, size_t N>
int parse_record(T* record, const char* text, char* T::*scheme_member, const auth_field_t<T> (&fields)[N],
                 size_t quoted_as_token = N) {
    range_t scheme;
    const char* position = text;
    // The authentication-info answers have no scheme, so their parameters start at the first
    // character.
    if (scheme_member != nullptr) {
        int rc = find_scheme(text, &scheme);
        if (rc != CORE_SUCCESS) return rc;
        position = scheme.end;
    }
    range_t ranges[N];
    int rc = find_params(record, position, fields, ranges, quoted_as_token);
    // Nothing has been stored up to here, so a syntax error leaves the record as it was. Running
    // out of memory further down can leave it partly filled, with each member either NULL or a
    // text that the record's free function releases.
    if (rc != CORE_SUCCESS) return rc;
    // Texts cut as views are ended in place, and a 0 written into the text would stop the strchr
    // and strlen walks of the search. That is why the cutting waits until all ranges are known.
    if (scheme_member != nullptr) {
        // A second parse into the same record replaces the scheme, while parameters that are
        // already set are kept.
        msg_free(record->*scheme_member);
        record->*scheme_member = msg_text(scheme.begin, scheme.end);
        if (record->*scheme_member == nullptr) return CORE_NO_MEMORY;
    }
    for (size_t i = 0; i < N; ++i) {
        // The second test protects members that were set before the parse: their range has a begin
        // too, and storing over them would lose the old text.
        if (ranges[i].begin == nullptr || record->*fields[i].member != nullptr) continue;
        record->*fields[i].member = msg_text(ranges[i].begin, ranges[i].end);
        if (record->*fields[i].member == nullptr) return CORE_NO_MEMORY;
    }
    return CORE_SUCCESS;
}

// The members keep their old pointers, so the record itself must be freed next, as the callers do.
template <typename T, size_t N>
void free_fields(T* record, const auth_field_t<T> (&fields)[N]) {
    for (const auth_field_t<T>& field : fields) msg_free(record->*field.member);
}

// Stops at the first failure with the copy partly filled; the clone functions then free that copy
// as a whole.
template <typename T, size_t N>
bool copy_fields(const T* record, T* copy, const auth_field_t<T> (&fields)[N]) {
    for (const auth_field_t<T>& field : fields)
        if (!core_util_copy_optional(record->*field.member, &(copy->*field.member))) return false;
    return true;
}

// The label brings its own separator and '=', so an absent value leaves no stray comma behind.
// Values are written as stored: those of quoted parameters must already carry their quotes, as the
// parser keeps them.
void append_field(core_strbuf_t* sb, const char* label, const char* value) {
    if (value == nullptr) return;
    core_strbuf_append(sb, label);
    core_strbuf_append(sb, value);
}

// A public reader over a range reader: the value copied into *field.
int read_into(reader_fn reader, const char* name, const char* position, char** field, const char** next) {
    *next = position;
    if (*field != nullptr) return CORE_SUCCESS;
    range_t range;
    // The rest of the text is scanned again at each call, unlike in find_params, which does it
    // once for all fields.
    int rc = reader(scan_of(position), name, std::strlen(name), position, &range, next);
    // Success without a range means another parameter or an empty quoted string. *field stays NULL
    // in both cases, and *next shows how far the reader went.
    if (rc != CORE_SUCCESS || range.begin == nullptr) return rc;
    *field = msg_strndup(range.begin, static_cast<size_t>(range.end - range.begin));
    return *field == nullptr ? CORE_NO_MEMORY : CORE_SUCCESS;
}

}  // namespace

// The value keeps its quotes, and *field must be NULL on entry to be filled. The copy is the
// caller's, and the text itself is not changed.
int core_auth_quoted_param_parse(const char* name, const char* position, char** field, const char** next) {
    return read_into(quoted_range, name, position, field, next);
}

// The same contract as the quoted reader, except that *next comes back behind the comma instead of
// on it.
int core_auth_token_param_parse(const char* name, const char* position, char** field, const char** next) {
    return read_into(token_range, name, position, field, next);
}

// The members have to start as NULL: the parser leaves set ones alone, and the free functions
// release whatever they hold.
int core_www_authenticate_init(core_www_authenticate_t** record) { return core_record_alloc(record); }

int core_www_authenticate_parse(core_www_authenticate_t* record, const char* text) {
    if (record == nullptr || text == nullptr) return CORE_BAD_PARAMETER;
    // An unquoted qop is read as a token.
    bool token_qop = false;
    // Matches only the exact lower-case form with the value directly behind '='. In qop="auth" the
    // quote stands where 'a' is expected, so the field stays quoted. Reading qop=auth as a quoted
    // string would fail for want of a quote when none follows.
    for (const char* q = std::strchr(text, 'q'); q != nullptr && !token_qop; q = std::strchr(q + 1, 'q'))
        token_qop = std::strncmp(q, "qop=auth", 8) == 0;
    // The size of the table, 7, equals no row index, so passing it means that no quoted field is
    // read as a token.
    return parse_record(record, text, &core_www_authenticate_t::auth_type, kChallengeFields,
                        token_qop ? kChallengeQop : std::size(kChallengeFields));
}

int core_www_authenticate_to_str(const core_www_authenticate_t* record, char** text) {
    return core_write_to_text(record, core_www_authenticate_write, text);
}

int core_www_authenticate_write(const core_www_authenticate_t* record, core_strbuf_t* out) {
    // The scheme is the one required part; parameters that are NULL are simply left out.
    if (record == nullptr || record->auth_type == nullptr) return CORE_BAD_PARAMETER;
    core_strbuf_t& sb = *out;
    core_strbuf_append(&sb, record->auth_type);
    // Kept as an offset and not as a pointer, because the buffer's data may move while it grows.
    size_t scheme_end = sb.length;
    append_field(&sb, " realm=", record->realm);
    append_field(&sb, ", domain=", record->domain);
    append_field(&sb, ", nonce=", record->nonce);
    append_field(&sb, ", opaque=", record->opaque);
    append_field(&sb, ", stale=", record->stale);
    append_field(&sb, ", algorithm=", record->algorithm);
    append_field(&sb, ", qop=", record->qop_options);
    // Without a realm the first label written begins with a comma right behind the scheme, as in
    // "Digest, nonce=". Turning it into a blank gives "Digest  nonce=". The failed flag is tested
    // first so that data is not touched after a failed append.
    if (record->realm == nullptr && !sb.failed && sb.data[scheme_end] == ',') sb.data[scheme_end] = ' ';
    // A failed append is not reported here; it shows in the buffer's failed flag.
    return CORE_SUCCESS;
}

void core_www_authenticate_free(core_www_authenticate_t* record) {
    if (record == nullptr) return;
    // auth_type is not in the field table, so free_fields does not reach it.
    msg_free(record->auth_type);
    free_fields(record, kChallengeFields);
    msg_free(record);
}

int core_www_authenticate_clone(const core_www_authenticate_t* record, core_www_authenticate_t** copy) {
    *copy = nullptr;
    // A challenge without a scheme can't be cloned, whereas core_authorization_clone accepts one.
    if (record == nullptr || record->auth_type == nullptr) return CORE_BAD_PARAMETER;
    core_www_authenticate_t* made = nullptr;
    if (core_www_authenticate_init(&made) != CORE_SUCCESS) return CORE_NO_MEMORY;
    // Copying stops at the first failure, and freeing made releases what was copied until then.
    // *copy stays NULL in that case.
    if (!core_util_copy_optional(record->auth_type, &made->auth_type) || !copy_fields(record, made, kChallengeFields)) {
        core_www_authenticate_free(made);
        return CORE_NO_MEMORY;
    }
    *copy = made;
    return CORE_SUCCESS;
}

int core_authorization_init(core_authorization_t** record) { return core_record_alloc(record); }

int core_authorization_parse(core_authorization_t* record, const char* text) {
    if (record == nullptr || text == nullptr) return CORE_BAD_PARAMETER;
    // No field is overridden here, so the quoted flags of the table decide how each one is read.
    return parse_record(record, text, &core_authorization_t::auth_type, kCredentialFields);
}

int core_authorization_to_str(const core_authorization_t* record, char** text) {
    return core_write_to_text(record, core_authorization_write, text);
}

int core_authorization_write(const core_authorization_t* record, core_strbuf_t* out) {
    if (record == nullptr || record->auth_type == nullptr) return CORE_BAD_PARAMETER;
    core_strbuf_t& sb = *out;
    core_strbuf_append(&sb, record->auth_type);
    append_field(&sb, " username=", record->username);
    // The realm is always written. A stored value of two characters or fewer can't hold text
    // between quotes, so it goes out as "", as does a missing one. This also restores an empty
    // realm, which the parser leaves unset; "a" has three characters and is written as it is.
    bool short_realm = record->realm == nullptr || std::strlen(record->realm) <= 2;
    append_field(&sb, ", realm=", short_realm ? "\"\"" : record->realm);
    append_field(&sb, ", nonce=", record->nonce);
    append_field(&sb, ", uri=", record->uri);
    append_field(&sb, ", response=", record->response);
    append_field(&sb, ", digest=", record->digest);
    append_field(&sb, ", algorithm=", record->algorithm);
    append_field(&sb, ", cnonce=", record->cnonce);
    append_field(&sb, ", opaque=", record->opaque);
    append_field(&sb, ", qop=", record->message_qop);
    append_field(&sb, ", nc=", record->nonce_count);
    return CORE_SUCCESS;
}

void core_authorization_free(core_authorization_t* record) {
    if (record == nullptr) return;
    msg_free(record->auth_type);
    free_fields(record, kCredentialFields);
    msg_free(record);
}

int core_authorization_clone(const core_authorization_t* record, core_authorization_t** copy) {
    *copy = nullptr;
    if (record == nullptr) return CORE_BAD_PARAMETER;
    core_authorization_t* made = nullptr;
    if (core_authorization_init(&made) != CORE_SUCCESS) return CORE_NO_MEMORY;
    // A NULL auth_type is not refused here, but core_authorization_write will refuse such a copy.
    if (!core_util_copy_optional(record->auth_type, &made->auth_type) || !copy_fields(record, made, kCredentialFields)) {
        core_authorization_free(made);
        return CORE_NO_MEMORY;
    }
    *copy = made;
    return CORE_SUCCESS;
}

int core_authentication_info_init(core_authentication_info_t** record) { return core_record_alloc(record); }

int core_authentication_info_parse(core_authentication_info_t* record, const char* text) {
    if (record == nullptr || text == nullptr) return CORE_BAD_PARAMETER;
    // The cast is needed because the template deduces T from this argument too, and a bare nullptr
    // gives it no type to deduce from. The null member tells parse_record that there is no scheme
    // to read.
    return parse_record(record, text, static_cast<char* core_authentication_info_t::*>(nullptr), kAnswerFields);
}

int core_authentication_info_to_str(const core_authentication_info_t* record, char** text) {
    return core_write_to_text(record, core_authentication_info_write, text);
}

int core_authentication_info_write(const core_authentication_info_t* record, core_strbuf_t* out) {
    if (record == nullptr) return CORE_BAD_PARAMETER;
    struct item_t {
        const char* label;
        const char* value;
    };
    // The labels carry no separator, unlike those of the other two writers, since any of the items
    // may turn out to be the first.
    const item_t items[] = {{"qop=", record->qop_options},
                            {"nextnonce=", record->nextnonce},
                            {"rspauth=", record->rspauth},
                            {"cnonce=", record->cnonce},
                            {"nc=", record->nonce_count}};
    core_strbuf_t& sb = *out;
    // Becomes false once an item is written. With only rspauth and nc set, the result is
    // rspauth=..., nc=... with a single comma between them.
    bool first = true;
    for (const item_t& item : items) {
        if (item.value == nullptr) continue;
        if (!first) core_strbuf_append(&sb, ", ");
        append_field(&sb, item.label, item.value);
        first = false;
    }
    // A record without any value writes nothing and is reported as a bad parameter.
    return first ? CORE_BAD_PARAMETER : CORE_SUCCESS;
}

void core_authentication_info_free(core_authentication_info_t* record) {
    if (record == nullptr) return;
    free_fields(record, kAnswerFields);
    msg_free(record);
}

int core_authentication_info_clone(const core_authentication_info_t* record, core_authentication_info_t** copy) {
    *copy = nullptr;
    if (record == nullptr) return CORE_BAD_PARAMETER;
    core_authentication_info_t* made = nullptr;
    if (core_authentication_info_init(&made) != CORE_SUCCESS) return CORE_NO_MEMORY;
    if (!copy_fields(record, made, kAnswerFields)) {
        core_authentication_info_free(made);
        return CORE_NO_MEMORY;
    }
    *copy = made;
    return CORE_SUCCESS;
}

// The getter lends the record's own pointer. The setter stores the pointer without copying it or
// freeing the old one, and it needs a record that is not NULL. The record's free function later
// passes the value to msg_free, so it must come from the matching allocator, and a previous value
// has to be freed or kept by the caller.
#define CORE_AUTH_ACCESSORS(record_t, prefix, field)                                            \
    char* prefix##_get_##field(const record_t* record) {                                        \
        return record == nullptr ? nullptr : record->field;                                     \
    }                                                                                           \
    void prefix##_set_##field(record_t* record, char* value) { record->field = value; }

// Each line makes a pair of public functions, here core_www_authenticate_get_auth_type and
// core_www_authenticate_set_auth_type.
CORE_AUTH_ACCESSORS(core_www_authenticate_t, core_www_authenticate, auth_type)
CORE_AUTH_ACCESSORS(core_www_authenticate_t, core_www_authenticate, realm)
CORE_AUTH_ACCESSORS(core_www_authenticate_t, core_www_authenticate, domain)
CORE_AUTH_ACCESSORS(core_www_authenticate_t, core_www_authenticate, nonce)
CORE_AUTH_ACCESSORS(core_www_authenticate_t, core_www_authenticate, opaque)
CORE_AUTH_ACCESSORS(core_www_authenticate_t, core_www_authenticate, stale)
CORE_AUTH_ACCESSORS(core_www_authenticate_t, core_www_authenticate, algorithm)
CORE_AUTH_ACCESSORS(core_www_authenticate_t, core_www_authenticate, qop_options)
CORE_AUTH_ACCESSORS(core_authorization_t, core_authorization, auth_type)
CORE_AUTH_ACCESSORS(core_authorization_t, core_authorization, username)
CORE_AUTH_ACCESSORS(core_authorization_t, core_authorization, realm)
CORE_AUTH_ACCESSORS(core_authorization_t, core_authorization, nonce)
CORE_AUTH_ACCESSORS(core_authorization_t, core_authorization, uri)
CORE_AUTH_ACCESSORS(core_authorization_t, core_authorization, response)
CORE_AUTH_ACCESSORS(core_authorization_t, core_authorization, digest)
CORE_AUTH_ACCESSORS(core_authorization_t, core_authorization, algorithm)
CORE_AUTH_ACCESSORS(core_authorization_t, core_authorization, cnonce)
CORE_AUTH_ACCESSORS(core_authorization_t, core_authorization, opaque)
CORE_AUTH_ACCESSORS(core_authorization_t, core_authorization, message_qop)
CORE_AUTH_ACCESSORS(core_authorization_t, core_authorization, nonce_count)
CORE_AUTH_ACCESSORS(core_authentication_info_t, core_authentication_info, nextnonce)
CORE_AUTH_ACCESSORS(core_authentication_info_t, core_authentication_info, qop_options)
CORE_AUTH_ACCESSORS(core_authentication_info_t, core_authentication_info, rspauth)
CORE_AUTH_ACCESSORS(core_authentication_info_t, core_authentication_info, cnonce)
CORE_AUTH_ACCESSORS(core_authentication_info_t, core_authentication_info, nonce_count)

#undef CORE_AUTH_ACCESSORS

int core_message_set_www_authenticate(core_message_t* message, const char* text) {
    // The address of the list is formed only for a message that is not NULL, since naming a member
    // through a null pointer is undefined. The three functions passed along let the shared list
    // code create, parse and release a record of this type.
    return core_message_add_list_header(message, message == nullptr ? nullptr : &message->www_authenticate_list,
                                        text, -1, core_www_authenticate_init, core_www_authenticate_parse,
                                        core_www_authenticate_free);
}

int core_message_set_proxy_authenticate(core_message_t* message, const char* text) {
    // The proxy form has a list of its own but shares the record type and parser, so a change to
    // challenge parsing affects both headers.
    return core_message_add_list_header(message, message == nullptr ? nullptr : &message->proxy_authenticate_list,
                                        text, -1, core_www_authenticate_init, core_www_authenticate_parse,
                                        core_www_authenticate_free);
}

int core_message_set_authorization(core_message_t* message, const char* text) {
    return core_message_add_list_header(message, message == nullptr ? nullptr : &message->authorization_list,
                                        text, -1, core_authorization_init, core_authorization_parse,
                                        core_authorization_free);
}

int core_message_set_proxy_authorization(core_message_t* message, const char* text) {
    // Parsed as credentials in the same way as Authorization; only the list differs.
    return core_message_add_list_header(message, message == nullptr ? nullptr : &message->proxy_authorization_list,
                                        text, -1, core_authorization_init, core_authorization_parse,
                                        core_authorization_free);
}

int core_message_set_authentication_info(core_message_t* message, const char* text) {
    return core_message_add_list_header(message, message == nullptr ? nullptr : &message->authentication_info_list,
                                        text, -1, core_authentication_info_init, core_authentication_info_parse,
                                        core_authentication_info_free);
}

int core_message_set_proxy_authentication_info(core_message_t* message, const char* text) {
    // Shares the parser that expects no scheme word with core_message_set_authentication_info.
    return core_message_add_list_header(
        message, message == nullptr ? nullptr : &message->proxy_authentication_info_list, text, -1,
        core_authentication_info_init, core_authentication_info_parse, core_authentication_info_free);
}

int core_message_get_www_authenticate(const core_message_t* message, int position, core_www_authenticate_t** record) {
    // The getters choose the list and leave the lookup by position, and its result code, to the
    // shared list code.
    return core_message_get_list_header(message, message == nullptr ? nullptr : &message->www_authenticate_list, position, record);
}

int core_message_get_proxy_authenticate(const core_message_t* message, int position,
                                        core_proxy_authenticate_t** record) {
    return core_message_get_list_header(message, message == nullptr ? nullptr : &message->proxy_authenticate_list, position, record);
}

int core_message_get_authorization(const core_message_t* message, int position, core_authorization_t** record) {
    return core_message_get_list_header(message, message == nullptr ? nullptr : &message->authorization_list, position, record);
}

int core_message_get_proxy_authorization(const core_message_t* message, int position,
                                         core_proxy_authorization_t** record) {
    return core_message_get_list_header(message, message == nullptr ? nullptr : &message->proxy_authorization_list, position, record);
}

int core_message_get_authentication_info(const core_message_t* message, int position,
                                         core_authentication_info_t** record) {
    return core_message_get_list_header(message, message == nullptr ? nullptr : &message->authentication_info_list, position, record);
}

int core_message_get_proxy_authentication_info(const core_message_t* message, int position,
                                               core_authentication_info_t** record) {
    return core_message_get_list_header(message, message == nullptr ? nullptr : &message->proxy_authentication_info_list, position,
                       record);
}
