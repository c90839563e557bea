#pragma once
// Transfer library of the phone: HTTP, HTTPS, FTP and TFTP downloads, HTTP uploads and deletes,
// and distinctive-ring downloads, configured process-wide by numbered options (dl_set_option).
//
// Result codes: 0 success; an HTTP status the server answered other than 2xx as a positive code
// (401 excepted); a library failure as a negative code (DL_ERR_*). The status record tells the
// code again with a text. Paths are the system's logical paths; they are mapped under the root
// (rootfs) before a file is opened.
//
// Downloads to a file go to a temporary file beside the target that replaces it only when the
// whole transfer succeeded within the size limit (option 6); a failed, cut or oversized transfer
// leaves a file already at the path as it was.
//
// TLS: the server's chain is always verified against the trust set (option 11, or option 1 until
// 11 is set: every PEM certificate in that folder and its subfolders); the host name is checked
// while option 10 is nonzero; TLS 1.2 is the lowest version; an https address never redirects to
// http. The device certificate (option 12, or 2 until 12 is set: one PEM file with certificate
// and key) is shown to a server that asks for one.
//
// Every call is safe from any thread; options set while transfers run apply to the transfers
// started afterwards.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Module number of the library's lines in the log (logsink).
#define FETCHKIT_LOG_MODULE 90

// Option ids of dl_set_option. Text options take a NUL-terminated text, the others a pointer to
// a 32-bit integer, option 9 a pointer to a dl_ring_record.
enum dl_option {
    DL_OPTIONS_USER_AGENT = 0,               // text; empty: no User-Agent header
    DL_OPTIONS_SSL_CA_TRUST_PATH = 1,        // text: trust folder until option 11 is set
    DL_OPTIONS_SSL_CA_SERVER_FILE = 2,       // text: device certificate until option 12 is set
    DL_OPTIONS_SSL_METHOD = 3,               // 0: TLS 1.2 or later (the only value)
    DL_OPTIONS_SSL_TRUST = 4,                // 0: verify against the trust set (the only value)
    DL_OPTIONS_MAX_REDIRECT = 5,             // redirects followed, 0 to 50 (default 5)
    DL_OPTIONS_MAX_FILESIZE = 6,             // largest body in bytes, at least 1 (default 1048576)
    DL_OPTIONS_TIMEOUT = 7,                  // seconds, 1 to 3600, to connect and of a stall (default 5)
    DL_OPTIONS_USEIPV6 = 8,                  // 1: IPv6 allowed (default), 0: IPv4 only
    DL_OPTIONS_RING_CFG = 9,                 // one distinctive-ring entry per call
    DL_OPTIONS_SSL_CHECK_CN = 10,            // 0: no host-name check; other values: checked (default)
    DL_OPTIONS_SSL_CA_TRUST_USE_PATH = 11,   // text: the trust folder
    DL_OPTIONS_SSL_CA_SERVER_USE_FILE = 12,  // text: the device certificate file
};

// Library failures.
enum dl_error {
    DL_ERR_ARGUMENT = -1,         // missing or unusable argument, malformed address
    DL_ERR_LOCAL_FILE = -2,       // the local file cannot be written
    DL_ERR_MEMORY = -3,
    DL_ERR_RESOLVE = -4,          // host name not found
    DL_ERR_CONNECT = -5,          // no connection
    DL_ERR_TIMEOUT = -6,          // no connection or no data within the time-out
    DL_ERR_TLS = -7,              // handshake or certificate check failed
    DL_ERR_TOO_LARGE = -8,        // body above the size limit
    DL_ERR_REDIRECT = -9,         // too many redirects, or a redirect to a refused scheme
    DL_ERR_PROTOCOL = -10,        // scheme not supported
    DL_ERR_HTTP_LOGIN = -11,      // the HTTP server refused the login (401)
    DL_ERR_REMOTE_MISSING = -12,  // the FTP or TFTP server has no such file
    DL_ERR_TRANSFER = -13,        // any other transfer failure (connection cut, bad answer)
    DL_ERR_HTTP_REDIRECT = -17,   // dl_http_open: the server redirected (address in the buffer)
    DL_ERR_FTP_LOGIN = -19,       // the FTP server refused the login
};

// Methods of url_info.
enum dl_method { DL_METHOD_GET = 0, DL_METHOD_POST = 1, DL_METHOD_PUT = 2, DL_METHOD_DELETE = 3 };

// One HTTP request; zeroed before use. Every field is pointer-wide.
typedef struct url_info {
    intptr_t method;       // dl_method
    const char* url;
    const char* user;      // null or empty: no login
    const char* password;
    const void* reserved;  // null
    // Uploads: request-header lines ("Name:value\r\n"...). Its Content-Length gives the number of
    // body bytes (without one: the body's text length).
    const char* header;
    const char* body;
} url_info;

// Status record of every transfer call: the result code and a text that explains it.
typedef struct dl_status {
    int32_t code;
    char text[256];
} dl_status;

// Size of the redirect buffer that the HTTP calls fill.
#define DL_REDIRECT_BUFFER_SIZE 512

// Distinctive-ring entry (option 9).
typedef struct dl_ring_record {
    uint8_t entry;     // 0 to 9
    uint8_t ringer;    // the built-in ring of the entry
    char text[126];    // the Alert-Info text that selects it, NUL-terminated; empty: unused
} dl_ring_record;

// Library set-up: every option back to its default and the ring table emptied. 0.
int dl_config_init(void);

// The library's log: `output` 0 turns it off, any other value on (the default); `flags` is 0.
int dl_log_init(int output, int flags);
// Lines up to `level` (0 to 9; default 6) are passed to the log; `module` is 0 (the library).
int dl_set_log_module_level(int module, int level);

// 0, or -1 for an unknown id or a value outside the option's range (the option keeps its value).
int dl_set_option(int id, const void* value);

// GET of info->url (credentials from the record) into the file at `path`, following redirects up
// to option 5; `redirect` (DL_REDIRECT_BUFFER_SIZE bytes, may be null) receives the final address
// when the server redirected. 0 when stored; otherwise the code, also in `status`.
int dl_http_recv_to_file(const url_info* info, const char* path, char* redirect, dl_status* status);

// An HTTP transfer read in pieces. dl_http_open sends the request of `info` (GET, or POST, PUT,
// DELETE with its header text and body) and waits for the answer: 0 when it is 2xx, *handle then
// reading its body; a redirect answer is DL_ERR_HTTP_REDIRECT with the address in `buffer`
// (DL_REDIRECT_BUFFER_SIZE bytes); any other result leaves *handle null. Redirects are not
// followed.
typedef struct dl_http_handle dl_http_handle;
int dl_http_open(dl_http_handle** handle, const url_info* info, char* buffer, dl_status* status);
// Up to `size` bytes of the body: their number, 0 at the end, a negative code (also in `status`)
// when the transfer failed.
int dl_http_read(dl_http_handle* handle, void* buffer, int size, dl_status* status);
// Ends the transfer and frees the handle; null is allowed.
void dl_http_close(dl_http_handle* handle);

// The file at `remote_path` of an FTP server, with the login given (empty user: anonymous), or of
// a TFTP server, into `path`. A path relative to the server's start folder; "/" before it makes
// it absolute (FTP). 0 when stored; otherwise the code, also in `status`.
int dl_ftp_recv_to_file(const char* host, int port, const char* user, const char* password,
                        const char* remote_path, const char* path, dl_status* status);
int dl_tftp_recv_to_file(const char* host, int port, const char* remote_path, const char* path,
                         dl_status* status);

// The ring of an incoming call's Alert-Info value `url`: a value equal to the text of a ring entry
// (blanks and enclosing <> aside, letters in any case) returns 1 with *index set to the entry's
// ringer and `path` emptied. An http, https, ftp or tftp address is downloaded into the ring
// folder (DL_RING_FOLDER) under a name made from the address, and its logical path is written to
// `path` (`size` bytes): 0. Anything else, or a failed download: a negative code, `path` empty.
// `extra` is not used.
#define DL_RING_FOLDER "/tmp/fetchkit-ring"
#define DL_RING_FILES_KEPT 8            // older ring files are removed beyond this count
#define DL_RING_FILE_MAX_BYTES 1048576  // a ring file is at most this and at most option 6
int dl_distinctive_ringtone_download(const char* url, const char* extra, int* index, char* path,
                                     int size);

// Certificates of the phone, as the certificate pages manage them. The installed device
// certificate is the file of option 2 (one PEM file: the certificate, then its private key); the
// installed trusted certificates are the PEM files directly in the folder of option 1, one
// certificate each. The factory's own sets, which installs are compared with, lie here:
#define DL_FACTORY_TRUST_FOLDER "/config/certs/phoneca"
#define DL_FACTORY_DEVICE_CERTIFICATE "/config/certs/phonedev/WebServer.pem"
// At most this many trusted certificates are installed (and listed).
#define DL_TRUST_CA_MAX 10

// One certificate as the pages list it (260 bytes), each text NUL-terminated and cut to its
// field: the subject and the issuer in openssl's one-line form ("C = US, O = x, CN = y"), the
// end of validity as openssl prints it ("Jan  1 00:00:00 2030 GMT"), the file's logical path.
typedef struct dl_cert_info {
    char issued_to[64];   // byte 0
    char issued_by[64];   // byte 64
    char expiration[68];  // byte 128
    char path[64];        // byte 196
} dl_cert_info;

// The trusted certificates: how many are installed, then the first DL_TRUST_CA_MAX of them
// in file-name order.
typedef struct dl_trust_ca_list {
    int32_t count;
    dl_cert_info records[DL_TRUST_CA_MAX];
} dl_trust_ca_list;

// Results of the certificate calls beside 0 (done).
enum dl_cert_result {
    DL_CERT_FAILED = -1,          // missing argument, option 1 or 2 not set, no such installed file,
                                  // the file could not be written or removed
    DL_CERT_TRUST_EXISTS = -2,    // dl_install_ca: the certificate is installed already
    DL_CERT_TRUST_FACTORY = -3,   // dl_install_ca: the certificate is one of the factory's
    DL_CERT_TRUST_FULL = -4,      // dl_install_ca: DL_TRUST_CA_MAX certificates are installed
    DL_CERT_SERVER_EXISTS = -7,   // dl_install_ser_ca: this device certificate is installed already
    DL_CERT_SERVER_FACTORY = -8,  // dl_install_ser_ca: it is the factory's device certificate
    DL_CERT_UNUSABLE = -10,       // the file holds no certificate (PEM or DER), or for the device
                                  // certificate none with its unencrypted, matching private key
};

// The installed device certificate into `record`: 0, or DL_CERT_FAILED when there is none.
int dl_get_ser_ca_info(dl_cert_info* record);
// The installed trusted certificates into `list`: 0 (a count of 0 when there are none), or
// DL_CERT_FAILED when option 1 is not set or its folder cannot be read.
int dl_get_trust_ca_info(dl_trust_ca_list* list);
// Installs the certificate and private key of the PEM file at `path` as the device certificate
// (replacing the one installed, readable by the owner only). 0 or a dl_cert_result.
int dl_install_ser_ca(const char* path);
// Installs the first certificate of the file at `path` (PEM or DER) as a trusted certificate,
// written as PEM under a name made from its subject hash. 0 or a dl_cert_result.
int dl_install_ca(const char* path);
// Removes an installed certificate: the device certificate file, or a file directly in the
// folder of option 1. 0, or DL_CERT_FAILED for any other path or when it cannot be removed.
int dl_del_ca(const char* path);

// Test hook (not part of the library's interface): the calls below report themselves, with their
// arguments, before they do anything. An answer of 0 lets the call go on. A nonzero answer makes
// dl_set_option refuse the option with that result (the option keeps its value), and ends a
// transfer call with that code, also in its status record, without any transfer. One hook per
// process, called on the caller's thread; null removes it.
typedef enum fetchkitx_function {
    FETCHKITX_CONFIG_INIT,        // dl_config_init
    FETCHKITX_LOG_INIT,           // dl_log_init: number[0] output, number[1] flags
    FETCHKITX_LOG_LEVEL,          // dl_set_log_module_level: number[0] module, number[1] level
    FETCHKITX_SET_OPTION,         // dl_set_option: number[0] the id, value
    FETCHKITX_HTTP_RECV_TO_FILE,  // dl_http_recv_to_file: info, path
    FETCHKITX_HTTP_OPEN,          // dl_http_open: info
    FETCHKITX_RING_DOWNLOAD,      // dl_distinctive_ringtone_download: url, extra, number[0] the size
} fetchkitx_function;

typedef struct fetchkitx_call {
    fetchkitx_function function;
    int number[2];
    const void* value;
    const url_info* info;
    const char* url;
    const char* extra;
    const char* path;
} fetchkitx_call;

typedef int (*fetchkitx_call_hook)(const fetchkitx_call* call);
void fetchkitx_set_call_hook(fetchkitx_call_hook hook);

#ifdef __cplusplus
}  // extern "C"
#endif
