#pragma once
// Shared parts of the transfer library: the option snapshot, the log, the libcurl handle set-up
// and the translation of transfer outcomes into result codes.
#include <curl/curl.h>

#include <chrono>
#include <string>

#include "fetchkit.h"

namespace fetchkit {

// The options as one transfer sees them, copied when it starts.
struct Settings {
    std::string user_agent;
    std::string trust_folder;        // option 11, else option 1; empty: nothing trusted
    std::string device_certificate;  // option 12, else option 2; empty: none
    long max_redirects = 5;
    long long max_file_size = 1048576;
    long timeout_seconds = 5;
    bool ipv6 = true;
    bool check_host_name = true;
};

Settings settings_snapshot();

// Options 1 and 2 as they were set (empty while unset): where the certificate calls install.
struct CertificatePlaces {
    std::string trust_folder;        // option 1
    std::string device_certificate;  // option 2
};
CertificatePlaces certificate_places();

// Writes a line at `level` when the library's log is on and the level passes its threshold.
void log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The address for a log line: without user information ("user:password@").
std::string loggable_url(const std::string& url);

// libcurl initialised once per process.
void ensure_curl();

// The trust set of `folder` as PEM text: every certificate of every regular file below it.
std::string trust_bundle(const std::string& folder);
// True when the logical file holds a certificate and an unencrypted private key.
bool usable_device_certificate(const std::string& file);

// What a transfer may do.
struct Request {
    std::string url;
    std::string user;
    std::string password;
    const char* protocols = "http,https";      // schemes the address may have
    bool follow_redirects = false;

    bool http() const { return protocols[0] == 'h'; }
};

// Holds the error text of one libcurl handle.
struct ErrorText {
    char buffer[CURL_ERROR_SIZE] = {};
};

// Facts gathered while a transfer ran.
struct Outcome {
    CURLcode result = CURLE_OK;
    bool is_http = false;
    long http_status = 0;
    std::string status_line;     // "404 Not Found"
    bool redirected = false;     // an answer was a redirect
    bool too_large = false;      // the body passed the limit
    bool write_failed = false;   // the local file could not take the data
    bool http_refused = false;   // stopped because the answer was not 2xx
    // Stall watch: the transfer ends when no byte moved for the time-out, unless the reader
    // holds it paused.
    std::chrono::seconds stall_limit{5};
    std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
    curl_off_t moved = 0;
    bool reader_paused = false;
    bool stalled = false;
};

// Sets the options of a new handle for the request, taking the settings given, with the outcome
// filled while it runs; false (with the status filled) when a setting could not be applied.
bool configure(CURL* easy, const Request& request, const Settings& settings, ErrorText& error, Outcome& outcome,
               dl_status* status);

// Fills the status record from the outcome and returns its code: 0 for a completed transfer with
// a 2xx answer (or any completed FTP or TFTP transfer), else the code of the table.
int result_code(CURL* easy, const Outcome& outcome, const ErrorText& error, dl_status* status);

// Fills the status record with a code and text; returns the code.
int fail(dl_status* status, int code, const std::string& text);

// Header callback that records the status line of each HTTP answer in an Outcome.
size_t record_status_line(char* data, size_t size, size_t count, void* outcome);

// Downloads the request's address into the logical file `path` through a temporary file beside
// it, with at most `max_bytes` of body; `redirect` (DL_REDIRECT_BUFFER_SIZE bytes or null) gets
// the final address after redirects. The result code, also in `status`.
int download_to_file(const Request& request, Settings settings, const std::string& path, char* redirect,
                     dl_status* status);

// The ring table of option 9: stores one entry (-1 for an entry number above 9), or empties it.
int store_ring_entry(const dl_ring_record& record);
void clear_ring_table();

// Reports a call to the test hook (fetchkitx_set_call_hook): its answer, 0 without a hook.
int report_call(const fetchkitx_call& call);

// Copies text into a buffer of `size` bytes, cut to fit, NUL-terminated.
void copy_text(char* buffer, size_t size, const std::string& text);

}  // namespace fetchkit
