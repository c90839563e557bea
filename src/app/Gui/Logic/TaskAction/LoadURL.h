#pragma once
// A minimal HTTP/1.0 client over plain sockets for the URL check of the network jobs: one GET,
// and whether the answer body was "OK", "NOK" or something else.
//
// Waits: up to 5 connection tries of 5 s each, 15 s for a header line, 3 waits of 5 s without
// body data. The request is at most 512 bytes; a body above 64 KiB is refused.
#include <cstddef>
#include <string>

struct sockaddr_in;

namespace NS_TA {

// The value of the User-Agent header of the check's requests; nothing writes it, so it is empty.
extern char http_user_agent[120];

class Load_URL {
public:
    // The outcomes of http_receive.
    enum Result {
        RESULT_FAILED = -1,
        RESULT_OK = 0,
        RESULT_NOK = 1,
        RESULT_OTHER_ANSWER = 2,
        RESULT_TIMEOUT = 3,
    };
    // Largest body length a server may announce.
    static constexpr int kMaxBodyLength = 64 * 1024;
    // Size of the request buffer and of the buffers that take a status or header line.
    static constexpr size_t kLineBuffer = 512;

    Load_URL() = default;
    Load_URL(const Load_URL&) = delete;
    Load_URL& operator=(const Load_URL&) = delete;

    // GETs the URL (which must start with "http://"): RESULT_OK for a 200 answer whose body is
    // exactly "OK" (after a UTF-8 byte-order mark), RESULT_NOK for "NOK", RESULT_OTHER_ANSWER for
    // any other body; RESULT_TIMEOUT when a connection try or the body timed out; RESULT_FAILED
    // otherwise.
    int http_receive(const std::string& url);
    // GETs the URL like http_receive and writes a 200 answer's body to the local file: 1, else 0.
    int http_Save_Remote_Book(const std::string& localFile, const std::string& url);

    // Takes host and port from an "http://host[:port][/path]" URL; the path without its "/".
    // 0, or -1 for another scheme, an unusable port or a byte that a request line cannot carry.
    int http_parse_url(const std::string& url, std::string& path);
    // GET of the path: 200 with the body (its length, and the content type cut to fit
    // `contentTypeSize` when a buffer is given); another status as it came; -1 on failure.
    int http_get(const std::string& path, std::string* body, int* length, char* contentType,
                 size_t contentTypeSize);
    // Sends "<command> /<path>" with the data and reads the status: the status, or -1. With
    // keepOpen the connection stays open in *socketOut for the caller.
    int http_query(const char* command, const std::string& path, const char* ignored, bool keepOpen,
                   const char* data, size_t dataLength, int* socketOut);
    // One line without its CR and LF into buffer (NUL-terminated, at most `limit` bytes consumed):
    // the bytes consumed, negated when the connection gave no further byte, 0 when a wait failed.
    int http_read_line(int socket, char* buffer, int limit);
    // Up to `length` bytes: what arrived before the end, a failure or the time-out (which closes
    // the socket and sets RESULT_TIMEOUT).
    int http_read_buffer(int& socket, char* buffer, int length);
    // Connects a non-blocking socket, waiting up to `milliseconds`; true when connected.
    static bool sockAsyncConnect(int socket, const sockaddr_in& address, int milliseconds);
    static bool sockSetBlocking(int socket, bool blocking);

    int GetResult() const { return m_nResult; }
    bool IsTimedOut() const { return m_nTimedOut != 0; }

private:
    // Parses and GETs the URL: the status, or -1; the body of a 200 answer.
    int Fetch(const std::string& url, std::string& body);
    // Closes the socket once and marks it closed.
    static void CloseSocket(int& socket);

    int m_nReadTimeout = 5;   // seconds per wait for body data
    int m_nReadAttempts = 3;  // waits without data before giving up
    int m_nPort = 80;
    std::string m_strHost;
    std::string m_strPath;
    int m_nTimedOut = 0;
    int m_nResult = RESULT_FAILED;
};

// Test hook: shorter waits for the URL check (milliseconds per connection try, per header line,
// per wait for body data); 0 keeps a wait as built. Not while checks run.
void loadurlx_set_waits(int connectMs, int lineMs, int bodyMs);

}  // namespace NS_TA
