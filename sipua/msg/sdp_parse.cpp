// SDP text to record: the lines are read in their fixed order, each value split into its fields.
#include <cstring>

#include "msg/lines.h"
#include "msg/sdp.h"
#include "msg/sdp_internal.h"
#include "msg/util.h"
#include "slog/slog.h"

namespace {

// One line's value: from after the '=' to the CR or LF that ends it.
struct sdp_line_t {
    const char* value;
    const char* end;
};

struct sdp_parser_t {
    const char* text;  // start of the whole description
    const char* pos;   // start of the next line to read
    sdp_message_t* sdp;
};

// Splits a line's value into the message; false when the line is malformed or memory runs out.
using line_parser_t = bool (*)(sdp_message_t* sdp, const sdp_line_t& line);

// Position of the last media read, or -1 (the session) before the first m= line.
int last_media(const sdp_message_t* sdp) { return sdp->media.count - 1; }

bool at_end(const char* pos) { return *pos == '\0' || *pos == '\r' || *pos == '\n'; }

// The first c in [from, line end), or NULL.
const char* find_in_line(const char* from, char c, const sdp_line_t& line) {
    return static_cast<const char*>(std::memchr(from, c, static_cast<size_t>(line.end - from)));
}

// A non-empty field up to the delimiter, which must stand before the end of the line.
bool take(char** out, const char*& cur, char delimiter) {
    const char* next = nullptr;
    if (core_util_set_next_token(out, cur, delimiter, &next) != 0) return false;
    cur = next;
    return true;
}

// A non-empty field from cur to the end of the line.
bool take_rest(char** out, const char* cur, const sdp_line_t& line) {
    if (cur >= line.end) return false;
    *out = core_util_strndup(cur, static_cast<size_t>(line.end - cur));
    return *out != nullptr;
}

// "name:value" when a ':' stands in the line (further ':' belong to the value), else "name".
bool take_name_and_value(char** name, char** value, const sdp_line_t& line) {
    const char* cur = line.value;
    if (find_in_line(cur, ':', line) == nullptr) return take_rest(name, cur, line);
    return take(name, cur, ':') && take_rest(value, cur, line);
}

// ---- one splitter per line kind; the store operations take the texts in every case ------------

using text_store_t = int (*)(sdp_message_t* sdp, char* text);

template <text_store_t store>
bool parse_whole(sdp_message_t* sdp, const sdp_line_t& line) {
    char* text = nullptr;
    return take_rest(&text, line.value, line) && store(sdp, text) == 0;
}

int store_info(sdp_message_t* sdp, char* text) { return sdp_message_set_info(sdp, last_media(sdp), text); }

int store_repeat(sdp_message_t* sdp, char* text) {
    return sdp_message_add_repeat(sdp, sdp->time_descrs.count - 1, text);
}

bool parse_o(sdp_message_t* sdp, const sdp_line_t& line) {
    char *user = nullptr, *id = nullptr, *version = nullptr, *net = nullptr, *addr_type = nullptr, *addr = nullptr;
    const char* cur = line.value;
    if (take(&user, cur, ' ') && take(&id, cur, ' ') && take(&version, cur, ' ') && take(&net, cur, ' ') &&
        take(&addr_type, cur, ' ') && take_rest(&addr, cur, line)) {
        return sdp_message_set_origin(sdp, user, id, version, net, addr_type, addr) == 0;
    }
    sdp_release_texts({user, id, version, net, addr_type, addr});
    return false;
}

// c=<net> <addr type> <address>[/<ttl>[/<count>]]
bool parse_c(sdp_message_t* sdp, const sdp_line_t& line) {
    char *net = nullptr, *addr_type = nullptr, *addr = nullptr, *ttl = nullptr, *count = nullptr;
    const char* cur = line.value;
    bool ok = take(&net, cur, ' ') && take(&addr_type, cur, ' ');
    if (ok && find_in_line(cur, '/', line) == nullptr) {
        ok = take_rest(&addr, cur, line);
    } else if (ok) {
        ok = take(&addr, cur, '/');
        if (ok && find_in_line(cur, '/', line) != nullptr)
            ok = take(&ttl, cur, '/') && take_rest(&count, cur, line);
        else if (ok)
            ok = take_rest(&ttl, cur, line);
    }
    if (!ok) {
        sdp_release_texts({net, addr_type, addr, ttl, count});
        return false;
    }
    return sdp_message_add_connection(sdp, last_media(sdp), net, addr_type, addr, ttl, count) == 0;
}

bool parse_b(sdp_message_t* sdp, const sdp_line_t& line) {
    char *type = nullptr, *value = nullptr;
    const char* cur = line.value;
    if (take(&type, cur, ':') && take_rest(&value, cur, line))
        return sdp_message_add_bandwidth(sdp, last_media(sdp), type, value) == 0;
    sdp_release_texts({type, value});
    return false;
}

bool parse_t(sdp_message_t* sdp, const sdp_line_t& line) {
    char *start = nullptr, *stop = nullptr;
    const char* cur = line.value;
    if (take(&start, cur, ' ') && take_rest(&stop, cur, line)) return sdp_message_add_time_descr(sdp, start, stop) == 0;
    sdp_release_texts({start, stop});
    return false;
}

bool parse_k(sdp_message_t* sdp, const sdp_line_t& line) {
    char *method = nullptr, *data = nullptr;
    if (take_name_and_value(&method, &data, line)) return sdp_message_set_key(sdp, last_media(sdp), method, data) == 0;
    sdp_release_texts({method, data});
    return false;
}

bool parse_a(sdp_message_t* sdp, const sdp_line_t& line) {
    char *field = nullptr, *value = nullptr;
    if (take_name_and_value(&field, &value, line))
        return sdp_message_add_attribute(sdp, last_media(sdp), field, value) == 0;
    sdp_release_texts({field, value});
    return false;
}

// m=<type> <port>[/<ports>] <proto>[ <fmt>]...; the media joins the list only when read whole.
bool split_media(sdp_media_t* media, const sdp_line_t& line) {
    const char* cur = line.value;
    if (!take(&media->type, cur, ' ')) return false;
    const char* space = find_in_line(cur, ' ', line);
    if (space == nullptr) return false;
    if (std::memchr(cur, '/', static_cast<size_t>(space - cur)) != nullptr) {
        if (!take(&media->port, cur, '/') || !take(&media->port_count, cur, ' ')) return false;
    } else if (!take(&media->port, cur, ' ')) {
        return false;
    }
    if (find_in_line(cur, ' ', line) == nullptr) return take_rest(&media->proto, cur, line);
    if (!take(&media->proto, cur, ' ')) return false;
    while (cur < line.end) {
        char* format = nullptr;
        bool more = find_in_line(cur, ' ', line) != nullptr;
        if (!(more ? take(&format, cur, ' ') : take_rest(&format, cur, line))) return false;
        if (core_list_add(&media->payloads, format, -1) < 0) {
            core_util_free(format);
            return false;
        }
        if (!more) break;
    }
    return true;
}

bool parse_m(sdp_message_t* sdp, const sdp_line_t& line) {
    sdp_media_t* media = nullptr;
    if (sdp_media_init(&media) != 0) return false;
    if (split_media(media, line) && core_list_add(&sdp->media, media, -1) >= 0) return true;
    sdp_media_free(media);
    return false;
}

// ---- line reading -----------------------------------------------------------------------------

enum read_result_t { READ_FAILED = -1, READ_OTHER_KIND = 0, READ_DONE = 1 };

// Reads the next line when it is of the kind. Text before the kind letter is passed over.
read_result_t read_line(sdp_parser_t& p, char kind, line_parser_t parse) {
    const char* equal = std::strchr(p.pos, '=');
    if (equal == nullptr || equal == p.text) return READ_FAILED;
    if (equal[-1] != kind) return READ_OTHER_KIND;
    sdp_line_t line{equal + 1, std::strpbrk(equal + 1, "\r\n")};
    if (line.end == nullptr || line.end == line.value) return READ_FAILED;
    if (!parse(p.sdp, line)) return READ_FAILED;
    p.pos = line.end + 1;
    if (*p.pos == '\n') ++p.pos;
    return READ_DONE;
}

// Reads lines of the kind while they follow; READ_OTHER_KIND once another kind stands next.
read_result_t read_lines(sdp_parser_t& p, char kind, line_parser_t parse) {
    read_result_t result;
    while ((result = read_line(p, kind, parse)) == READ_DONE) {
    }
    return result;
}

// After the first t= line every reader may end the description: an empty line, or the end of the
// text, stops the parse with success.
enum step_t { STEP_FAILED, STEP_FINISHED, STEP_READ, STEP_OTHER_KIND };

step_t step_of(const sdp_parser_t& p, read_result_t result) {
    if (result == READ_FAILED) return STEP_FAILED;
    if (at_end(p.pos)) return STEP_FINISHED;
    return result == READ_DONE ? STEP_READ : STEP_OTHER_KIND;
}

step_t step_one(sdp_parser_t& p, char kind, line_parser_t parse) { return step_of(p, read_line(p, kind, parse)); }

step_t step_many(sdp_parser_t& p, char kind, line_parser_t parse) {
    step_t step;
    while ((step = step_one(p, kind, parse)) == STEP_READ) {
    }
    return step;
}

// A line kind of a section: read once if present, or any number of times.
struct line_rule_t {
    char kind;
    line_parser_t parse;
    bool repeats;
};

step_t step_rule(sdp_parser_t& p, const line_rule_t& rule) {
    return rule.repeats ? step_many(p, rule.kind, rule.parse) : step_one(p, rule.kind, rule.parse);
}

bool stops(step_t step) { return step == STEP_FAILED || step == STEP_FINISHED; }

int result_of(step_t step) { return step == STEP_FAILED ? -1 : 0; }

// v= o= s= i= u= e= p= c= b= t=: every line kind of its place or a failure.
int parse_head(sdp_parser_t& p) {
    if (read_line(p, 'v', parse_whole<sdp_message_set_version>) != READ_DONE) return -1;
    if (read_line(p, 's', parse_whole<sdp_message_set_session_name>) == READ_FAILED) return -1;
    if (read_line(p, 'o', parse_o) != READ_DONE) return -1;
    if (read_line(p, 's', parse_whole<sdp_message_set_session_name>) == READ_FAILED) return -1;
    if (p.sdp->session_name == nullptr) {
        msg_log_error(SLOG_MODULE_STR,
                      "The \"s\" parameter is mandatory, but this packet does not contain any! - anyway, we don't "
                      "mind about it.");
    }
    if (read_line(p, 'i', parse_whole<store_info>) == READ_FAILED) return -1;
    if (read_line(p, 'u', parse_whole<sdp_message_set_uri>) == READ_FAILED) return -1;
    if (read_lines(p, 'e', parse_whole<sdp_message_add_email>) == READ_FAILED) return -1;
    if (read_lines(p, 'p', parse_whole<sdp_message_add_phone>) == READ_FAILED) return -1;
    if (read_line(p, 'c', parse_c) == READ_FAILED) return -1;
    if (read_lines(p, 'b', parse_b) == READ_FAILED) return -1;
    if (read_line(p, 't', parse_t) != READ_DONE) return -1;
    return 0;
}

// r= and further t= lines, z= k= a= of the session, then the media sections.
int parse_tail(sdp_parser_t& p) {
    step_t step = step_of(p, READ_DONE);  // the first t= line has just been read
    if (stops(step)) return result_of(step);
    for (;;) {
        step = step_many(p, 'r', parse_whole<store_repeat>);
        if (stops(step)) return result_of(step);
        step = step_one(p, 't', parse_t);
        if (stops(step)) return result_of(step);
        if (step == STEP_OTHER_KIND) break;
    }
    static const line_rule_t session[] = {
        {'z', parse_whole<sdp_message_set_zone>, false}, {'k', parse_k, false}, {'a', parse_a, true}};
    static const line_rule_t media[] = {{'i', parse_whole<store_info>, false},
                                        {'c', parse_c, true},
                                        {'b', parse_b, true},
                                        {'k', parse_k, false},
                                        {'a', parse_a, true}};
    for (const auto& line : session) {
        step = step_rule(p, line);
        if (stops(step)) return result_of(step);
    }
    // A pass without an m= line still reads the lines after it, and is the last.
    for (;;) {
        step = step_one(p, 'm', parse_m);
        if (stops(step)) return result_of(step);
        bool found_media = step == STEP_READ;
        for (const auto& line : media) {
            step = step_rule(p, line);
            if (stops(step)) return result_of(step);
        }
        if (!found_media) return 0;
    }
}

}  // namespace

int sdp_message_parse(sdp_message_t* sdp, const char* text) {
    if (sdp == nullptr || text == nullptr) return -1;
    sdp_parser_t p{text, text, sdp};
    if (parse_head(p) != 0) return -1;
    return parse_tail(p);
}
