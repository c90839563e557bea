// phonectl: plays the user of a running phone application of a phone root (PHONE_ROOT) through
// its user-interface control socket.
//
//   phonectl COMMAND [ARGUMENTS...]   sends the words as one command line and prints the answer
//   phonectl dump                     the state of the screens
//   phonectl key CODE                 a key press (decimal or 0x-hexadecimal key code)
//   phonectl idlekey CODE             a key press on the idle screen, for its programmable keys
//   phonectl dial NUMBER [ACCOUNT]    places a call (the account id; none: the phone chooses)
//   phonectl answer | hangup          answers the ringing call, ends the focused call
//   phonectl consent allow | deny     answers the remote-control pop-up
//   phonectl netfeature FUNCTION [ARGUMENTS...]
//                                     a network feature's flat function, as its settings screen calls it
//   phonectl anywhere FUNCTION [ARGUMENTS...]
//                                     an Anywhere location function, as its settings screen calls it
// (the protocol: platform/uistub/include/uistub_protocol.h)
//
// Exit status: 0 when the phone answered "ok", 1 when it answered an error (printed on standard
// error), 2 on wrong use or when no phone application answers.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "rootfs.h"
#include "uistub_protocol.h"

namespace {

constexpr int kAnswerWaitMs = 10000;

int usage() {
    std::fputs("usage: phonectl COMMAND [ARGUMENTS...]   (commands: dump, key CODE, idlekey CODE, dial NUMBER"
               " [ACCOUNT], answer, hangup, consent allow|deny)\n",
               stderr);
    return 2;
}

bool send_line(int fd, const std::string& line) {
    size_t sent = 0;
    while (sent < line.size()) {
        const ssize_t put = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        sent += static_cast<size_t>(put);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string line = argv[1];
    for (int i = 2; i < argc; ++i) line += std::string(" ") + argv[i];
    if (line.find('\n') != std::string::npos || line.size() + 1 > uistub::kLineLimit) {
        std::fputs("phonectl: the command must be one line, shorter than 1024 bytes\n", stderr);
        return 2;
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || rootfs_connect_unix(fd, uistub::kControlSocket) != 0) {
        std::fprintf(stderr, "phonectl: no phone application answers at %s (root %s): %s\n", uistub::kControlSocket,
                     rootfs_root(), std::strerror(errno));
        return 2;
    }
    if (!send_line(fd, line + "\n")) {
        std::fprintf(stderr, "phonectl: cannot send the command: %s\n", std::strerror(errno));
        return 2;
    }

    // Answer lines are printed as they come, up to the final "ok" or "error <reason>".
    std::string pending;
    for (;;) {
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string answer_line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (answer_line == "ok") return 0;
            if (answer_line.rfind("error ", 0) == 0) {
                std::fprintf(stderr, "phonectl: %s\n", answer_line.c_str() + 6);
                return 1;
            }
            std::printf("%s\n", answer_line.c_str());
        }
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, kAnswerWaitMs) <= 0) break;
        char chunk[4096];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) break;
        pending.append(chunk, static_cast<size_t>(got));
    }
    std::fputs("phonectl: the phone application did not finish its answer\n", stderr);
    return 2;
}
