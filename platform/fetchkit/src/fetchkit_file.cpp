// Downloads into a local file: HTTP(S) with redirects, FTP and TFTP. The body goes to a temporary
// file beside the target, which replaces the target only when the transfer succeeded whole.
#include <cctype>
#include <cstdio>
#include <memory>

#include "fetchkit_internal.h"
#include "logsink.h"
#include "rootfs.h"

namespace fetchkit {

namespace {

// Runs one transfer through libcurl and turns its end into a result code. The exported calls check
// their arguments and build a Request, which download_to_file carries out with a snapshot of the
// options. While curl runs, write_body receives the body piece by piece and stops the transfer at
// a refusing HTTP status, an oversized body or a failed write, noting the cause in the shared
// Outcome. Only after result_code has judged that outcome as 0 is the file committed.
struct Sink {
    rootfs::ReplaceFile* file;
    Outcome* outcome;
    CURL* easy;
    long long limit;
    long long received = 0;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
    Sink& sink = *static_cast<Sink*>(user);
    const size_t length = size * count;
    // Only HTTP codes are judged here: an FTP server's latest reply is a 1xx code while data
    // flows, and TFTP has no such codes.
    if (sink.outcome->is_http) {
        long status = 0;
        curl_easy_getinfo(sink.easy, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status > 299) {
            sink.outcome->http_refused = true;  // the answer is the result; its body is not kept
            return CURL_WRITEFUNC_ERROR;
        }
    }
    // Counted before writing, so the piece that crosses the limit is not stored. With a limit of
    // 1048576 and 1048000 bytes received, a piece of 1000 gives 1049000 and ends the transfer; a
    // body of exactly the limit passes.
    sink.received += static_cast<long long>(length);
    if (sink.received > sink.limit) {
        sink.outcome->too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (!sink.file->write(data, length)) {
        sink.outcome->write_failed = true;
        return CURL_WRITEFUNC_ERROR;
    }
    // Curl takes any number other than the length it handed over as a failure.
    return length;
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// A host text that cannot change what the address means: letters, digits, '.', '-', '_', or an
// IPv6 address in brackets.
bool plain_host(const char* host) {
    if (host == nullptr || *host == '\0') return false;
    // Colons are allowed only after an opening bracket; elsewhere "name:99" would bring in a port
    // of its own ahead of the one server_url appends.
    const bool bracketed = host[0] == '[';
    for (const char* c = host; *c; ++c) {
        const bool allowed = isalnum(static_cast<unsigned char>(*c)) || *c == '.' || *c == '-' || *c == '_' ||
                             (bracketed && (*c == ':' || *c == '[' || *c == ']'));
        if (!allowed) return false;
    }
    return true;
}

// scheme://host:port/ followed by the path with every byte but letters, digits, "-._~" and '/'
// percent-encoded, so that the path stays a path.
std::string server_url(const char* scheme, const char* host, int port, const char* path) {
    std::string url = std::string(scheme) + "://" + host + ":" + std::to_string(port) + "/";
    for (const char* c = path; *c; ++c) {
        const unsigned char byte = static_cast<unsigned char>(*c);
        if (isalnum(byte) || byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/') {
            url += *c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            url += escaped;
        }
    }
    return url;
}

int server_download(const char* scheme, const char* host, int port, const char* user, const char* password,
                    const char* remote_path, const char* path, dl_status* status) {
    // The null checks must come first, because both paths are turned into std::string or walked
    // further down.
    if (!plain_host(host) || port < 1 || port > 65535 || remote_path == nullptr || path == nullptr)
        return fail(status, DL_ERR_ARGUMENT, "host, port or path missing or unusable");
    Request request;
    request.url = server_url(scheme, host, port, remote_path);
    request.protocols = scheme;
    request.user = user != nullptr ? user : "";
    request.password = password != nullptr ? password : "";
    return download_to_file(request, settings_snapshot(), path, nullptr, status);
}

}  // namespace

int download_to_file(const Request& request, Settings settings, const std::string& path, char* redirect,
                     dl_status* status) {
    ensure_curl();
    dl_status local{};
    // Gives the steps below a record to fill even when the caller wants none; the final log line
    // reads its text.
    dl_status* record = status != nullptr ? status : &local;
    if (redirect != nullptr) redirect[0] = '\0';
    log(LOGSINK_DETAIL, "download %s to %s\n", loggable_url(request.url).c_str(), path.c_str());
    // Opened before any network use, so an unwritable target fails without contacting the server.
    rootfs::ReplaceFile file(path);
    if (!file.is_open()) return fail(record, DL_ERR_LOCAL_FILE, "cannot write " + path);
    Easy easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) return fail(record, DL_ERR_MEMORY, "no transfer handle");
    ErrorText error;
    Outcome outcome;
    outcome.is_http = request.http();
    if (!configure(easy.get(), request, settings, error, outcome, record)) return record->code;

    Sink sink{&file, &outcome, easy.get(), settings.max_file_size};
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &sink);
    // Curl also passes the replies of an FTP server to a header callback, so it is set for HTTP
    // alone.
    if (outcome.is_http) {
        curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, record_status_line);
        curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &outcome);
    }
    outcome.result = curl_easy_perform(easy.get());

    const char* final_url = nullptr;
    // The address belongs to the curl handle and must be copied before the handle is freed on
    // return. It is filled in for a failed transfer too, if there was a redirect.
    if (redirect != nullptr && outcome.redirected &&
        curl_easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &final_url) == CURLE_OK && final_url != nullptr)
        copy_text(redirect, DL_REDIRECT_BUFFER_SIZE, final_url);

    int code = result_code(easy.get(), outcome, error, record);
    // A failed commit turns a good transfer into DL_ERR_LOCAL_FILE; with any other code commit is
    // not reached.
    if (code == 0 && !file.commit()) code = fail(record, DL_ERR_LOCAL_FILE, "cannot replace " + path);
    if (code != 0)
        log(LOGSINK_WARNING, "download of %s failed: %d %s\n", loggable_url(request.url).c_str(), code, record->text);
    return code;
}

}  // namespace fetchkit

extern "C" {

int dl_http_recv_to_file(const url_info* info, const char* path, char* redirect, dl_status* status) {
    // Emptied before the hook and the argument check, so an early return leaves no old address in
    // it.
    if (redirect != nullptr) redirect[0] = '\0';
    if (int refused = fetchkit::report_call(
            fetchkitx_call{FETCHKITX_HTTP_RECV_TO_FILE, {}, nullptr, info, nullptr, nullptr, path}))
        return fetchkit::fail(status, refused, "refused by the test hook");
    if (info == nullptr || info->url == nullptr || path == nullptr || info->method != DL_METHOD_GET)
        return fetchkit::fail(status, DL_ERR_ARGUMENT, "no GET request or no path");
    fetchkit::Request request;
    request.url = info->url;
    request.user = info->user != nullptr ? info->user : "";
    request.password = info->password != nullptr ? info->password : "";
    request.follow_redirects = true;
    return fetchkit::download_to_file(request, fetchkit::settings_snapshot(), path, redirect, status);
}

int dl_ftp_recv_to_file(const char* host, int port, const char* user, const char* password,
                        const char* remote_path, const char* path, dl_status* status) {
    return fetchkit::server_download("ftp", host, port, user, password, remote_path, path, status);
}

int dl_tftp_recv_to_file(const char* host, int port, const char* remote_path, const char* path,
                         dl_status* status) {
    // The null login becomes empty texts in server_download, as TFTP knows no login.
    return fetchkit::server_download("tftp", host, port, nullptr, nullptr, remote_path, path, status);
}

}  // extern "C"
