// queuestub: stands in for the outside programs the system reaches by queue. It registers the
// names given (one thread each), journals every message with its extra data when asked, and
// answers synchronous messages by rule, -1 without one. TM_QUIT to any of its queues ends it.
//
// usage: queuestub --name NAME [--name NAME...] [--rule "[QUEUE:]ID -> VALUE"...]
//                  [--rules FILE] [--journal]
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "journal.h"
#include "orv_msg.h"
#include "rootfs.h"
#include "rules.h"

namespace {

using ORV_MsgQueueHelper::msgObject;

struct Settings {
    std::vector<std::string> names;
    std::vector<queuestub::Rule> rules;
    std::string journal_dir;  // host path; empty: no journal
};

// Never destroyed: the queue threads may still answer while the program exits.
Settings& g_settings = *new Settings;
HTHREAD g_main = 0;
thread_local const std::string* t_queue = nullptr;

constexpr const char* kJournalDir = "/run/journal";

int usage(const char* why) {
    std::fprintf(stderr,
                 "queuestub: %s\n"
                 "usage: queuestub --name NAME [--name NAME...] [--rule \"[QUEUE:]ID -> VALUE\"...]\n"
                 "                 [--rules FILE] [--journal]\n",
                 why);
    return 2;
}

bool read_rule_file(const char* path) {
    FILE* file = rootfs_fopen(path, "r");
    if (file == nullptr) {
        std::fprintf(stderr, "queuestub: cannot read rule file %s\n", path);
        return false;
    }
    std::string content;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) content.append(buffer, n);
    std::fclose(file);
    const queuestub::RuleFile parsed = queuestub::parse_rule_file(content);
    if (parsed.bad_line != 0) {
        std::fprintf(stderr, "queuestub: %s:%d: not a rule\n", path, parsed.bad_line);
        return false;
    }
    g_settings.rules.insert(g_settings.rules.end(), parsed.rules.begin(), parsed.rules.end());
    return true;
}

// Fills g_settings from the command line; 0, or the exit code of a bad command line.
int parse_command_line(int argc, char** argv) {
    bool journal = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool has_value = i + 1 < argc;
        if (option == "--journal") {
            journal = true;
        } else if (option == "--name" && has_value) {
            g_settings.names.push_back(argv[++i]);
        } else if (option == "--rule" && has_value) {
            const auto rule = queuestub::parse_rule(argv[++i]);
            if (!rule) return usage(("not a rule: " + std::string(argv[i])).c_str());
            g_settings.rules.push_back(*rule);
        } else if (option == "--rules" && has_value) {
            if (!read_rule_file(argv[++i])) return 1;
        } else {
            return usage(("unknown or incomplete option " + option).c_str());
        }
    }
    if (g_settings.names.empty()) return usage("no --name given");
    if (journal) {
        if (rootfs_mkdir_p(kJournalDir, 0755) != 0) {
            std::fprintf(stderr, "queuestub: cannot create %s\n", kJournalDir);
            return 1;
        }
        g_settings.journal_dir = rootfs::map(kJournalDir);
    }
    return 0;
}

bool is_loop_message(MSGID id) { return id == TM_INIT || id == TM_IDLE || id == TM_TIMER || id == TM_QUIT; }

LRESULT on_message(msgObject& msg) {
    if (is_loop_message(msg.message)) return -1;
    const std::string& queue = *t_queue;
    const int64_t answer = queuestub::answer(g_settings.rules, queue, msg.message);
    if (!g_settings.journal_dir.empty()) {
        const queuestub::JournalEntry entry{queue,          msg.message,           msg.wParam, msg.lParam,
                                            msg.GetExtraData(), static_cast<size_t>(msg.GetExtraSize()), answer};
        if (!queuestub::append_to_journal(g_settings.journal_dir, entry)) {
            std::fprintf(stderr, "queuestub: cannot write the journal of %s\n", queue.c_str());
        }
    }
    return static_cast<LRESULT>(answer);
}

// A further queue: its own thread; when its loop ends (TM_QUIT), the whole program ends.
void* run_worker_queue(void* arg) {
    t_queue = static_cast<const std::string*>(arg);
    if (msgRegistWorkThread(t_queue->c_str(), &on_message) == 0) return nullptr;
    msgDefaultThreadRun();
    msgUnregistWorkThread(0);
    msgPostMsgToThread(g_main, TM_QUIT, 0, 0);
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (const int bad = parse_command_line(argc, argv); bad != 0) return bad;

    t_queue = &g_settings.names.front();
    g_main = msgRegistMainThread(t_queue->c_str(), &on_message);
    if (g_main == 0) {
        std::fprintf(stderr, "queuestub: cannot register %s\n", t_queue->c_str());
        return 1;
    }
    for (size_t i = 1; i < g_settings.names.size(); ++i) {
        std::string& name = g_settings.names[i];
        if (msgLaunchWorkThread(&run_worker_queue, name.c_str(), &name) == 0) {
            std::fprintf(stderr, "queuestub: cannot register %s\n", name.c_str());
            return 1;
        }
    }
    std::printf("queuestub: serving");
    for (const std::string& name : g_settings.names) std::printf(" %s", name.c_str());
    std::printf("\n");
    std::fflush(stdout);
    msgDefaultThreadRun();
    msgUnregistMainThread(0);
    return 0;
}
