#pragma once
// A tiny HTTP server on a loopback port for answers no real server gives on purpose: it takes
// one request per connection, records it and sends a fixed answer, then optionally keeps the
// connection open without sending more (a stalled body) until it is stopped.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace support {

class ScriptedHttpServer {
public:
    struct Options {
        std::string answer;    // bytes sent after the request's header arrived
        bool hold_open = false;  // keep the connection open after the answer until stop()
    };

    explicit ScriptedHttpServer(Options options);  // listening once it returns; throws on failure
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port><path>".
    std::string url(const std::string& path) const;
    // The requests' header blocks received so far, in order.
    std::vector<std::string> requests() const;

    // Closes the held connections and the listener, and joins the server's thread.
    void stop();

private:
    void serve();

    Options options_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace support
