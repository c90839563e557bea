#pragma once
// The control socket of the user-interface stand-in (protocol: uistub_protocol.h). Commands run
// on the main thread, in the event loop. The window manager's start opens it; the end of the
// event loop closes it.
#include <string>

#include "uistub_protocol.h"

namespace uistub {

// The answer to one command line (without its newline), as sent: lines ending in "ok\n" or
// "error ...\n".
std::string run_control_command(const std::string& line);

// Opens the socket when a Qt application exists and it is not open; false when it cannot be.
bool open_control_socket();
void close_control_socket();

}  // namespace uistub
