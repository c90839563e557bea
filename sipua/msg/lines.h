#pragma once
// Line handling of the message parser: line ends (CR LF, CR or LF), header-block end and the
// unfolding of continuation lines.

// Finds the end of the line that starts at start: 0 with *next after its line end; -5 when the
// text ends first; -2 (no position) when the next line begins with white space. The line's end
// (its first CR, LF or 0) goes to *line_end when asked for, whatever the result.
int msg_find_next_crlf(const char* start, const char** next, const char** line_end = nullptr);
// The checks of msg_find_next_crlf on a line's end and the start of the line after it, logged.
int msg_check_line_end(const char* end, const char* after);
// Unfolds the continuation lines of the line at start in place by the rule of
// core_util_replace_all_lws (text_end: the end of the text that function would be given, with
// no 0 before it), then gives the line's end as msg_line_end does, the start of the next line in
// *next and the line's last ',' in *last_comma (NULL for none) when asked.
char* msg_unfold_line(char* start, const char* text_end, const char** next, const char** last_comma = nullptr);
// Position just after the empty line that ends a header block; -5 when the text ends first.
int msg_find_headers_end(const char* start, const char** next);
// Unfolds continuation lines of the header part in place, stopping at the first empty line.
void core_util_replace_all_lws(char* text);

// The end of the line at start (the first CR, LF or 0) and the start of the next line.
const char* msg_line_end(const char* start, const char** next);
// True when the line at p is empty (begins with CR or LF).
inline bool msg_is_empty_line(const char* p) { return *p == '\r' || *p == '\n'; }
// Logs an error of the message library, prefixed with the calling thread's account index.
void msg_log_error(int module, const char* text);
