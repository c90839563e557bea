// The demo launcher: in a network namespace of its own it starts kamailio and sipua, whose demo
// account registers and shows as a status line, and SIGINT stops all it started (status 0);
// without a usable SIP server one line says why and the phone starts all the same; without root
// it says so.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/baresip.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/files.h"
#include "support/kamailio_registrar.h"
#include "support/phone_root.h"
#include "support/ports.h"
#include "support/wait.h"
#include "support/web_test_pages.h"

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kStartTimeout(30000);  // a nested namespace, kamailio and the sanitized sipua
constexpr milliseconds kStopTimeout(15000);
constexpr const char* kRegistered = "account 0: registered as sip:1001@127.0.1.1 (expires 3600)";

// The rest of the line after the first `label` in `text`; empty when there is none.
std::string after(const std::string& text, const std::string& label) {
    const size_t at = text.find(label);
    if (at == std::string::npos) return "";
    const size_t start = at + label.size();
    return text.substr(start, text.find('\n', start) - start);
}

std::string demo_password() {
    const std::string password = after(support::read_file(DEMO_ACCOUNT_SETTINGS).value(), "\npassword=");
    if (password.empty()) throw std::runtime_error("no password in " DEMO_ACCOUNT_SETTINGS);
    return password;
}

// One run of the launcher on this build tree, its output in a file of `root`; with TMPDIR
// pointing into `root`, the demo root it makes lies there too. `runner` is a command that runs
// the launcher (as another user, say).
class LauncherRun {
public:
    LauncherRun(const support::PhoneRoot& root, const std::vector<std::string>& environment,
                std::vector<std::string> runner = {})
        : output_path_(root.path("/tmp/launcher.out")) {
        runner.insert(runner.end(), {DEMO_LAUNCHER, DEMO_BUILD_DIR});
        std::vector<std::string> overrides = {"TMPDIR=" + root.path("/tmp")};
        overrides.insert(overrides.end(), environment.begin(), environment.end());
        process_.emplace(support::ChildProcess::Options{runner, support::environment_with(overrides), output_path_});
    }

    std::string output() const { return support::read_file(output_path_).value_or(""); }

    bool wait_for(const std::string& text, milliseconds timeout) const {
        return support::wait_until([&] { return output().find(text) != std::string::npos; }, timeout,
                                   milliseconds(50));
    }

    std::string demo_root() const { return after(output(), "demo root: "); }

    // Every pid that the launcher reported starting.
    std::vector<pid_t> started() const {
        std::vector<pid_t> pids;
        const std::string text = output();
        for (size_t at = text.find("(pid "); at != std::string::npos; at = text.find("(pid ", at + 1)) {
            pids.push_back(std::atoi(text.c_str() + at + 5));
        }
        return pids;
    }

    // SIGINT to the launcher alone, or to its whole process group as Ctrl-C in a terminal.
    std::optional<support::ExitStatus> interrupt(bool whole_group) {
        if (whole_group) {
            kill(-process_->pid(), SIGINT);
        } else {
            process_->signal(SIGINT);
        }
        return process_->wait(kStopTimeout);
    }

    std::optional<support::ExitStatus> wait(milliseconds timeout) { return process_->wait(timeout); }
    pid_t pid() const { return process_->pid(); }

private:
    std::string output_path_;
    std::optional<support::ChildProcess> process_;
};

// After the launcher ended: nothing it started lives on (orphans would be this process's
// children, as the harness is their subreaper).
void expect_nothing_left(const LauncherRun& run) {
    EXPECT_EQ(kill(-run.pid(), 0), -1) << "a process of the launcher's group is left";
    for (pid_t pid : run.started()) EXPECT_EQ(kill(pid, 0), -1) << "pid " << pid << " is left";
    EXPECT_EQ(support::children_of_this_process(), std::vector<pid_t>{});
}

std::string bindings(const std::string& demo_root) {
    const std::string output = demo_root + "/tmp/ul.dump";
    support::ChildProcess kamcmd({{DEMO_KAMCMD, "-s", "unix:" + demo_root + "/run/kamailio/ctl", "ul.dump"},
                                  support::environment_with({}), output});
    kamcmd.wait(milliseconds(5000));
    kamcmd.stop(milliseconds(1000));
    return support::read_file(output).value_or("");
}

class DemoRegistersTest : public ::testing::TestWithParam<bool> {};

TEST_P(DemoRegistersTest, TheAccountRegistersAndSigintStopsEverything) {
    SUPPORT_REQUIRE(support::in_test_namespace(), "needs netns-run");
    SUPPORT_REQUIRE(support::KamailioRegistrar::available(), "kamailio is not installed");
    support::PhoneRoot root;
    // Not inside the test's namespace: the launcher makes one of its own.
    LauncherRun run(root, {"PHONE_TEST_NETNS="});
    ASSERT_TRUE(run.wait_for(kRegistered, kStartTimeout)) << run.output();
    const std::string demo_root = run.demo_root();
    // The server the account uses, reported after its registration, is the accounts' message: the
    // call logic passes it by without a warning.
    const auto gui_log = [&] { return support::read_file(demo_root + "/tmp/log/guiapp.log").value_or(""); };
    EXPECT_TRUE(support::wait_until(
        [&] { return gui_log().find("Change Account[0] SIP Server to 127.0.1.1") != std::string::npos; },
        kStartTimeout))
        << gui_log();
    EXPECT_EQ(gui_log().find("Unknown SIP Message"), std::string::npos) << gui_log();
    const std::string bound = bindings(demo_root);
    EXPECT_NE(bound.find("AoR: 1001\n"), std::string::npos) << bound;
    EXPECT_NE(bound.find("Address: sip:1001@127.0.1.1:5062\n"), std::string::npos) << bound;

    const auto status = run.interrupt(GetParam());
    ASSERT_TRUE(status) << run.output();
    EXPECT_TRUE(status->exited()) << run.output();
    EXPECT_EQ(status->code(), 0) << run.output();  // Ctrl-C is how the demo is stopped
    expect_nothing_left(run);
    EXPECT_NE(run.output().find("stopped; the demo root stays: " + demo_root), std::string::npos) << run.output();
    EXPECT_TRUE(std::filesystem::exists(demo_root + "/tmp/log/sipua.out"));
    // The phone application's runtime folder lies in the demo root: Qt does not complain.
    const std::string gui_output = support::read_file(demo_root + "/tmp/log/guiapp.out").value_or("");
    EXPECT_EQ(gui_output.find("XDG_RUNTIME_DIR"), std::string::npos) << gui_output;

    // The password stands in the account file only: no log, no output, not the server's file.
    const std::string password = demo_password();
    EXPECT_EQ(run.output().find(password), std::string::npos);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(demo_root)) {
        if (!entry.is_regular_file() || entry.path() == demo_root + "/config/user/voip/sipAccount0.cfg") continue;
        EXPECT_EQ(support::read_file(entry.path()).value_or("").find(password), std::string::npos) << entry.path();
    }
    const std::string phone_log = support::read_file(demo_root + "/tmp/log/sipua.out").value_or("");
    EXPECT_EQ(phone_log.find("Sanitizer"), std::string::npos) << phone_log;
    EXPECT_EQ(phone_log.find("runtime error"), std::string::npos) << phone_log;
}

std::string signal_target(const ::testing::TestParamInfo<bool>& param_info) {
    return param_info.param ? "ToTheGroup" : "ToTheLauncher";
}

INSTANTIATE_TEST_SUITE_P(Signal, DemoRegistersTest, ::testing::Bool(), signal_target);

// The demo's call: the phone dials the second account, which baresip registered and answers:
// kamailio routes the INVITE, baresip answers and gets the ACK, the voice engine's journal shows
// the media of the answer (the preview started with the INVITE takes it over); the hang-up sends
// BYE and stops the media.
TEST(DemoCallTest, ThePhoneCallsTheSecondAccountEndToEnd) {
    SUPPORT_REQUIRE(support::in_test_namespace(), "needs netns-run");
    SUPPORT_REQUIRE(support::KamailioRegistrar::available(), "kamailio is not installed");
    SUPPORT_REQUIRE(support::Baresip::available(), "baresip is not installed");
    support::PhoneRoot root;
    LauncherRun run(root, {"PHONE_TEST_NETNS="});
    ASSERT_TRUE(run.wait_for(kRegistered, kStartTimeout)) << run.output();
    ASSERT_TRUE(run.wait_for("PHONE_ROOT=", kStartTimeout)) << run.output();
    EXPECT_NE(run.output().find("phonectl dial 1002"), std::string::npos) << run.output();
    const std::string demo_root = run.demo_root();
    const std::string peer_log = demo_root + "/tmp/log/baresip.out";
    ASSERT_TRUE(support::wait_until([&] { return bindings(demo_root).find("AoR: 1002\n") != std::string::npos; },
                                    kStartTimeout))
        << support::read_file(peer_log).value_or("");
    const std::string journal = demo_root + "/run/journal/voRerizi.jsonl";
    const auto journaled = [&](const std::string& part) {
        return support::read_file(journal).value_or("").find(part) != std::string::npos;
    };
    const auto peer_got = [&](const std::string& start) {
        return support::read_file(peer_log).value_or("").find("\n" + start) != std::string::npos;
    };
    // The phone's control socket is reached through its root, from any namespace.
    const auto phonectl = [&](const std::string& command) {
        const std::string output = root.path("/tmp/phonectl.out");
        support::ChildProcess control({{DEMO_PHONECTL, command}, support::environment_with({"PHONE_ROOT=" + demo_root}),
                                       output});
        const auto status = control.wait(milliseconds(15000));
        return status && status->code() == 0;
    };
    // The call logic answers once guiapp's loop runs.
    ASSERT_TRUE(support::wait_until([&] { return phonectl("dump"); }, kStartTimeout)) << run.output();
    ASSERT_TRUE(phonectl("dial 1002"));
    EXPECT_TRUE(support::wait_until([&] { return peer_got("ACK sip:1002"); }, milliseconds(15000)))
        << support::read_file(peer_log).value_or("");
    EXPECT_TRUE(support::wait_until(
        [&] { return journaled("\"id\":\"0x70001\",") && journaled(",\"lParam\":1,\"size\":1124,") &&
                     journaled("\"id\":\"0x70016\","); },
        milliseconds(15000)))
        << support::read_file(journal).value_or("");
    ASSERT_TRUE(phonectl("hangup"));
    EXPECT_TRUE(support::wait_until([&] { return journaled(",\"lParam\":0,\"size\":0,"); }, milliseconds(15000)));
    EXPECT_TRUE(support::wait_until([&] { return peer_got("BYE sip:1002"); }, milliseconds(15000)));
    const std::string routed = support::read_file(demo_root + "/tmp/log/kamailio.out").value_or("");
    EXPECT_NE(routed.find("routed: INVITE source=127.0.1.1:5062 ruri=sip:1002@"), std::string::npos) << routed;
    const auto status = run.interrupt(false);
    ASSERT_TRUE(status) << run.output();
    expect_nothing_left(run);
}

struct NoServerCase {
    const char* name;
    std::vector<std::string> environment;
    bool hold_server_port;
    const char* line;
};

std::string no_server_case_name(const ::testing::TestParamInfo<NoServerCase>& param_info) {
    return param_info.param.name;
}

class DemoWithoutSipServerTest : public ::testing::TestWithParam<NoServerCase> {};

// In the test's namespace, where the test can take the server's port first.
TEST_P(DemoWithoutSipServerTest, OneLineSaysWhyAndThePhoneStarts) {
    SUPPORT_REQUIRE(support::in_test_namespace(), "needs netns-run");
    SUPPORT_REQUIRE(support::KamailioRegistrar::available(), "kamailio is not installed");
    support::PhoneRoot root;
    const int held = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(held, 0);
    if (GetParam().hold_server_port) {
        const sockaddr_in address = support::ipv4_socket_address("127.0.1.1", 5060);
        ASSERT_EQ(bind(held, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    LauncherRun run(root, GetParam().environment);
    EXPECT_TRUE(run.wait_for("account 0: registering\n", kStartTimeout)) << run.output();
    close(held);
    const std::string output = run.output();
    EXPECT_NE(output.find(std::string("\n") + GetParam().line), std::string::npos) << output;
    EXPECT_NE(output.find("\nstarted sipua (pid "), std::string::npos) << output;
    EXPECT_EQ(output.find("started the SIP server"), std::string::npos) << output;

    ASSERT_TRUE(run.interrupt(false)) << run.output();
    expect_nothing_left(run);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DemoWithoutSipServerTest,
    ::testing::Values(
        NoServerCase{"ServerMissing", {"PHONE_DEMO_KAMAILIO=/nonexistent/kamailio"}, false,
                     "no SIP server: kamailio is not installed (/nonexistent/kamailio); make deps installs it. "
                     "The phone starts without one.\n"},
        NoServerCase{"PortTaken", {}, true,
                     "no SIP server: port 5060 of 127.0.1.1 is taken; stop the program that listens there. "
                     "The phone starts without one.\n"}),
    no_server_case_name);

// One HTTP/1.0 GET to 127.0.0.1:port; the whole answer, empty when none came.
std::string http_get(int port, const std::string& path) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in server = support::ipv4_socket_address("127.0.0.1", port);
    std::string answer;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0) {
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char buf[4096];
            for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) answer.append(buf, static_cast<size_t>(n));
        }
    }
    close(fd);
    return answer;
}

// The web host behind lighttpd, in the namespace the launcher was started in (the test's), with
// the test plug-in in place of the pages.
TEST(DemoWebTest, ThePrintedWebAddressAnswers) {
    SUPPORT_REQUIRE(support::in_test_namespace(), "needs netns-run");
    SUPPORT_REQUIRE(access(DEMO_SPAWN_FCGI, X_OK) == 0, "spawn-fcgi is not installed");
    SUPPORT_REQUIRE(access(DEMO_LIGHTTPD, X_OK) == 0, "lighttpd is not installed");
    support::PhoneRoot root;
    const std::string plugins = root.path("/tmp/plugins");
    std::filesystem::create_directories(plugins);
    std::filesystem::copy_file(support::web_test_plugin_file(), plugins + "/libwebservlets.so");
    LauncherRun run(root, {"PHONE_TEST_NETNS=", "PHONE_DEMO_KAMAILIO=/nonexistent/kamailio",
                           "PHONE_DEMO_WEB_PLUGINS=" + plugins});
    ASSERT_TRUE(run.wait_for("\nweb pages: ", kStartTimeout)) << run.output();
    const std::string address = after(run.output(), "web pages: ");
    const std::string prefix = "http://127.0.0.1:";
    ASSERT_EQ(address.compare(0, prefix.size(), prefix), 0) << address;
    EXPECT_EQ(address.substr(address.find('/', prefix.size())), "/servlet?p=login&q=loginForm");
    const int port = std::atoi(address.c_str() + prefix.size());
    const std::string legacy = http_get(port, "/cgi-bin/ConfigApp.cgi?Id=1");
    EXPECT_EQ(legacy.compare(0, 13, "HTTP/1.0 302 "), 0) << legacy;
    // The header lines keep the blank the host writes before their ends.
    EXPECT_NE(legacy.find("\r\nLocation: /servlet?p=login&q=loginForm&jumpto=status \r\n"), std::string::npos)
        << legacy;
    const std::string unknown = http_get(port, "/servlet?p=status");
    EXPECT_EQ(unknown.compare(0, 13, "HTTP/1.0 404 "), 0) << unknown;

    ASSERT_TRUE(run.interrupt(false)) << run.output();
    expect_nothing_left(run);
    EXPECT_EQ(http_get(port, "/servlet?p=status"), "");
    const std::string host_output = support::read_file(run.demo_root() + "/tmp/log/webhost.out").value_or("");
    EXPECT_EQ(host_output.find("Sanitizer"), std::string::npos) << host_output;
    EXPECT_EQ(host_output.find("runtime error"), std::string::npos) << host_output;
    EXPECT_EQ(run.output().find("webhost ended with status"), std::string::npos) << run.output();
}

TEST(DemoLauncherTest, WithoutRootItSaysWhatItNeeds) {
    SUPPORT_REQUIRE(getuid() == 0, "needs root to run the launcher as another user");
    support::PhoneRoot root;
    LauncherRun run(root, {"PHONE_TEST_NETNS="},
                    {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    const auto status = run.wait(kStopTimeout);
    ASSERT_TRUE(status) << run.output();
    EXPECT_EQ(status->code(), 1) << run.output();
    EXPECT_NE(run.output().find("which needs root: sudo " DEMO_LAUNCHER " " DEMO_BUILD_DIR "\n"), std::string::npos)
        << run.output();
    EXPECT_EQ(run.demo_root(), "");
}

}  // namespace
