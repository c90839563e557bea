// The small HTTP/1.0 client of the URL check.
#include "LoadURL.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "TaskActionLog.h"
#include "URLHelpers.h"
#include "rootfs.h"

namespace NS_TA {

char http_user_agent[120] = "";

namespace {

// The tries go to the same socket, so a later one goes on waiting for a connection still under
// way. With the built-in 5000 ms each, a silent host costs about 25 s.
constexpr int kConnectTries = 5;
// Host asked when no URL named one.
constexpr const char* kDefaultHost = "localhost";
// Longer paths are cut to this many bytes in the request line.
constexpr size_t kPathMax = 256;
// One less than the buffer, because http_read_line may store this many characters and then adds
// the terminator.
constexpr int kLineLimit = static_cast<int>(Load_URL::kLineBuffer) - 1;
// Header lines of one answer at most: a server cannot hold the check with endless headers.
constexpr int kMaxHeaderLines = 64;
constexpr size_t kContentTypeDefault = 70;

struct Waits {
    int connect_ms = 5000;  // per connection try
    int line_ms = 15000;    // per header line
    int body_ms = 0;        // per wait for body data; 0: the client's read time-out
};
Waits g_waits;
// Keeps the initial values, so that loadurlx_set_waits can restore them singly.
const Waits kBuiltWaits;

using Clock = std::chrono::steady_clock;

// Waits for the socket: >0 ready, 0 time-out, <0 failure.
int wait_for(int socket, short events, int milliseconds) {
    pollfd entry{socket, events, 0};
    // poll takes a negative time as "wait for ever". A deadline already passed must therefore
    // become 0, a mere look at the socket.
    return poll(&entry, 1, milliseconds < 0 ? 0 : milliseconds);
}

bool send_all(int socket, const char* data, size_t length) {
    // MSG_NOSIGNAL makes a connection closed by the peer an error return instead of a SIGPIPE,
    // which would end the program. A partial send counts as failure.
    const ssize_t sent = send(socket, data, length, MSG_NOSIGNAL);
    return sent >= 0 && static_cast<size_t>(sent) == length;
}

// A byte that a request line cannot carry as it stands.
bool unsendable(char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Covers the space and the control characters, CR and LF among them: these would end the path
    // or the line early. Bytes above 0x7f pass.
    return byte <= 0x20 || byte == 0x7f;
}

// "name: value" with the name lower-cased: the value after `name` and blanks, or null.
const char* header_value(const char* line, const char* name) {
    const size_t length = std::strlen(name);
    // The name is passed with its colon, so "content-type:" cannot match a longer header name that
    // merely begins alike.
    if (std::strncmp(line, name, length) != 0) return nullptr;
    const char* value = line + length;
    while (*value == ' ' || *value == '\t') ++value;
    return value;
}

}  // namespace

// Zero or a negative value restores the built-in wait. For the body that is 0, which hands the
// choice back to the client's own read time-out.
void loadurlx_set_waits(int connectMs, int lineMs, int bodyMs) {
    g_waits.connect_ms = connectMs > 0 ? connectMs : kBuiltWaits.connect_ms;
    g_waits.line_ms = lineMs > 0 ? lineMs : kBuiltWaits.line_ms;
    g_waits.body_ms = bodyMs > 0 ? bodyMs : kBuiltWaits.body_ms;
}

// Takes the socket by reference and sets it to -1, so closing the same variable again does
// nothing. The error paths rely on this.
void Load_URL::CloseSocket(int& socket) {
    if (socket >= 0) close(socket);
    socket = -1;
}

bool Load_URL::sockSetBlocking(int socket, bool blocking) {
    // The present flags are read first so that only O_NONBLOCK changes.
    const int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0) return false;
    return fcntl(socket, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

bool Load_URL::sockAsyncConnect(int socket, const sockaddr_in& address, int milliseconds) {
    // EISCONN appears when an earlier try on this socket has completed in the meantime, and counts
    // as success.
    if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 || errno == EISCONN)
        return true;
    if (errno != EINPROGRESS && errno != EALREADY) return false;
    if (wait_for(socket, POLLOUT, milliseconds) <= 0) return false;
    // A socket also turns writable when the connection fails, so the real outcome is fetched from
    // SO_ERROR.
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
    return error == 0;
}

int Load_URL::http_parse_url(const std::string& url, std::string& path) {
    m_strHost.clear();
    m_strPath.clear();
    path.clear();
    if (url.compare(0, 7, "http://") != 0) {
        TA_LOG(LOGSINK_WARNING, "Invalid url - must start with 'http://'\n");
        return -1;
    }
    // The whole URL is checked, since both its host and its path are written into the request
    // header.
    for (char c : url) {
        if (unsendable(c)) {
            TA_LOG(LOGSINK_WARNING, "Invalid character in url\n");
            return -1;
        }
    }
    // User information is not sent; the host follows it.
    const size_t at = UrlUserInfoEnd(url);
    const size_t start = at == std::string::npos ? UrlHostStart(url) : at + 1;
    const size_t end = url.find_first_of("/:", start);
    std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    int port = 80;
    if (end != std::string::npos && url[end] == ':') {
        const char* digits = url.c_str() + end + 1;
        char* after = nullptr;
        // strtol sets errno on overflow but does not clear it on success, so an old value would
        // look like a bad port.
        errno = 0;
        const long number = std::strtol(digits, &after, 10);
        if (after == digits || errno != 0 || number < 1 || number > 65535) {
            TA_LOG(LOGSINK_WARNING, "Invalid port in url\n");
            return -1;
        }
        port = static_cast<int>(number);
        const size_t slash = url.find('/', end);
        if (slash != std::string::npos) path = url.substr(slash + 1);
    } else if (end != std::string::npos) {
        path = url.substr(end + 1);
    }
    m_strHost = host;
    m_strPath = path;
    m_nPort = port;
    TA_LOG(LOGSINK_NORMAL, "host=(%s), port=%d, filename=(%s)\n\n", m_strHost.c_str(), m_nPort, m_strPath.c_str());
    return 0;
}

// Connects, sends the request and returns the status code, or -1 on failure. With keepOpen the
// caller then owns the socket in socketOut, placed just after the status line; otherwise it is
// closed here and socketOut is -1.
int Load_URL::http_query(const char* command, const std::string& path, const char*, bool keepOpen, const char* data,
                         size_t dataLength, int* socketOut) {
    *socketOut = -1;
    const std::string host = m_strHost.empty() ? kDefaultHost : m_strHost;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
        TA_LOG(LOGSINK_WARNING, "No such host\n");
        return -1;
    }
    sockaddr_in address{};
    // The AF_INET hint is what makes this copy valid: the result then holds a sockaddr_in. The
    // first address found is used, and it must be copied before the list is freed.
    std::memcpy(&address, found->ai_addr, sizeof address);
    freeaddrinfo(found);
    address.sin_port = htons(static_cast<uint16_t>(m_nPort));

    int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        TA_LOG(LOGSINK_WARNING, "Can't create socket\n");
        return -1;
    }
    // Without this, connect would block for the system's own time instead of connect_ms. The
    // socket stays non-blocking, and the readers poll before each recv.
    sockSetBlocking(socket, false);
    bool connected = false;
    for (int attempt = 0; attempt < kConnectTries && !connected; ++attempt) {
        connected = sockAsyncConnect(socket, address, g_waits.connect_ms);
        if (!connected) m_nTimedOut = 1;
    }
    if (!connected) {
        TA_LOG(LOGSINK_WARNING, "Can't connect to host\n");
        CloseSocket(socket);
        return -1;
    }
    *socketOut = socket;

    char request[kLineBuffer];
    const int length = std::snprintf(request, sizeof request,
                                     "%s /%.*s HTTP/1.0\r\nUser-Agent: %s\r\nHost: %s\r\n"
                                     "Accept: */*\r\nConnection: Keep-Alive\r\n\r\n",
                                     command, static_cast<int>(kPathMax), path.c_str(), http_user_agent, host.c_str());
    const char* failure = nullptr;
    // snprintf returns the length the full text would need, so a value at or above the buffer size
    // means the header was cut and must not be sent.
    if (length < 0 || static_cast<size_t>(length) >= sizeof request) {
        failure = "Request header does not fit its buffer\n";
    } else {
        TA_LOG(LOGSINK_NORMAL, "query header:\n%s \n\n", request);
        if (!send_all(socket, request, static_cast<size_t>(length)))
            failure = "Write error on socket while writing header\n";
        else if (data && dataLength > 0 && !send_all(socket, data, dataLength))
            failure = "Write error on socket while writing data\n";
    }
    int status = -1;
    char line[kLineBuffer];
    // Zero means that nothing was read or the wait failed. A negative count is an incomplete line,
    // which is left to the parse below to judge.
    if (!failure && http_read_line(socket, line, kLineLimit) == 0)
        failure = "Read error on socket while reading result\n";
    // The minor version is skipped and not counted, so one conversion is success: "HTTP/1.1 404
    // Not Found" gives 404.
    if (!failure && std::sscanf(line, "HTTP/1.%*d %03d", &status) != 1) failure = "Invalid answer from data server\n";
    if (failure) {
        TA_LOG(LOGSINK_WARNING, "%s", failure);
        CloseSocket(socket);
        *socketOut = -1;
        return -1;
    }
    if (keepOpen) {
        TA_LOG(LOGSINK_WARNING, "recv header:\n%s \n ret = %d\n\n", line, status);
    } else {
        CloseSocket(socket);
        *socketOut = -1;
    }
    return status;
}

// Returns the bytes taken from the socket, line end included, and stores the line without CR and
// LF: "OK\r\n" stores 2 characters and returns 4. An empty line thus returns 2, distinct from 0
// for no data. After a time-out or a closed connection the count is negative. The rest of a line
// longer than the limit is returned by the next call.
int Load_URL::http_read_line(int socket, char* buffer, int limit) {
    // One deadline covers the whole line, so a server that sends single bytes slowly cannot
    // prolong the wait.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(g_waits.line_ms);
    int consumed = 0;
    int stored = 0;
    while (consumed < limit) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int ready = wait_for(socket, POLLIN, static_cast<int>(left));
        if (ready < 0) {
            buffer[stored] = '\0';
            return 0;
        }
        char c = 0;
        // Reading byte by byte leaves everything after the line end in the socket, where
        // http_read_buffer expects the body.
        if (ready == 0 || recv(socket, &c, 1, 0) != 1) {
            buffer[stored] = '\0';
            return -consumed;
        }
        ++consumed;
        if (c == '\r') continue;
        if (c == '\n') break;
        buffer[stored++] = c;
    }
    buffer[stored] = '\0';
    return consumed;
}

int Load_URL::http_read_buffer(int& socket, char* buffer, int length) {
    // The wait applies to each poll. Silence is given up after m_nReadAttempts such waits in a
    // row, and arriving data starts the count again.
    const int waitMs = g_waits.body_ms > 0 ? g_waits.body_ms : m_nReadTimeout * 1000;
    int received = 0;
    int idle = 0;
    while (received < length) {
        const int ready = wait_for(socket, POLLIN, waitMs);
        if (ready < 0) return 0;
        if (ready == 0) {
            if (++idle < m_nReadAttempts) continue;
            m_nTimedOut = 1;
            m_nResult = RESULT_TIMEOUT;
            // The caller's variable becomes -1 through the reference, so its own CloseSocket
            // afterwards has no effect.
            CloseSocket(socket);
            return received;
        }
        idle = 0;
        const ssize_t count = recv(socket, buffer + received, static_cast<size_t>(length - received), 0);
        // A closed connection or an error ends the read with a short count, which http_get detects
        // by comparing it with the announced length.
        if (count <= 0) return received;
        received += static_cast<int>(count);
    }
    return received;
}

int Load_URL::http_get(const std::string& path, std::string* body, int* length, char* contentType,
                       size_t contentTypeSize) {
    if (!body) {
        TA_LOG(LOGSINK_WARNING, "Null data pointer\n");
        return -1;
    }
    body->clear();
    if (length) *length = 0;
    if (contentType && contentTypeSize > 0) contentType[0] = '\0';
    int socket = -1;
    const int status = http_query("GET", path, "", true, nullptr, 0, &socket);
    if (status != 200) {
        TA_LOG(LOGSINK_NORMAL, "Return Not 200OK, ret = %d\n", status);
        CloseSocket(socket);
        return status;
    }
    long announced = 0;
    char line[kLineBuffer];
    const char* failure = nullptr;
    for (int lines = 0;; ++lines) {
        // The limit includes the empty line that ends the headers: at most 63 headers and that
        // line, then the answer is refused.
        if (lines == kMaxHeaderLines || http_read_line(socket, line, kLineLimit) == 0) {
            failure = "Read error on socket while reading result\n";
            break;
        }
        if (line[0] == '\0') break;
        std::printf("%s\n", line);
        // Lower-cases up to the colon, since header names are case-insensitive while the value
        // must keep its case.
        for (char* c = line; *c && *c != ':'; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        if (const char* value = header_value(line, "content-length:")) {
            char* end = nullptr;
            announced = std::strtol(value, &end, 10);
            if (end == value) announced = 0;
        }
        if (const char* value = header_value(line, "content-type:"); value && contentType && contentTypeSize > 0) {
            // The value ends at the first blank, so "text/plain; charset=utf-8" is stored as
            // "text/plain;". One byte is kept for the terminator.
            const size_t take = std::min(std::strcspn(value, " \t"), contentTypeSize - 1);
            std::memcpy(contentType, value, take);
            contentType[take] = '\0';
        }
    }
    // The length must be known before the body is read, so an answer without a positive
    // Content-Length is refused.
    if (!failure && announced <= 0) failure = "No/Bad length in header\n";
    // Must come before the resize, or the server's figure alone would decide how much memory is
    // taken. A number too large for strtol becomes LONG_MAX and ends here too.
    if (!failure && announced > kMaxBodyLength) failure = "Content-Length above the limit\n";
    if (!failure) {
        try {
            body->resize(static_cast<size_t>(announced));
        } catch (const std::bad_alloc&) {
            failure = "Can't allocate memory\n";
        }
    }
    if (failure) {
        TA_LOG(LOGSINK_WARNING, "%s", failure);
        CloseSocket(socket);
        return -1;
    }
    const int received = http_read_buffer(socket, &(*body)[0], static_cast<int>(announced));
    CloseSocket(socket);
    // A body shorter than announced is dropped, so callers do not see partial content.
    if (received != announced) {
        TA_LOG(LOGSINK_WARNING, "Read error while reading data\n");
        body->clear();
        return -1;
    }
    if (length) *length = received;
    return 200;
}

int Load_URL::Fetch(const std::string& url, std::string& body) {
    std::string path;
    if (http_parse_url(url, path) != 0) return -1;
    char contentType[kContentTypeDefault];
    int length = 0;
    const int status = http_get(path, &body, &length, contentType, sizeof contentType);
    // Host and path belong to one fetch; a query made without parsing a URL then goes to
    // kDefaultHost.
    m_strHost.clear();
    m_strPath.clear();
    return status;
}

int Load_URL::http_receive(const std::string& url) {
    std::string body;
    const int status = Fetch(url, body);
    if (status == 200 && !m_nTimedOut) {
        std::string_view answer = body;
        // Skips a UTF-8 byte order mark, which would otherwise spoil the comparison.
        if (answer.size() > 2 && answer.compare(0, 3, "\xEF\xBB\xBF") == 0) answer.remove_prefix(3);
        // The whole body must match: "OK" followed by a line break counts as another answer.
        m_nResult = answer == "OK" ? RESULT_OK : answer == "NOK" ? RESULT_NOK : RESULT_OTHER_ANSWER;
    } else if (m_nTimedOut) {
        m_nResult = RESULT_TIMEOUT;
    }
    return m_nResult;
}

int Load_URL::http_Save_Remote_Book(const std::string& localFile, const std::string& url) {
    std::string body;
    // The file is opened after the complete download, because "w+" empties it: a failed download
    // leaves the existing file as it was.
    if (Fetch(url, body) != 200 || m_nTimedOut || body.empty()) return 0;
    FILE* file = rootfs_fopen(localFile.c_str(), "w+");
    if (!file) return 0;
    const bool written = std::fwrite(body.data(), 1, body.size(), file) == body.size();
    // fclose comes first so that the file is closed even after a short write. Its result counts as
    // well, since buffered data may fail to reach the file only then.
    return std::fclose(file) == 0 && written ? 1 : 0;
}

}  // namespace NS_TA
