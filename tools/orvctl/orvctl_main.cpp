// orvctl: the message queues of a phone root (PHONE_ROOT) from the shell.
//
//   orvctl list                                   live and stale queues with their owner pids
//   orvctl post QUEUE ID [WPARAM [LPARAM [TEXT]]] post; TEXT (with its NUL) is the extra data
//   orvctl send QUEUE ID [WPARAM [LPARAM [TEXT]]] [--timeout MS]   send; prints the reply
//   orvctl broadcast ID [WPARAM [LPARAM [TEXT]]]  broadcast; prints the number of queues reached
//   orvctl watch COMPONENT                        follows <root>/run/journal/COMPONENT.jsonl
//
// Numbers are decimal or 0x-hexadecimal.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "orv_msg.h"
#include "rootfs.h"

namespace {

int usage() {
    std::fputs("usage: orvctl list | post QUEUE ID [W [L [TEXT]]] | send QUEUE ID [W [L [TEXT]]] [--timeout MS]\n"
               "              | broadcast ID [W [L [TEXT]]] | watch COMPONENT\n",
               stderr);
    return 2;
}

bool number(const char* text, long long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text, &end, 0);
    return errno == 0 && end != text && *end == '\0';
}

struct Message {
    MSGID id = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::string text;
    bool has_text = false;
};

// Parses ID [W [L [TEXT]]] from args.
bool parse_message(const std::vector<std::string>& args, Message& out) {
    long long value;
    if (args.empty() || args.size() > 4 || !number(args[0].c_str(), value)) return false;
    out.id = static_cast<MSGID>(value);
    if (args.size() > 1) {
        if (!number(args[1].c_str(), value)) return false;
        out.wParam = static_cast<WPARAM>(value);
    }
    if (args.size() > 2) {
        if (!number(args[2].c_str(), value)) return false;
        out.lParam = static_cast<LPARAM>(value);
    }
    if (args.size() > 3) {
        out.text = args[3];
        out.has_text = true;
    }
    return true;
}

int extra_size(const Message& m) { return m.has_text ? static_cast<int>(m.text.size() + 1) : 0; }
const void* extra_data(const Message& m) { return m.has_text ? m.text.c_str() : nullptr; }

HTHREAD queue(const std::string& name) {
    HTHREAD handle = msgGetThreadByName(name.c_str());
    if (!handle) std::fprintf(stderr, "orvctl: no live queue %s\n", name.c_str());
    return handle;
}

int watch(const std::string& component) {
    std::string path = "/run/journal/" + component + ".jsonl";
    FILE* file = nullptr;
    while (!(file = rootfs_fopen(path.c_str(), "r"))) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    char line[4096];
    for (;;) {
        if (std::fgets(line, sizeof line, file)) {
            std::fputs(line, stdout);
            std::fflush(stdout);
        } else {
            std::clearerr(file);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    std::string command = args[0];
    args.erase(args.begin());
    int timeout_ms = -1;
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        long long value;
        if (args[i] == "--timeout" && number(args[i + 1].c_str(), value)) {
            timeout_ms = static_cast<int>(value);
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            break;
        }
    }
    Message m;
    if (command == "list" && args.empty()) {
        orvx_dump(stdout);
        return 0;
    }
    if (command == "watch" && args.size() == 1) return watch(args[0]);
    if ((command == "post" || command == "send") && args.size() >= 2) {
        HTHREAD target = queue(args[0]);
        if (!parse_message({args.begin() + 1, args.end()}, m)) return usage();
        if (!target) return 1;
        if (command == "post") {
            int posted = msgPostMsgToThreadEx(target, m.id, m.wParam, m.lParam, extra_size(m), extra_data(m));
            return posted ? 0 : 1;
        }
        LRESULT reply = msgSendMsgToThreadTimeoutEx(target, m.id, m.wParam, m.lParam, extra_size(m), extra_data(m),
                                                    timeout_ms);
        std::printf("%lld\n", static_cast<long long>(reply));
        return 0;
    }
    if (command == "broadcast" && parse_message(args, m)) {
        std::printf("%d\n", msgBroadpostThreadMsgEx(m.id, m.wParam, m.lParam, extra_size(m), extra_data(m)));
        return 0;
    }
    return usage();
}
