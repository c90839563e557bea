// The libcurl handle of one transfer: its options from the library's settings, and the result
// code and status text of its outcome.
#include <strings.h>

#include <cstring>

#include "fetchkit_internal.h"
#include "logsink.h"
#include "rootfs.h"

namespace fetchkit {

namespace {

// A transfer that keeps moving but never ends (a server sending a byte now and then) is cut
// after this long.
constexpr long kTransferCeilingSeconds = 300;

// Library failures by libcurl's result.
struct CurlFailure {
    CURLcode result;
    int code;
};
// Several libcurl results share one library code, such as the TLS rows; a result without a row
// becomes DL_ERR_TRANSFER.
const CurlFailure kCurlFailures[] = {
    {CURLE_URL_MALFORMAT, DL_ERR_ARGUMENT},
    {CURLE_UNSUPPORTED_PROTOCOL, DL_ERR_PROTOCOL},
    {CURLE_COULDNT_RESOLVE_HOST, DL_ERR_RESOLVE},
    {CURLE_COULDNT_CONNECT, DL_ERR_CONNECT},
    {CURLE_OPERATION_TIMEDOUT, DL_ERR_TIMEOUT},
    {CURLE_OUT_OF_MEMORY, DL_ERR_MEMORY},
    {CURLE_FILESIZE_EXCEEDED, DL_ERR_TOO_LARGE},
    {CURLE_TOO_MANY_REDIRECTS, DL_ERR_REDIRECT},
    {CURLE_LOGIN_DENIED, DL_ERR_FTP_LOGIN},
    {CURLE_REMOTE_FILE_NOT_FOUND, DL_ERR_REMOTE_MISSING},
    {CURLE_TFTP_NOTFOUND, DL_ERR_REMOTE_MISSING},
    {CURLE_SSL_CONNECT_ERROR, DL_ERR_TLS},
    {CURLE_PEER_FAILED_VERIFICATION, DL_ERR_TLS},
    {CURLE_SSL_CERTPROBLEM, DL_ERR_TLS},
    {CURLE_SSL_CIPHER, DL_ERR_TLS},
    {CURLE_SSL_CACERT_BADFILE, DL_ERR_TLS},
    {CURLE_SSL_ISSUER_ERROR, DL_ERR_TLS},
    {CURLE_SSL_INVALIDCERTSTATUS, DL_ERR_TLS},
};

// Meant for failures: CURLE_OK has no row, so it too would come back as DL_ERR_TRANSFER. Callers
// test for CURLE_OK first.
int failure_code(CURLcode result) {
    for (const CurlFailure& failure : kCurlFailures)
        if (failure.result == result) return failure.code;
    return DL_ERR_TRANSFER;
}

bool starts_https(const std::string& url) { return strncasecmp(url.c_str(), "https://", 8) == 0; }

// Applies the TLS settings: the trust set always verified, the host name while checked, TLS 1.2
// at least, the device certificate when one is usable.
bool configure_tls(CURL* easy, const Settings& settings, dl_status* status) {
    std::string bundle = trust_bundle(settings.trust_folder);
    // CURL_BLOB_COPY makes libcurl keep its own copy, as `bundle` is gone when this function
    // returns while the handle is used later.
    curl_blob blob{bundle.data(), bundle.size(), CURL_BLOB_COPY};
    CURLcode set = CURLE_OK;
    // Keeps the first failure: later options are still set, but their results cannot hide the one
    // to report.
    auto apply = [&set](CURLcode result) {
        if (set == CURLE_OK) set = result;
    };
    apply(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
    // 2 demands that the certificate matches the host name, 0 skips that check; the chain is
    // verified in both cases through CURLOPT_SSL_VERIFYPEER.
    apply(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, settings.check_host_name ? 2L : 0L));
    apply(curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)));
    // Only the trust set: no system certificates.
    apply(curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr));
    apply(curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr));
    // An empty trust set adds no certificates but leaves peer verification on, so it does not
    // relax the check.
    if (!bundle.empty()) apply(curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob));
    // One PEM file has to hold both the certificate and its private key, which is why the same
    // host path is given for both below. libcurl copies the strings, so `host` may go out of
    // scope.
    if (usable_device_certificate(settings.device_certificate)) {
        const std::string host = rootfs::map(settings.device_certificate);
        apply(curl_easy_setopt(easy, CURLOPT_SSLCERTTYPE, "PEM"));
        apply(curl_easy_setopt(easy, CURLOPT_SSLCERT, host.c_str()));
        apply(curl_easy_setopt(easy, CURLOPT_SSLKEY, host.c_str()));
    } else if (!settings.device_certificate.empty()) {
        // Not an error here: the transfer goes on without a device certificate, and a server that
        // insists on one will refuse it.
        log(LOGSINK_DETAIL, "no usable device certificate in %s\n", settings.device_certificate.c_str());
    }
    if (set != CURLE_OK) {
        fail(status, DL_ERR_TLS, std::string("TLS set-up failed: ") + curl_easy_strerror(set));
        return false;
    }
    return true;
}

// Ends a transfer on which no byte moved for the time-out.
int watch_stall(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    // `moved` holds the byte total of the last call that saw progress. With a limit of 30 s, a
    // total that stays at 5000 for 30 s ends the transfer; one more byte before that restarts the
    // clock.
    Outcome& outcome = *static_cast<Outcome*>(user);
    const auto now = std::chrono::steady_clock::now();
    // A paused reader stops the flow on our side, so that time must not count as a stall.
    if (downloaded + uploaded != outcome.moved || outcome.reader_paused) {
        outcome.moved = downloaded + uploaded;
        outcome.last_progress = now;
        return 0;
    }
    if (now - outcome.last_progress < outcome.stall_limit) return 0;
    // The non-zero return makes libcurl abort with a mere callback error; this flag lets
    // result_code report a time-out instead.
    outcome.stalled = true;
    return 1;
}

}  // namespace

// Prepares the handle before the transfer runs; on false `status` holds the reason. libcurl keeps
// the addresses of `error.buffer` and `outcome`, so both must stay alive and in place until the
// transfer is over.
bool configure(CURL* easy, const Request& request, const Settings& settings, ErrorText& error, Outcome& outcome,
               dl_status* status) {
    outcome.stall_limit = std::chrono::seconds(settings.timeout_seconds);
    // The stall clock starts at set-up, so waiting for the first byte counts as well.
    outcome.last_progress = std::chrono::steady_clock::now();
    CURLcode set = CURLE_OK;
    auto apply = [&set](CURLcode result) {
        if (set == CURLE_OK) set = result;
    };
    apply(curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error.buffer));
    // Keeps libcurl from using signals for its time-outs, which would be unsafe in a program with
    // several threads.
    apply(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
    apply(curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()));
    apply(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, request.protocols));
    // A secure address stays secure across redirects.
    apply(curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR,
                           starts_https(request.url) ? "https" : request.protocols));
    apply(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L));
    apply(curl_easy_setopt(easy, CURLOPT_MAXREDIRS, settings.max_redirects));
    apply(curl_easy_setopt(easy, CURLOPT_PROXY, ""));  // no proxy from the environment
    apply(curl_easy_setopt(easy, CURLOPT_IPRESOLVE, settings.ipv6 ? CURL_IPRESOLVE_WHATEVER : CURL_IPRESOLVE_V4));
    apply(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, settings.timeout_seconds));
    apply(curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, settings.timeout_seconds));
    // Progress calls are off by default; without this line watch_stall would not run and stalls
    // would go unnoticed.
    apply(curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L));
    apply(curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, watch_stall));
    apply(curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &outcome));
    apply(curl_easy_setopt(easy, CURLOPT_TIMEOUT, kTransferCeilingSeconds));
    // When libcurl itself finds the limit exceeded, failure_code gives DL_ERR_TOO_LARGE, the same
    // code as for `outcome.too_large`.
    apply(curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.max_file_size)));
    // A password without a user name is ignored.
    if (!request.user.empty()) {
        apply(curl_easy_setopt(easy, CURLOPT_USERNAME, request.user.c_str()));
        apply(curl_easy_setopt(easy, CURLOPT_PASSWORD, request.password.c_str()));
        // With both methods allowed, libcurl picks the stronger one that the server offers.
        if (request.http()) apply(curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST));
    }
    if (!settings.user_agent.empty()) apply(curl_easy_setopt(easy, CURLOPT_USERAGENT, settings.user_agent.c_str()));
    if (set != CURLE_OK) {
        fail(status, failure_code(set), std::string("transfer set-up failed: ") + curl_easy_strerror(set));
        return false;
    }
    return configure_tls(easy, settings, status);
}

// Header callback, called once per header line; `data` is not null-terminated. "HTTP/1.1 302
// Found" leaves "302 Found" and sets `redirected`. Each response of a redirect chain overwrites
// the status line, so the last one stays, while `redirected` remains set once a 3xx was seen.
size_t record_status_line(char* data, size_t size, size_t count, void* user) {
    Outcome& outcome = *static_cast<Outcome*>(user);
    const size_t length = size * count;
    std::string line(data, length);
    if (line.compare(0, 5, "HTTP/") == 0) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        const size_t blank = line.find(' ');
        outcome.status_line = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        outcome.redirected = outcome.redirected || outcome.status_line.compare(0, 1, "3") == 0;
    }
    // libcurl takes a count other than the one it passed as an error and aborts, so lines that are
    // not used must be accepted too.
    return length;
}

// Fills the status, if the caller wants one, and returns `code` so that callers can write "return
// fail(...)". result_code also uses it for success, with code 0.
int fail(dl_status* status, int code, const std::string& text) {
    if (status != nullptr) {
        status->code = code;
        copy_text(status->text, sizeof status->text, text);
    }
    return code;
}

// Turns the finished transfer into one code: 0 for success, the HTTP status for a refused request,
// otherwise a DL_ERR_ value. The handle must still exist, as it may be asked for the response
// code.
int result_code(CURL* easy, const Outcome& outcome, const ErrorText& error, dl_status* status) {
    long http_status = outcome.http_status;
    if (outcome.is_http && http_status == 0) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &http_status);
    const std::string answer = outcome.status_line.empty() ? std::to_string(http_status) : outcome.status_line;
    // Our own reasons for stopping come first, because libcurl's result would only show that a
    // callback ended the transfer.
    if (outcome.too_large) return fail(status, DL_ERR_TOO_LARGE, "the body is larger than the limit");
    if (outcome.stalled) return fail(status, DL_ERR_TIMEOUT, "no data within the time-out");
    if (outcome.write_failed) return fail(status, DL_ERR_LOCAL_FILE, "the local file cannot be written");
    // A status counts as the answer only if the transfer completed or was refused over it. A
    // connection lost in the middle of a 200 body falls through to the library failures below.
    const bool answered = outcome.is_http && http_status >= 100 && (outcome.result == CURLE_OK || outcome.http_refused);
    // A 404 returns 404 with the text "404 Not Found"; a 302 that was not followed returns 302 in
    // the same way.
    if (answered && (http_status < 200 || http_status > 299)) {
        if (http_status == 401) return fail(status, DL_ERR_HTTP_LOGIN, "login refused: " + answer);
        return fail(status, static_cast<int>(http_status), answer);
    }
    if (outcome.result == CURLE_OK) return fail(status, 0, outcome.is_http ? answer : "OK");
    int code = failure_code(outcome.result);
    if (code == DL_ERR_PROTOCOL && outcome.redirected) code = DL_ERR_REDIRECT;  // redirected to a refused scheme
    std::string text = curl_easy_strerror(outcome.result);
    if (error.buffer[0] != '\0') text += std::string(": ") + error.buffer;
    return fail(status, code, text);
}

std::string loggable_url(const std::string& url) {
    const size_t scheme = url.find("://");
    const size_t host = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t end = url.find_first_of("/?#", host);
    const size_t at = url.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at == std::string::npos || at < host) return url;
    return url.substr(0, host) + url.substr(at + 1);
}

// Cuts text that does not fit and always terminates it: "hello" into 4 bytes gives "hel". A null
// or zero-sized buffer is left untouched.
void copy_text(char* buffer, size_t size, const std::string& text) {
    if (buffer == nullptr || size == 0) return;
    const size_t length = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

}  // namespace fetchkit
