// Board simulator operations: state changes and the messages the board would send for them.
#include "boardsim.h"

#include "boardctl.h"
#include "boardctl_sim.h"
#include "rootfs.h"

namespace {

namespace key = boardx::key;

// The caller's state_set runs while the arguments are evaluated, so the new value is stored before
// any queue hears of it; a failed store sends nothing.
int changed(bool stored, MSGID id, long long wparam = 0, long long lparam = 0) {
    if (!stored) return -1;
    return msgBroadpostThreadMsg(id, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam));
}

const char* flag(bool on) { return on ? "1" : "0"; }

}  // namespace

int boardsim_cable(bool connected) {
    return changed(boardx::state_set(key::kCableConnected, flag(connected)),
                   connected ? boardsim::SYS_MSG_CABLE_CONNECTED : boardsim::SYS_MSG_CABLE_DISCONNECTED);
}

int boardsim_network(bool ready) {
    return changed(boardx::state_set(key::kNetworkReady, flag(ready)), boardsim::SYS_MSG_NETWORK_STATUS);
}

int boardsim_ip(const std::string& address) {
    const bool ipv6 = netIsValidIPV6(address.c_str()) != 0;
    if (!ipv6 && (address.find(':') != std::string::npos || netIsValidIP(address.c_str()) == 0)) return -1;
    return changed(boardx::state_set(ipv6 ? key::kIpv6 : key::kIpv4, address), boardsim::SYS_MSG_IP_CHANGED);
}

int boardsim_ip_conflict(long long wparam, long long lparam) {
    // The state keeps only 0 or 1, the message the full numbers: wparam 5 stores "1" and
    // broadcasts 5, while wparam 0 clears the flag and still broadcasts.
    return changed(boardx::state_set(key::kIpConflict, flag(wparam != 0)), boardsim::SYS_MSG_IP_CONFLICT, wparam,
                   lparam);
}

// No state value belongs to this message, so true takes it straight to the broadcast.
int boardsim_timezone_changed() { return changed(true, boardsim::SYS_MSG_TIMEZONE_CHANGED); }

int boardsim_close_watchdog() {
    const HTHREAD watchdog = msgGetThreadByName(boardsim::kWatchdogQueue);
    return watchdog != 0 ? msgPostMsgToThread(watchdog, boardsim::WATCHDOG_MSG_CLOSE, 0, 0) : 0;
}

bool boardsim_set(const std::string& key, const std::string& value) { return boardx::state_set(key, value); }

bool boardsim_write_hwversion(const std::string& text) {
    // A line break within the text is refused before anything is written, which keeps the file to
    // one line.
    if (text.find_first_of("\r\n") != std::string::npos) return false;
    const std::string content = text + "\n";
    return rootfs_mkdir_p("/proc", 0755) == 0 &&
           rootfs_replace_file("/proc/hwversion", content.data(), content.size(), 0644) == 0;
}
