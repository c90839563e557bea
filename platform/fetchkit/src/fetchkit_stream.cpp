// HTTP transfers read in pieces (dl_http_open, dl_http_read, dl_http_close): GET, POST, PUT and
// DELETE, driven by a libcurl multi handle of their own so the caller pulls the body at its pace.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "fetchkit_internal.h"
#include "logsink.h"

using fetchkit::fail;

// One transfer and everything it owns. libcurl holds pointers to this object and its members while
// the transfer runs, so it must stay at one address and is never copied.
struct dl_http_handle {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    fetchkit::ErrorText error;
    fetchkit::Outcome outcome;
    long long limit = 0;
    long long received = 0;
    std::string pending;  // body bytes not read yet
    // Read position in `pending`: bytes before it have been handed to the reader, those from it on
    // are unread.
    size_t pending_offset = 0;
    // Tells dl_http_read that libcurl must be resumed; the flag of similar name in `outcome` tells
    // the stall watch that the silence is the reader's doing.
    bool paused = false;
    bool finished = false;

    ~dl_http_handle() {
        // The order matters: the easy handle leaves the multi handle before either is cleaned up,
        // and the header list goes last because libcurl uses it without copying it.
        if (multi != nullptr && easy != nullptr) curl_multi_remove_handle(multi, easy);
        if (easy != nullptr) curl_easy_cleanup(easy);
        if (multi != nullptr) curl_multi_cleanup(multi);
        curl_slist_free_all(headers);
    }

    size_t unread() const { return pending.size() - pending_offset; }
};

namespace fetchkit {

namespace {

// Body bytes held for the reader before the transfer is paused.
constexpr size_t kPendingLimit = 64 * 1024;
constexpr int kPollMilliseconds = 1000;

// Runs inside curl_multi_perform, and also inside curl_easy_pause when a transfer is resumed.
// Returning anything but `length` or the pause value ends the transfer.
size_t take_body(char* data, size_t size, size_t count, void* user) {
    dl_http_handle& handle = *static_cast<dl_http_handle*>(user);
    const size_t length = size * count;
    // Tested before the bytes are counted, because libcurl delivers a paused piece again later and
    // it would count twice. The buffer can pass the limit by one piece: 65535 unread bytes still
    // admit another 16384.
    if (handle.unread() >= kPendingLimit) {
        handle.paused = true;
        handle.outcome.reader_paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    handle.received += static_cast<long long>(length);
    // Counts the whole body, not just what is held. A body of exactly `limit` bytes passes and one
    // byte more stops it; the flag keeps the reason, as libcurl itself only reports a write error.
    if (handle.received > handle.limit) {
        handle.outcome.too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    // Reuses the buffer once all of it was read, so it does not grow with the length of the body.
    if (handle.pending_offset == handle.pending.size()) {
        handle.pending.clear();
        handle.pending_offset = 0;
    }
    handle.pending.append(data, length);
    return length;
}

// One round of the transfer: lets libcurl work, then waits for its sockets at most a while.
void step(dl_http_handle& handle) {
    int running = 0;
    curl_multi_perform(handle.multi, &running);
    int left = 0;
    // The multi handle drives a single transfer, so a "done" message is always about this one.
    while (CURLMsg* message = curl_multi_info_read(handle.multi, &left)) {
        if (message->msg == CURLMSG_DONE) {
            handle.outcome.result = message->data.result;
            handle.finished = true;
        }
    }
    // Nothing is running though no message came: ending here keeps the callers' loops from turning
    // forever.
    if (!handle.finished && running == 0) handle.finished = true;
    // Skipped when bytes are waiting, so the reader gets them without delay. The wait ends early
    // when a socket becomes active.
    if (!handle.finished && handle.unread() == 0) curl_multi_poll(handle.multi, nullptr, 0, kPollMilliseconds, nullptr);
}

// The colon must follow the name directly: "content-length: 5" matches "Content-Length",
// "Content-Length-X: 5" does not. The size test comes first so the index stays inside the line.
bool same_name(std::string_view line, std::string_view name) {
    return line.size() > name.size() && line[name.size()] == ':' && strncasecmp(line.data(), name.data(), name.size()) == 0;
}

// The request-header text as lines for libcurl, with the body length its Content-Length gives.
struct HeaderText {
    curl_slist* lines = nullptr;
    long long content_length = -1;  // -1: none given
    bool has_content_type = false;
    bool has_expect = false;
    bool valid = true;
};

// Null counts as empty text. The caller owns `lines` even when `valid` is false, since lines
// before the bad one may already be in the list.
HeaderText parse_header_text(const char* text) {
    HeaderText parsed;
    std::string_view rest = text != nullptr ? text : "";
    while (!rest.empty() && parsed.valid) {
        // Either character ends a line, so CR LF yields an extra empty line, which is skipped
        // below.
        size_t end = rest.find_first_of("\r\n");
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.empty()) continue;
        if (line.find(':') == std::string_view::npos) {
            parsed.valid = false;
            break;
        }
        if (same_name(line, "Content-Length")) {
            // sizeof counts the NUL, which makes it 15: the 14 characters of the name and the
            // colon.
            std::string_view value = line.substr(sizeof "Content-Length");
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            long long length = 0;
            for (char c : value) {
                // The test against INT32_MAX before each digit keeps `length` from overflowing
                // however many digits follow. "2147483648" gets through the loop and is refused
                // after it; a trailing blank is refused here.
                if (c < '0' || c > '9' || length > INT32_MAX) {
                    parsed.valid = false;
                    break;
                }
                length = length * 10 + (c - '0');
            }
            parsed.valid = parsed.valid && !value.empty() && length <= INT32_MAX;
            parsed.content_length = length;
        }
        parsed.has_content_type = parsed.has_content_type || same_name(line, "Content-Type");
        parsed.has_expect = parsed.has_expect || same_name(line, "Expect");
        parsed.lines = curl_slist_append(parsed.lines, std::string(line).c_str());
    }
    return parsed;
}

// Sets the method, the header lines and the body of the request.
int configure_method(dl_http_handle& handle, const url_info& info, dl_status* status) {
    if (info.method < DL_METHOD_GET || info.method > DL_METHOD_DELETE)
        return fail(status, DL_ERR_ARGUMENT, "unknown method " + std::to_string(info.method));
    // A GET sends neither the caller's header text nor a body.
    if (info.method == DL_METHOD_GET) return 0;
    HeaderText header = parse_header_text(info.header);
    // Handed over before the checks, so the handle's destructor frees the list on the error
    // returns too.
    handle.headers = header.lines;
    // A given Content-Length wins over strlen, which lets a body contain NUL bytes: with
    // "Content-Length: 4" and the body "abcdef", "abcd" is sent. The body must hold at least that
    // many bytes.
    const long long length = header.content_length >= 0 ? header.content_length
                             : info.body != nullptr   ? static_cast<long long>(std::strlen(info.body))
                                                      : 0;
    if (!header.valid || (length > 0 && info.body == nullptr))
        return fail(status, DL_ERR_ARGUMENT, "unusable request-header text or body");
    // Only the caller's lines: no form content type and no wait for "100 Continue".
    if (!header.has_content_type && info.method != DL_METHOD_DELETE)
        handle.headers = curl_slist_append(handle.headers, "Content-Type:");
    // A name with a colon and no value makes libcurl leave out the header it would add by itself.
    if (!header.has_expect) handle.headers = curl_slist_append(handle.headers, "Expect:");
    CURL* easy = handle.easy;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, handle.headers);
    if (info.method != DL_METHOD_DELETE || length > 0) {
        // The size has to be set before COPYPOSTFIELDS, which copies that many bytes at once;
        // without it libcurl would use strlen. The copy lets the caller free the body after
        // opening.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, length > 0 ? info.body : "");
    }
    // The body options above make the request a POST; this changes only the method word that is
    // sent.
    if (info.method == DL_METHOD_PUT) curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
    if (info.method == DL_METHOD_DELETE) curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
    return 0;
}

// Returns once the first body bytes are held or the transfer has ended, with 0 only for a usable
// answer. On an error the caller deletes the handle, which releases whatever was set up so far.
int open_transfer(dl_http_handle& handle, const url_info& info, char* buffer, dl_status* status) {
    Request request;
    request.url = info.url;
    request.user = info.user != nullptr ? info.user : "";
    request.password = info.password != nullptr ? info.password : "";
    const Settings settings = settings_snapshot();
    handle.limit = settings.max_file_size;
    handle.easy = curl_easy_init();
    handle.multi = curl_multi_init();
    if (handle.easy == nullptr || handle.multi == nullptr) return fail(status, DL_ERR_MEMORY, "no transfer handle");
    handle.outcome.is_http = true;
    if (!configure(handle.easy, request, settings, handle.error, handle.outcome, status)) return status->code;
    if (int refused = configure_method(handle, info, status)) return refused;
    // Set after configure, so these callbacks are the ones in force whatever it chose.
    curl_easy_setopt(handle.easy, CURLOPT_WRITEFUNCTION, take_body);
    curl_easy_setopt(handle.easy, CURLOPT_WRITEDATA, &handle);
    curl_easy_setopt(handle.easy, CURLOPT_HEADERFUNCTION, record_status_line);
    curl_easy_setopt(handle.easy, CURLOPT_HEADERDATA, &handle.outcome);
    curl_multi_add_handle(handle.multi, handle.easy);

    // The answer is known with its first body bytes, or when the transfer ends.
    while (handle.unread() == 0 && !handle.finished) step(handle);
    long http_status = 0;
    curl_easy_getinfo(handle.easy, CURLINFO_RESPONSE_CODE, &http_status);
    const char* location = nullptr;
    // Redirects are not followed here but reported with their target. A 3xx answer without a
    // target falls through to result_code.
    if (http_status >= 300 && http_status <= 399 &&
        curl_easy_getinfo(handle.easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr) {
        // The caller gets the address in full, while the status text gets the form without user
        // information.
        copy_text(buffer, DL_REDIRECT_BUFFER_SIZE, location);
        return fail(status, DL_ERR_HTTP_REDIRECT, "redirected to " + loggable_url(location));
    }
    // Body bytes are here but the transfer still runs, so there is no final result yet; the answer
    // is judged by its HTTP status, and later errors show up in dl_http_read.
    if (!handle.finished) {
        handle.outcome.http_status = http_status;
        handle.outcome.result = CURLE_OK;
    }
    return result_code(handle.easy, handle.outcome, handle.error, status);
}

}  // namespace

}  // namespace fetchkit

extern "C" {

// On success the caller owns `*handle` and must pass it to dl_http_close. On failure it is null
// and there is nothing to close.
int dl_http_open(dl_http_handle** handle, const url_info* info, char* buffer, dl_status* status) {
    dl_status local{};
    // A local record stands in for a null `status`, because the steps below read its code and text
    // back.
    dl_status* record = status != nullptr ? status : &local;
    if (buffer != nullptr) buffer[0] = '\0';
    if (handle == nullptr) return fail(record, DL_ERR_ARGUMENT, "no handle");
    *handle = nullptr;
    if (int refused = fetchkit::report_call(fetchkitx_call{FETCHKITX_HTTP_OPEN, {}, nullptr, info, nullptr, nullptr, nullptr}))
        return fail(record, refused, "refused by the test hook");
    if (info == nullptr || info->url == nullptr) return fail(record, DL_ERR_ARGUMENT, "no request");
    fetchkit::ensure_curl();
    fetchkit::log(LOGSINK_DETAIL, "request %d to %s\n", static_cast<int>(info->method),
                  fetchkit::loggable_url(info->url).c_str());
    auto* opened = new (std::nothrow) dl_http_handle;
    if (opened == nullptr) return fail(record, DL_ERR_MEMORY, "no transfer handle");
    const int code = fetchkit::open_transfer(*opened, *info, buffer, record);
    if (code != 0) {
        fetchkit::log(LOGSINK_WARNING, "request to %s: %d %s\n", fetchkit::loggable_url(info->url).c_str(), code,
                      record->text);
        delete opened;
        return code;
    }
    *handle = opened;
    return 0;
}

// Blocks until there is at least one byte or the transfer ends. A positive result is the number of
// bytes copied, with `status` untouched; after the last byte comes the transfer's result code, 0
// for a complete body.
int dl_http_read(dl_http_handle* handle, void* buffer, int size, dl_status* status) {
    if (handle == nullptr || buffer == nullptr || size <= 0) return fail(status, DL_ERR_ARGUMENT, "no handle or buffer");
    while (handle->unread() == 0 && !handle->finished) {
        if (handle->paused) {
            // Both flags are cleared before resuming, because curl_easy_pause may call take_body
            // at once, and that may set them again.
            handle->paused = false;
            handle->outcome.reader_paused = false;
            curl_easy_pause(handle->easy, CURLPAUSE_CONT);
        }
        // Resuming may already have delivered bytes, and then no further round is needed.
        if (handle->unread() == 0) fetchkit::step(*handle);
    }
    const size_t count = std::min(handle->unread(), static_cast<size_t>(size));
    if (count > 0) {
        std::memcpy(buffer, handle->pending.data() + handle->pending_offset, count);
        handle->pending_offset += count;
        return static_cast<int>(count);
    }
    // Reached only when the buffer is empty and the transfer is over, so bytes received before an
    // error are handed out before the error is reported.
    const int code = fetchkit::result_code(handle->easy, handle->outcome, handle->error, status);
    return code;
}

// May be called before the body is read to its end, which abandons the rest of the transfer; null
// does nothing.
void dl_http_close(dl_http_handle* handle) { delete handle; }

}  // extern "C"
