// The browser fixture: web host, front server, stand-in phone application and chromium runs.
#include "browser_fixture.h"

#include <unistd.h>

#include <chrono>

#include "support/child_process.h"
#include "support/env.h"
#include "support/files.h"
#include "support/wait.h"

namespace servlettest {

namespace {

using std::chrono::milliseconds;

// The limit for one whole script run, after which run_script stops the script.
constexpr milliseconds kBrowserTimeout{120000};

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Whether the system's python3 has selenium.
bool selenium_installed() {
    if (access(SYSTEM_PYTHON, X_OK) != 0) return false;
    // The import is tried in a child process. No end within 20 seconds, an end other than a normal
    // exit, or a non-zero code all count as not installed.
    support::ChildProcess check({{SYSTEM_PYTHON, "-c", "import selenium"}, support::environment_with({}), ""});
    const auto status = check.wait(milliseconds(20000));
    return status && status->exited() && status->code() == 0;
}

// The front server's settings for the web host's socket.
std::string front_config(const std::string& socket) {
    std::string config = support::read_file(LIGHTTPD_FRONT_CONFIG).value();
    const std::string mark = "@SOCKET@";
    // Replaces every mark. The search resumes at the start of the inserted path, so the path
    // itself must not contain the mark.
    for (std::size_t at = config.find(mark); at != std::string::npos; at = config.find(mark, at)) {
        config.replace(at, mark.size(), socket);
    }
    return config;
}

}  // namespace

BrowserTest::BrowserTest() {
    prepare_root(root);
    // The answer 1 means idle. A test that needs a call in progress answers 0 instead.
    phone.answer(kWorkStatus, 1);
    accounts.answerFor(phone);
}

void BrowserTest::SetUp() {
    SUPPORT_REQUIRE(access(SPAWN_FCGI, X_OK) == 0, "spawn-fcgi is not installed");
    SUPPORT_REQUIRE(support::Lighttpd::available({"mod_fastcgi"}), "lighttpd is not installed");
    SUPPORT_REQUIRE(access(CHROMIUM, X_OK) == 0 && access(CHROMEDRIVER, X_OK) == 0,
                    "chromium and chromium-driver are not installed");
    SUPPORT_REQUIRE(selenium_installed(), "python3-selenium is not installed");
    group_ = std::make_unique<support::ProcessGroup>(root);
    const std::string socket = root.path("/run/webhost.sock");
    // With -n spawn-fcgi does not fork, so the process the group knows as "webhost" is the host
    // itself and can be stopped by that name.
    group_->start("webhost", SPAWN_FCGI, {"-n", "-s", socket, "-M", "0600", "--", WEBHOST}, {});
    // The socket file is the sign that the host can be reached. The front server is only started
    // after it appears, and a host that fails to start shows its output here.
    ASSERT_TRUE(support::wait_until([&] { return exists(socket); }, milliseconds(10000))) << host_output();
    support::Lighttpd::Options options;
    options.config = front_config(socket);
    front_ = std::make_unique<support::Lighttpd>(root, options);
}

void BrowserTest::TearDown() {
    // The front server goes first, while the host behind it still runs. The group is null when
    // SetUp ended before making it.
    front_.reset();
    if (group_ == nullptr) return;
    EXPECT_EQ(group_->stop("webhost"), support::StopStep::Term);
    // The output is read through group_, so this check has to come before the reset.
    EXPECT_EQ(host_output().find("Sanitizer"), std::string::npos) << host_output();
    group_.reset();
}

std::string BrowserTest::run_script(const std::string& script, const std::vector<std::string>& args) {
    // Each run gets its own number for its output file and chromium profile, so cookies from one
    // run do not reach the next.
    const int session = ++sessions_;
    const std::string output = root.path("/tmp/browser" + std::to_string(session) + ".out");
    std::vector<std::string> argv = {SYSTEM_PYTHON,
                                     std::string(BROWSER_SCRIPTS) + "/" + script,
                                     front_->url(""),
                                     CHROMIUM,
                                     CHROMEDRIVER,
                                     root.path("/tmp/chromium-profile" + std::to_string(session))};
    argv.insert(argv.end(), args.begin(), args.end());
    support::ChildProcess browser({argv, support::environment_with({}), output});
    // A script stopped here fails the status check below, and what it printed until then is still
    // reported and returned.
    if (!browser.wait(kBrowserTimeout)) browser.stop(milliseconds(5000));
    const std::string printed = support::read_file(output).value_or("");
    EXPECT_TRUE(browser.status() && browser.status()->exited() && browser.status()->code() == 0) << printed;
    return printed;
}

std::string BrowserTest::browse(const std::vector<std::string>& steps) {
    // run_script raises the counter only later, so adding one gives the steps file the same number
    // as the session's output.
    const std::string file = root.path("/tmp/steps" + std::to_string(sessions_ + 1) + ".txt");
    std::string text;
    for (const std::string& line : steps) text += line + "\n";
    support::write_file(file, text);
    return run_script("page_browser.py", {file});
}

std::string BrowserTest::step(std::initializer_list<std::string> fields) {
    std::string line;
    // A flag rather than a test for an empty line keeps the tab after an empty first field: {"",
    // "x"} gives a tab and then "x".
    bool first = true;
    for (const std::string& field : fields) {
        if (!first) line += '\t';
        line += field;
        first = false;
    }
    return line;
}

std::string BrowserTest::host_output() const { return group_ != nullptr ? group_->output("webhost") : ""; }

std::string shown(const std::string& output, const std::string& name) {
    // The added newline lets the first line match like the others, and the name has to start a
    // line: "user" does not match "superuser=1". The first match wins, and an empty value gives ""
    // rather than "(none)".
    const std::string text = "\n" + output;
    const std::string mark = "\n" + name + "=";
    const std::size_t at = text.find(mark);
    if (at == std::string::npos) return "(none)";
    const std::size_t start = at + mark.size();
    const std::size_t end = text.find('\n', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace servlettest
