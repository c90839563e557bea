/*
 * Starts a program in its own process group, waits for it with a timeout and ends it together with
 * what it left running. The constructor spawns the child and opens a pidfd, on which waiting
 * sleeps; the exit status is collected in one place and cached, since a process can be reaped only
 * once. Stopping escalates from an optional quit callback through SIGTERM to SIGKILL, then clears
 * the rest of the group. This relies on the group id being the child's pid and on this process
 * adopting orphans, both arranged before the program runs.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "support/files.h"

extern char** environ;

namespace support {

namespace {

using std::chrono::milliseconds;

// Orphans of a child's process group (kamailio's workers, say) are re-parented to the test
// process instead of init, so they can be reaped here.
void become_subreaper() {
    // The static initializer makes the call once per process, however many children are started.
    static const bool done = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    (void)done;
}

// The pointers borrow the strings' storage, so the vector passed in must outlive the result. The
// null at the end is the terminator exec expects.
std::vector<char*> c_strings(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

void check(int error, const char* what) {
    if (error != 0) throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

bool ExitStatus::exited() const { return WIFEXITED(raw); }

// Death by a signal maps to 128 plus its number, as shells report it: SIGKILL, 9, gives 137.
int ExitStatus::code() const { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

bool ExitStatus::killed_by(int signal) const { return WIFSIGNALED(raw) && WTERMSIG(raw) == signal; }

void PrintTo(StopStep step, std::ostream* out) {
    switch (step) {
        case StopStep::AlreadyExited: *out << "already exited"; return;
        case StopStep::Quit: *out << "quit"; return;
        case StopStep::Term: *out << "SIGTERM"; return;
        case StopStep::Kill: *out << "SIGKILL"; return;
    }
}

ChildProcess::ChildProcess(const Options& options) : output_path_(options.output_path) {
    if (options.argv.empty()) throw std::invalid_argument("ChildProcess: no program");
    become_subreaper();

    posix_spawnattr_t attr;
    check(posix_spawnattr_init(&attr), "posix_spawnattr_init");
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group 0 makes the child leader of a new group whose id is its pid; every kill(-pid_) below
    // depends on it.
    posix_spawnattr_setpgroup(&attr, 0);
    // Blocked and ignored signals survive exec, so without these two resets a child could inherit
    // a state in which SIGTERM has no effect.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);

    posix_spawn_file_actions_t actions;
    check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
    const std::string output = output_path_.empty() ? "/dev/null" : output_path_;
    const std::string input = options.input_path.empty() ? "/dev/null" : options.input_path;
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    // Existing content is kept. Standard error is then duplicated from this descriptor, so both
    // streams share one file in the order written.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);

    const auto argv = c_strings(options.argv);
    const auto envp = c_strings(options.environment);
    const int error = posix_spawnp(&pid_, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // Checked only after the attributes and actions are destroyed, so a failed spawn does not leak
    // them.
    check(error, ("spawn " + options.argv[0]).c_str());

    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd_ < 0) {
        // Saved first because kill and waitpid may change errno. The destructor does not run when
        // a constructor throws, so the child must be killed and reaped here.
        const int open_error = errno;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        throw std::system_error(open_error, std::generic_category(), "pidfd_open");
    }
}

ChildProcess::~ChildProcess() {
    stop(milliseconds(2000));
    close(pidfd_);
}

std::optional<ExitStatus> ChildProcess::poll() {
    // After the reaping the pid may belong to another process, so it must not be waited for again.
    if (status_) return status_;
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) == pid_) status_ = ExitStatus{raw};
    return status_;
}

// Sleeps until the pidfd becomes readable, which happens when the child ends, or the timeout
// passes. The result of the sleep is not looked at: poll() decides, and gives an empty value if
// the child still runs.
std::optional<ExitStatus> ChildProcess::wait(milliseconds timeout) {
    if (!status_) {
        pollfd pfd{pidfd_, POLLIN, 0};
        ::poll(&pfd, 1, static_cast<int>(timeout.count()));
    }
    return poll();
}

void ChildProcess::signal(int number) {
    // A child that is not yet reaped still holds its pid, so the signal cannot reach an unrelated
    // process.
    if (!poll()) kill(pid_, number);
}

// Returns the last step that was needed. The destructor passes no quit function, so it sends
// SIGTERM at once, waits up to 2 seconds, then sends SIGKILL to the whole group and waits up to 10
// seconds more.
StopStep ChildProcess::stop(milliseconds grace, const std::function<void()>& quit) {
    StopStep step = StopStep::AlreadyExited;
    if (!poll()) {
        if (quit) {
            quit();
            step = StopStep::Quit;
        }
        if (!wait(quit ? grace : milliseconds(0))) {
            step = StopStep::Term;
            kill(pid_, SIGTERM);
            if (!wait(grace)) {
                step = StopStep::Kill;
                kill(-pid_, SIGKILL);
                wait(milliseconds(10000));
            }
        }
    }
    // Needed even when the leader had already exited, because its workers may outlive it.
    end_process_group();
    return step;
}

void ChildProcess::end_process_group() {
    // What is left of the group after its leader ended (workers that missed the leader's
    // shutdown) is killed; as subreaper this process reaps those that were orphaned.
    const auto deadline = std::chrono::steady_clock::now() + milliseconds(5000);
    // Signal 0 only tests whether the group has members. Zombies count as members, so killing
    // alone would not end the loop; they must be reaped as well. The deadline bounds the wait for
    // members that cannot be reaped here.
    while (kill(-pid_, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
        kill(-pid_, SIGKILL);
        // Restricted to this group, so the exit statuses of other children stay available to their
        // own objects.
        while (waitpid(-pid_, nullptr, WNOHANG) > 0) {
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
}

std::vector<pid_t> children_of_this_process() {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // /proc/<pid>/stat: "pid (comm) state ppid ...", comm may hold blanks and parentheses.
        const std::string stat = read_file(entry.path() / "stat").value_or("");
        // Searching from the end skips parentheses inside the name: "42 (a) b) S 7" leaves " S 7",
        // so the parent is 7.
        const auto close_paren = stat.rfind(')');
        // A process can vanish between the listing and the read, which leaves an empty text and is
        // skipped.
        if (close_paren == std::string::npos) continue;
        std::istringstream fields(stat.substr(close_paren + 1));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent == getpid()) children.push_back(std::stoi(name));
    }
    return children;
}

// Entries are keyed by the part before '=', so an override replaces the inherited variable, and of
// two overrides for one name the later wins. The result is sorted by name.
std::vector<std::string> environment_with(const std::vector<std::string>& overrides) {
    std::map<std::string, std::string> entries;
    auto add = [&entries](const std::string& entry) {
        entries[entry.substr(0, entry.find('='))] = entry;
    };
    for (char** e = environ; *e != nullptr; ++e) add(*e);
    for (const std::string& entry : overrides) add(entry);
    std::vector<std::string> result;
    for (const auto& [name, entry] : entries) result.push_back(entry);
    return result;
}

}  // namespace support
