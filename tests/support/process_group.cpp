/*
 * Runs named child processes against one phone root and ends them with the test. Each child gets
 * the root through its environment and writes to its own log; once wait_for_queue has seen its
 * message queue, stopping it can begin with a quit message. Ending a child, by stop or by the
 * destructor, is followed by a search of its log for sanitizer reports, which become test
 * failures. The phone root has to outlive the group, because the logs lie under it.
 */
#include "support/process_group.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "orv_msg.h"
#include "support/files.h"
#include "support/phone_root.h"
#include "support/wait.h"

namespace support {

namespace {

// The test's own sanitizer options, or the project's defaults when it has none. Reports go
// to the child's output: UBSan's diagnostics do not follow log_path under ASan.
std::string sanitizer_options(const char* variable, const char* defaults) {
    const char* inherited = std::getenv(variable);
    // An inherited variable that is empty counts as unset. With no ASAN_OPTIONS the result is
    // "ASAN_OPTIONS=detect_leaks=1:halt_on_error=1".
    return std::string(variable) + "=" + (inherited != nullptr && *inherited != '\0' ? inherited : defaults);
}

// Lines that begin a report of AddressSanitizer, LeakSanitizer, UBSan or ThreadSanitizer.
const char* const kReportMarkers[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", ": runtime error: ",
                                      "WARNING: ThreadSanitizer"};

}  // namespace

ProcessGroup::ProcessGroup(const PhoneRoot& root, Options options) : root_(root), options_(options) {}

ProcessGroup::~ProcessGroup() {
    // Members stopped earlier are still in the map and pass through here again; their checked flag
    // keeps a report from being added twice.
    for (auto& [name, member] : members_) {
        stop(member);
        check_sanitizer_reports(name, member);
    }
}

std::string ProcessGroup::log_path(const std::string& name) const {
    return root_.path("/run/log/" + name);
}

ChildProcess& ProcessGroup::start(const std::string& name, const std::string& program,
                                  const std::vector<std::string>& args,
                                  const std::vector<std::string>& environment) {
    // The name becomes part of a log file name, where a slash would lead into another directory.
    if (name.empty() || name.find('/') != std::string::npos) {
        throw std::invalid_argument("ProcessGroup: bad process name \"" + name + "\"");
    }
    // stop leaves the member in the map, so a name stays taken after its process has ended.
    if (members_.count(name) != 0) throw std::invalid_argument("ProcessGroup: \"" + name + "\" runs already");

    std::vector<std::string> overrides = {
        "PHONE_ROOT=" + root_.dir(),
        "PHONE_ORV_SEND_WAIT_LIMIT_MS=" + std::to_string(options_.send_wait_limit_ms),
        sanitizer_options("ASAN_OPTIONS", "detect_leaks=1:halt_on_error=1"),
        sanitizer_options("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1"),
    };
    overrides.insert(overrides.end(), environment.begin(), environment.end());

    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    Member member;
    member.process = std::make_unique<ChildProcess>(
        ChildProcess::Options{argv, environment_with(overrides), log_path(name) + ".log"});
    // The process is held by pointer, so this reference stays valid while further members are
    // added.
    return *members_.emplace(name, std::move(member)).first->second.process;
}

ProcessGroup::Member& ProcessGroup::member(const std::string& name) {
    const auto found = members_.find(name);
    if (found == members_.end()) throw std::invalid_argument("ProcessGroup: no process \"" + name + "\"");
    return found->second;
}

ChildProcess& ProcessGroup::process(const std::string& name) { return *member(name).process; }

bool ProcessGroup::wait_for_queue(const std::string& name, const std::string& queue,
                                  std::chrono::milliseconds timeout) {
    Member& m = member(name);
    // The child's end also finishes the wait, so a crash at start does not cost the whole timeout.
    const bool registered = wait_until(
        [&] { return msgGetThreadByName(queue.c_str()) != 0 || m.process->poll().has_value(); }, timeout);
    // Polling again catches a child that registered its queue and then exited.
    if (!registered || m.process->poll()) return false;
    // From here on stop asks this child to quit through the queue.
    m.quit_queue = queue;
    return true;
}

StopStep ProcessGroup::stop(Member& m) {
    if (m.quit_queue.empty()) return m.process->stop(options_.grace);
    // The queue is looked up by name when the request is made, so no handle from the earlier wait
    // is reused.
    return m.process->stop(options_.grace, [&m] {
        msgPostMsgToThread(msgGetThreadByName(m.quit_queue.c_str()), TM_QUIT, 0, 0);
    });
}

StopStep ProcessGroup::stop(const std::string& name) {
    Member& m = member(name);
    const StopStep step = stop(m);
    // Checked after the stop, because leak reports are written when the process exits.
    check_sanitizer_reports(name, m);
    return step;
}

std::string ProcessGroup::output(const std::string& name) const {
    return read_file(log_path(name) + ".log").value_or("");
}

std::string ProcessGroup::sanitizer_reports(const std::string& name) const {
    // From the first report line to the end of the output: the report and what followed.
    const std::string all = output(name);
    size_t first = std::string::npos;
    // npos is the largest size_t, so min skips markers that are absent and keeps the earliest
    // match.
    for (const char* marker : kReportMarkers) first = std::min(first, all.find(marker));
    if (first == std::string::npos) return "";
    // A marker can stand in the middle of its line, as in "a.cpp:3:5: runtime error: ", so the cut
    // moves back to the start of that line.
    const size_t line_end = all.rfind('\n', first);
    return all.substr(line_end == std::string::npos ? 0 : line_end + 1);
}

void ProcessGroup::check_sanitizer_reports(const std::string& name, Member& member) {
    if (member.checked) return;
    member.checked = true;
    const std::string reports = sanitizer_reports(name);
    if (!reports.empty()) ADD_FAILURE() << "process \"" << name << "\" left a sanitizer report:\n" << reports;
}

}  // namespace support
