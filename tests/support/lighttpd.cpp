// lighttpd as a test peer: generated configuration, start on a free loopback port, stop.
#include "support/lighttpd.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>

#include "support/files.h"
#include "support/loopback_peer.h"
#include "support/phone_root.h"
#include "support/ports.h"

namespace support {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kReadyTimeout(10000);

// Values go into quoted strings of the configuration.
const std::string& quotable(const std::string& value) {
    // Throws instead of escaping; an empty value passes. Returning the argument lets callers use
    // the check inside an expression.
    if (value.find_first_of("\"\\\n\r") != std::string::npos)
        throw std::invalid_argument("Lighttpd: unusable configuration value \"" + value + "\"");
    return value;
}

// Two modules a and b give server.modules = ( "a", "b" ); an empty list gives empty parentheses.
std::string module_list(const std::vector<std::string>& modules) {
    std::string list;
    for (const std::string& module : modules) list += (list.empty() ? "\"" : ", \"") + quotable(module) + "\"";
    return "server.modules = ( " + list + " )\n";
}

// Runs lighttpd's configuration test (modules loaded); its output, or nothing when it passed.
std::optional<std::string> config_refused(const std::string& config, const std::string& dir) {
    // Output goes to its own file, apart from the server's logs.
    const std::string output = dir + "/config-test.log";
    ChildProcess check({{PHONE_LIGHTTPD_PROGRAM, "-tt", "-f", config}, environment_with({}), output});
    const auto status = check.wait(milliseconds(10000));
    check.stop(milliseconds(1000));
    // A test that timed out or was killed by a signal counts as refused, like a non-zero exit
    // code.
    if (status && status->exited() && status->code() == 0) return std::nullopt;
    return read_file(output).value_or("(no output)");
}

}  // namespace

// Tests the modules by letting lighttpd load them from a throwaway configuration. The answer is
// kept for the life of the process, so a module installed later is not noticed.
bool Lighttpd::available(const std::vector<std::string>& modules) {
    if (access(PHONE_LIGHTTPD_PROGRAM, X_OK) != 0) return false;
    static std::mutex mutex;
    static std::map<std::vector<std::string>, bool> known;
    // Held during the probe too, so threads asking at the same time do not run it twice.
    std::lock_guard<std::mutex> lock(mutex);
    // The key is the list as given: the same modules in another order are probed again.
    auto found = known.find(modules);
    if (found != known.end()) return found->second;
    std::string templ = (std::filesystem::temp_directory_path() / "lighttpd-probe-XXXXXX").string();
    // Not remembered, so the next call tries again.
    if (mkdtemp(templ.data()) == nullptr) return false;
    write_file(templ + "/probe.conf", "server.document-root = \"" + templ + "\"\nserver.port = 1\n" + module_list(modules));
    const bool loads = !config_refused(templ + "/probe.conf", templ);
    std::filesystem::remove_all(templ);
    return known[modules] = loads;
}

Lighttpd::Lighttpd(const PhoneRoot& root, Options options) : options_(std::move(options)) {
    if (access(PHONE_LIGHTTPD_PROGRAM, X_OK) != 0) throw std::runtime_error("lighttpd is not installed");
    ipv4_socket_address(options_.address, 0);  // throws unless it is an IPv4 address
    // Added before any configuration is generated, so callers who set tls need not list the module
    // themselves.
    if (options_.tls) options_.modules.push_back("mod_openssl");
    std::string templ = root.path("/run/lighttpd-XXXXXX");
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp " + templ);
    dir_ = templ;
    std::filesystem::create_directories(document_root());
    // The folder that server.upload-dirs names in the generated configuration.
    std::filesystem::create_directories(dir_ + "/upload");
    // Each try goes through start(), which rewrites the configuration for its port; a result of 0
    // means that no try succeeded.
    options_.port = start_on_port(options_.address, options_.port, [this](int port) { return start(port); });
    if (options_.port == 0) throw std::runtime_error("lighttpd did not start; its log:\n" + log());
}

Lighttpd::~Lighttpd() { stop(); }

std::string Lighttpd::url(const std::string& path) const {
    return std::string(options_.tls ? "https" : "http") + "://" + options_.address + ":" +
           std::to_string(options_.port) + path;
}

std::string Lighttpd::log() const {
    // Joins the server's error log with what the process itself printed, since messages from
    // before the error log is opened appear only in the latter.
    return read_file(dir_ + "/error.log").value_or("") + read_file(dir_ + "/lighttpd.out").value_or("");
}

pid_t Lighttpd::pid() const { return process_ ? process_->pid() : -1; }

void Lighttpd::stop() {
    // Resetting process_ afterwards makes further calls harmless and pid() answer -1.
    if (process_) process_->stop(milliseconds(5000));
    process_.reset();
}

// Builds the text with @NAMES@ first and replaces them at the end, using the port that start() has
// just stored.
std::string Lighttpd::generate_config() const {
    std::string config =
        "server.document-root = \"@DOCROOT@\"\n"
        "server.bind = \"@ADDRESS@\"\n"
        "server.port = @PORT@\n"
        "server.errorlog = \"@DIR@/error.log\"\n"
        "server.upload-dirs = ( \"@DIR@/upload\" )\n"
        "index-file.names = ( \"index.html\" )\n"
        "mimetype.assign = ( \"\" => \"application/octet-stream\" )\n" +
        module_list(options_.modules);
    if (options_.tls) {
        config += "ssl.engine = \"enable\"\n"
                  "ssl.pemfile = \"" + quotable(options_.tls->certificate) + "\"\n"
                  "ssl.privkey = \"" + quotable(options_.tls->key) + "\"\n";
        // With a client CA, the server demands a client certificate and refuses clients without a
        // valid one; without it, only the server is authenticated.
        if (!options_.tls->client_ca.empty()) {
            config += "ssl.ca-file = \"" + quotable(options_.tls->client_ca) + "\"\n"
                      "ssl.verifyclient.activate = \"enable\"\n"
                      "ssl.verifyclient.enforce = \"enable\"\n";
        }
    }
    // Appended before the replacements, so the caller's own lines can use @DIR@, @DOCROOT@,
    // @ADDRESS@ and @PORT@ as well.
    config += options_.config + "\n";
    replace_all(config, "@DIR@", quotable(dir_));
    replace_all(config, "@DOCROOT@", document_root());
    replace_all(config, "@ADDRESS@", options_.address);
    replace_all(config, "@PORT@", std::to_string(options_.port));
    return config;
}

// Returns true when the server listens and false when it ended first; a refused configuration or a
// silent server throws.
bool Lighttpd::start(int port) {
    options_.port = port;
    const std::string config = dir_ + "/lighttpd.conf";
    write_file(config, generate_config());
    // Runs before the launch, so a configuration mistake is reported with lighttpd's own output
    // and not taken for a busy port.
    if (auto refused = config_refused(config, dir_))
        throw std::runtime_error("lighttpd refused " + config + ":\n" + *refused);
    // -D keeps lighttpd in the foreground, so the child's pid is the server's own, which the
    // readiness check relies on.
    process_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        {PHONE_LIGHTTPD_PROGRAM, "-D", "-f", config}, environment_with({}), dir_ + "/lighttpd.out"});
    const Readiness readiness =
        wait_until_ready(*process_, [this] { return process_listens(process_->pid(), Transport::Tcp, options_.port); },
                         kReadyTimeout);
    if (readiness == Readiness::Silent)
        throw std::runtime_error("lighttpd does not accept connections on " + url("/") + ":\n" + log());
    // Drops the ended child, so that pid() answers -1 and a further try starts with none.
    if (readiness == Readiness::Ended) process_.reset();
    return readiness == Readiness::Ready;
}

}  // namespace support
