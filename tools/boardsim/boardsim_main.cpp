// boardsim: the simulated board of a phone root (PHONE_ROOT) from the shell.
//
//   boardsim cable 0|1              pull or plug the cable; broadcasts 0x2004 or 0x2003
//   boardsim network 0|1            network not ready or ready; broadcasts 0x2001
//   boardsim ip ADDRESS             new WAN address (IPv4 or IPv6); broadcasts 0x2002
//   boardsim conflict WPARAM [LPARAM]  address conflict report; broadcasts 0x2005
//   boardsim timezone               broadcasts 0x2011
//   boardsim watchdog-close         posts 0x2001A to "app_WatchDog"
//   boardsim hwversion TEXT         writes /proc/hwversion
//   boardsim set KEY VALUE          one state value, no message
//   boardsim show                   every state value
//
// The broadcasting commands and watchdog-close print the number of queues reached.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "boardctl_sim.h"
#include "boardsim.h"

namespace {

int usage() {
    std::fputs("usage: boardsim cable 0|1 | network 0|1 | ip ADDRESS | conflict WPARAM [LPARAM] | timezone\n"
               "                | watchdog-close | hwversion TEXT | set KEY VALUE | show\n",
               stderr);
    return 2;
}

bool number(const std::string& text, long long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 0);
    return errno == 0 && end != text.c_str() && *end == '\0';
}

bool switch_value(const std::string& text, bool& on) {
    if (text != "0" && text != "1") return false;
    on = text == "1";
    return true;
}

int done(bool ok, const char* failure) {
    if (ok) return 0;
    std::fprintf(stderr, "boardsim: %s\n", failure);
    return 1;
}

int reached(int queues, const char* failure = "cannot change the board's state") {
    if (queues >= 0) std::printf("%d\n", queues);
    return done(queues >= 0, failure);
}

int show() {
    for (const boardx::StateKey& entry : boardx::state_keys())
        std::printf("%s=%s\n", entry.name, boardx::state_get(entry.name).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    const std::string& command = args[0];
    const std::size_t count = args.size() - 1;
    bool on = false;
    long long wparam = 0;
    long long lparam = 0;
    if (command == "cable" && count == 1 && switch_value(args[1], on)) return reached(boardsim_cable(on));
    if (command == "network" && count == 1 && switch_value(args[1], on)) return reached(boardsim_network(on));
    if (command == "ip" && count == 1)
        return reached(boardsim_ip(args[1]), "not an IPv4 or IPv6 address, or cannot change the board's state");
    if (command == "conflict" && (count == 1 || count == 2) && number(args[1], wparam) &&
        (count == 1 || number(args[2], lparam)))
        return reached(boardsim_ip_conflict(wparam, lparam));
    if (command == "timezone" && count == 0) return reached(boardsim_timezone_changed());
    if (command == "watchdog-close" && count == 0)
        return reached(boardsim_close_watchdog() == 1 ? 1 : -1, "no live queue app_WatchDog");
    if (command == "hwversion" && count == 1) return done(boardsim_write_hwversion(args[1]), "cannot write /proc/hwversion");
    if (command == "set" && count == 2) return done(boardsim_set(args[1], args[2]), "unknown key or value not stored");
    if (command == "show" && count == 0) return show();
    return usage();
}
