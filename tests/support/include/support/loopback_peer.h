#pragma once
// Start-up steps shared by the fixtures that run a real server on a loopback port.

#include <chrono>
#include <functional>
#include <string>

#include "support/child_process.h"

namespace support {

// Runs `start` with `port`, or, when it is 0, with a free port picked on `address`, retried a few
// times while `start` returns false (another process took the port first). Returns the port that
// `start` accepted, 0 when none did.
int start_on_port(const std::string& address, int port, const std::function<bool(int port)>& start);

// Replaces every `from` in `text` (a configuration template's @NAME@, say) with `to`.
void replace_all(std::string& text, const std::string& from, const std::string& to);

enum class Readiness { Ready, Ended, Silent };

// Waits until `ready` holds (Ready), the child ends (Ended) or `timeout` passes (Silent).
Readiness wait_until_ready(ChildProcess& child, const std::function<bool()>& ready, std::chrono::milliseconds timeout);

// Whether a TCP connection to address:port is accepted now.
bool accepts_tcp(const std::string& address, int port);

enum class Transport { Tcp, Udp };

// Whether the process itself holds a socket listening on (TCP) or bound to (UDP) the port, so
// that an answer on the port comes from it and not from another process that took the port.
bool process_listens(pid_t pid, Transport transport, int port);

}  // namespace support
