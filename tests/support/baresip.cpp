// baresip for one test (see baresip.h): its files, its start on free ports, the netstring JSON
// of its control interface and the SIP trace of its output.
#include "support/baresip.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "support/files.h"
#include "support/loopback_peer.h"
#include "support/phone_root.h"
#include "support/ports.h"
#include "support/wait.h"

namespace support {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// A traced SIP message stands between these two terminal colour sequences in the output, and
// sip_messages() cuts it out there.
constexpr char kTraceStart[] = "\x1b[36;1m#\n";
constexpr char kTraceEnd[] = "\x1b[;m";
constexpr char kReady[] = "baresip is ready.";
constexpr size_t kMaxFrame = 1 << 20;  // a control frame larger than this is a broken stream

// Values go into the configuration and the account line as they stand; `forbidden` would end
// them early there.
void check_value(const std::string& what, const std::string& value, const char* forbidden = "\n\r\"<>;") {
    if (value.find_first_of(forbidden) != std::string::npos)
        throw std::invalid_argument("Baresip: unusable " + what + " \"" + value + "\"");
}

// ---- JSON of the control interface: one object, its members' values as text ---------------------

class JsonReader {
public:
    explicit JsonReader(const std::string& text) : text_(text) {}

    // The members of the object; strings unescaped, other values as written.
    std::map<std::string, std::string> object() {
        // Malformed text raises no error: reading stops at the first thing that does not fit, and
        // the members read so far are returned. A repeated name keeps its last value.
        std::map<std::string, std::string> members;
        skip_blanks();
        if (!take('{')) return members;
        skip_blanks();
        if (take('}')) return members;
        do {
            skip_blanks();
            const std::string name = string();
            skip_blanks();
            if (!take(':')) break;
            skip_blanks();
            members[name] = value();
            skip_blanks();
        } while (take(','));
        return members;
    }

private:
    // Consumes the character only if it is next. Otherwise the position stays, so callers can use
    // it to test for optional parts.
    bool take(char c) {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    void skip_blanks() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    }
    std::string string() {
        std::string out;
        if (!take('"')) return out;
        // Text that ends before the closing quote also ends the string, and what was read is
        // returned.
        while (at_ < text_.size() && text_[at_] != '"') {
            char c = text_[at_++];
            if (c == '\\' && at_ < text_.size()) {
                c = text_[at_++];
                switch (c) {
                    case 'n': c = '\n'; break;
                    case 'r': c = '\r'; break;
                    case 't': c = '\t'; break;
                    case 'b': c = '\b'; break;
                    case 'f': c = '\f'; break;
                    case 'u': {
                        const unsigned code = std::strtoul(text_.substr(at_, 4).c_str(), nullptr, 16);
                        at_ += 4;
                        c = code < 0x80 ? static_cast<char>(code) : '?';
                        break;
                    }
                    default: break;  // \" \\ \/
                }
            }
            out += c;
        }
        take('"');
        return out;
    }
    // A string unescaped; an object, array or literal as written.
    std::string value() {
        if (at_ < text_.size() && text_[at_] == '"') return string();
        const size_t begin = at_;
        // Finds the end of a raw value by counting brackets. From [1,{"x":"]"}],"ok":true it
        // returns [1,{"x":"]"}]: the inner commas are at depth 1 or more, the quoted bracket is
        // not counted, and the comma after the last bracket is at depth 0.
        int depth = 0;
        bool quoted = false;
        for (; at_ < text_.size(); ++at_) {
            const char c = text_[at_];
            if (quoted) {
                // Skips the escaped character, so that \" does not end the quoted part.
                if (c == '\\') ++at_;
                else if (c == '"') quoted = false;
            } else if (c == '"') {
                quoted = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                // A closing bracket at depth 0 belongs to the enclosing object and is left for the
                // caller.
                if (depth == 0) break;
                --depth;
            } else if (c == ',' && depth == 0) {
                break;
            }
        }
        std::string raw = text_.substr(begin, at_ - begin);
        while (!raw.empty() && std::isspace(static_cast<unsigned char>(raw.back()))) raw.pop_back();
        return raw;
    }

    // A reference, not a copy: the text must outlive the reader.
    const std::string& text_;
    // Cut-off escapes can move this past the end, so the position is compared with the size before
    // a character is read.
    size_t at_ = 0;
};

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
            continue;
        }
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The length counts bytes, not characters: "abc" becomes "3:abc,".
std::string netstring(const std::string& data) { return std::to_string(data.size()) + ":" + data + ","; }

// ---- SIP trace ------------------------------------------------------------------------------------

bool same_name(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The sent-by of the top Via ("127.0.0.1:5060"), the default port added.
std::string top_via_sent_by(const BaresipSipMessage& message) {
    std::string via = message.header("Via");
    const size_t blank = via.find(' ');
    if (blank == std::string::npos) return "";
    via = via.substr(blank + 1);
    via = via.substr(0, via.find_first_of(";, "));
    return via.find(':') == std::string::npos ? via + ":5060" : via;
}

// One traced message: "<transport> <source> -> <destination>\n" and the message.
std::optional<BaresipSipMessage> parse_traced(const std::string& traced, const std::string& own) {
    const size_t line_end = traced.find('\n');
    if (line_end == std::string::npos) return std::nullopt;
    const std::string route = traced.substr(0, line_end);
    const size_t arrow = route.find(" -> ");
    const size_t blank = route.find(' ');
    if (arrow == std::string::npos || blank == std::string::npos || blank >= arrow) return std::nullopt;
    BaresipSipMessage message;
    message.transport = route.substr(0, blank);
    message.source = route.substr(blank + 1, arrow - blank - 1);
    message.destination = route.substr(arrow + 4);
    message.text = traced.substr(line_end + 1);
    message.start_line = message.text.substr(0, message.text.find_first_of("\r\n"));
    const size_t empty_line = message.text.find("\r\n\r\n");
    if (empty_line != std::string::npos) message.body = message.text.substr(empty_line + 4);
    if (message.source == own) {
        message.sent = true;
    } else if (message.destination == own) {
        message.sent = false;
    } else {
        // A connection of its own from another port: its requests carry its Via on top, the
        // responses it sends another one's.
        const bool own_via = top_via_sent_by(message) == own;
        // status() is 0 for a request, which selects between the two rules.
        message.sent = message.status() == 0 ? own_via : !own_via;
    }
    return message;
}

}  // namespace

// ---- BaresipSipMessage ------------------------------------------------------------------------------

std::string BaresipSipMessage::method() const {
    // rfind with position 0 tests for a prefix. A response yields an empty method, so it cannot
    // match a request matcher that names one.
    if (start_line.rfind("SIP/2.0 ", 0) == 0) return "";
    return start_line.substr(0, start_line.find(' '));
}

int BaresipSipMessage::status() const {
    if (start_line.rfind("SIP/2.0 ", 0) != 0) return 0;
    // Eight is the length of "SIP/2.0 ", and atoi stops at the blank after the number: "SIP/2.0
    // 180 Ringing" gives 180.
    return std::atoi(start_line.c_str() + 8);
}

std::vector<std::string> BaresipSipMessage::headers(const std::string& name) const {
    std::vector<std::string> values;
    const size_t end = text.find("\r\n\r\n");
    const std::string head = text.substr(0, end);
    // The first line break ends the start line, which is thereby skipped. Values come back in the
    // order of the message, which top_via_sent_by() relies on.
    for (size_t at = head.find("\r\n"); at != std::string::npos;) {
        const size_t begin = at + 2;
        // Moved on before the checks below, so that each continue goes to the next line. After the
        // last line it is npos and the loop ends.
        at = head.find("\r\n", begin);
        const std::string line = head.substr(begin, at == std::string::npos ? std::string::npos : at - begin);
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string field = line.substr(0, colon);
        while (!field.empty() && field.back() == ' ') field.pop_back();
        if (!same_name(field, name)) continue;
        size_t value = colon + 1;
        while (value < line.size() && line[value] == ' ') ++value;
        values.push_back(line.substr(value));
    }
    return values;
}

// A missing header and one with an empty value both give an empty string. Callers that must tell
// them apart need headers().
std::string BaresipSipMessage::header(const std::string& name) const {
    const std::vector<std::string> values = headers(name);
    return values.empty() ? "" : values.front();
}

std::string BaresipSipMessage::cseq_method() const {
    const std::string cseq = header("CSeq");
    const size_t blank = cseq.find(' ');
    return blank == std::string::npos ? "" : cseq.substr(blank + 1);
}

BaresipSipMatch sip_request(const std::string& method, bool sent) {
    // Captures by value, so the matcher can be kept after the arguments are gone.
    return [method, sent](const BaresipSipMessage& message) {
        return message.sent == sent && message.method() == method;
    };
}

// The CSeq method tells apart equal status codes, such as the 200 that answers an INVITE and the
// 200 that answers a BYE.
BaresipSipMatch sip_response(int status, const std::string& cseq_method, bool sent) {
    return [status, cseq_method, sent](const BaresipSipMessage& message) {
        return message.sent == sent && message.status() == status && message.cseq_method() == cseq_method;
    };
}

// ---- Baresip ------------------------------------------------------------------------------------------

bool Baresip::available() {
    // The ctrl_tcp module is required along with the program, because commands and events pass
    // through it.
    return access(PHONE_BARESIP_PROGRAM, X_OK) == 0 &&
           std::filesystem::exists(PHONE_BARESIP_MODULES "/ctrl_tcp.so");
}

Baresip::Baresip(const PhoneRoot& root, Options options) : options_(std::move(options)) {
    if (!available()) throw std::runtime_error("baresip is not installed");
    ipv4_socket_address(options_.address, 0);  // throws unless it is an IPv4 address
    for (const auto& [what, value] : {std::pair<const char*, const std::string*>{"user", &options_.user},
                                      {"display name", &options_.display_name},
                                      {"registrar", &options_.registrar},
                                      {"authentication user", &options_.auth_user},
                                      {"password", &options_.password},
                                      {"answer mode", &options_.answer_mode}})
        check_value(what, *value);
    // This value is written between quotes in the account line, so it may contain the semicolons
    // and angle brackets that would end an unquoted one.
    check_value("outbound proxy", options_.outbound, "\n\r\"");
    if (options_.user.empty()) throw std::invalid_argument("Baresip: no user");
    std::string templ = root.path("/run/baresip-XXXXXX");
    // mkdtemp replaces the X characters in place, so templ then holds the name of the directory it
    // made.
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp " + templ);
    dir_ = templ;

    // start() returns false when a port is taken and throws for other failures, so only a taken
    // port lets the search go on.
    const int port = start_on_port(options_.address, options_.port,
                                   [this](int candidate) { return start(candidate); });
    if (port == 0) throw std::runtime_error("baresip found its ports taken; its output:\n" + output());
    options_.port = port;
    if (!options_.registrar.empty() && options_.wait_registered) {
        const std::string aor = this->aor();
        // The empty type lets both outcomes through to the matcher, so a refused registration ends
        // the wait at once instead of using up the timeout.
        const auto outcome = wait_for_event("", options_.start_timeout, [&](const BaresipEvent& event) {
            return event.account_aor == aor && (event.type == "REGISTER_OK" || event.type == "REGISTER_FAIL");
        });
        if (!outcome || outcome->type != "REGISTER_OK")
            throw std::runtime_error("baresip did not register; its output:\n" + output());
    }
}

Baresip::~Baresip() { stop(); }

std::string Baresip::endpoint() const { return options_.address + ":" + std::to_string(options_.port); }

std::string Baresip::uri() const { return "sip:" + options_.user + "@" + endpoint(); }

// With a registrar the account belongs to the registrar's domain, otherwise to this endpoint.
// Registration events are matched by this text, so it must agree with the account line.
std::string Baresip::aor() const {
    return "sip:" + options_.user + "@" + (options_.registrar.empty() ? endpoint() : options_.registrar);
}

bool Baresip::start(int port) {
    // endpoint() reads this, and so do the configuration and the account line, so it has to be set
    // before either is built.
    options_.port = port;
    // Chosen afresh for each attempt, so a retry does not run into the same taken control port.
    control_port_ = pick_free_port(options_.address);
    std::string config = "sip_listen " + endpoint() + "\n" +
                         "ctrl_tcp_listen " + options_.address + ":" + std::to_string(control_port_) + "\n" +
                         "net_interface " + options_.address + "\n" +
                         "audio_player aufile," + dir_ + "/heard.wav\n" +
                         "audio_alert aufile," + dir_ + "/alert.wav\n" +
                         "audio_source ausine,440\n"
                         "ausrc_srate 48000\n"
                         "ausrc_channels 2\n"
                         "module_path " PHONE_BARESIP_MODULES "\n"
                         "module g711.so\n"
                         "module ausine.so\n"
                         "module aufile.so\n"
                         "module_app account.so\n"
                         "module_app menu.so\n"
                         "module_app ctrl_tcp.so\n" +
                         options_.config;
    write_file(dir_ + "/config", config);

    // The account comes by command once the control connection is up, so that every event of
    // it, its registration's among them, reaches the test.
    write_file(dir_ + "/accounts", "");

    // A retry starts its output afresh, so the trace holds this run's messages alone.
    std::filesystem::remove(dir_ + "/baresip.out");
    // The -s option turns on the SIP trace that sip_messages() parses from this output file.
    process_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        {PHONE_BARESIP_PROGRAM, "-f", dir_, "-s", "-v"}, environment_with({}), dir_ + "/baresip.out"});
    // Another process may have taken a port: the SIP one ends baresip, the control one not.
    const auto port_taken = [this] { return output().find("Address already in use") != std::string::npos; };
    // Ready means that the banner has appeared and that this process itself listens on both ports,
    // so another process holding one of them does not count. The message about a taken port also
    // ends the wait, without waiting for the timeout.
    const Readiness readiness = wait_until_ready(
        *process_,
        [&] {
            return port_taken() || (output().find(kReady) != std::string::npos &&
                                    process_listens(process_->pid(), Transport::Udp, options_.port) &&
                                    process_listens(process_->pid(), Transport::Tcp, control_port_));
        },
        options_.start_timeout);
    // The wait also reports Ready when it ended because of a taken port, so that has to be checked
    // again.
    if (readiness != Readiness::Ready || port_taken()) {
        const std::string text = output();
        process_->stop(milliseconds(2000));
        process_.reset();
        if (text.find("Address already in use") != std::string::npos) return false;
        throw std::runtime_error("baresip did not start; its output:\n" + text);
    }
    // The connection must be open before the account is created, as the command travels over it.
    connect_control();
    command("uanew " + account_line());
    return true;
}

std::string Baresip::account_line() const {
    std::string account = options_.display_name.empty() ? "" : "\"" + options_.display_name + "\" ";
    account += "<" + aor() + ">;answermode=" + options_.answer_mode;
    if (options_.registrar.empty()) {
        // An interval of 0 means that the account does not register.
        account += ";regint=0";
    } else {
        account += ";regint=" + std::to_string(options_.register_interval);
        account += ";auth_user=" + (options_.auth_user.empty() ? options_.user : options_.auth_user);
        if (!options_.password.empty()) account += ";auth_pass=" + options_.password;
    }
    if (!options_.outbound.empty()) account += ";outbound=\"" + options_.outbound + "\"";
    // Appended as it stands, so the parameters must bring their own leading semicolon.
    account += options_.account_params;
    return account;

}

void Baresip::connect_control() {
    // SOCK_CLOEXEC keeps the connection from being inherited by programs started later.
    control_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in server = ipv4_socket_address(options_.address, control_port_);
    if (control_fd_ < 0 || connect(control_fd_, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0)
        throw std::runtime_error("baresip's control port " + std::to_string(control_port_) + " refuses");
}

// Can be called again, as the destructor does after an explicit stop: the descriptor is then -1
// and the process pointer null. The output file is left in place, so output() and sip_messages()
// still work afterwards.
void Baresip::stop() {
    if (control_fd_ >= 0) close(control_fd_);
    control_fd_ = -1;
    if (process_) process_->stop(milliseconds(3000));
    process_.reset();
}

Baresip::Reply Baresip::try_command(const std::string& line, milliseconds timeout) {
    // Held for the whole exchange, so commands from several threads go one after another.
    std::lock_guard<std::mutex> lock(mutex_);
    if (control_fd_ < 0) throw std::runtime_error("baresip is stopped");
    const size_t blank = line.find(' ');
    // The token comes back in the reply and pairs the two. Since it is not used again, a reply
    // that arrives after its timeout cannot be taken for that of a later command.
    const std::string token = "t" + std::to_string(++next_token_);
    const std::string frame = netstring("{\"command\":" + json_string(line.substr(0, blank)) + ",\"params\":" +
                                        json_string(blank == std::string::npos ? "" : line.substr(blank + 1)) +
                                        ",\"token\":" + json_string(token) + "}");
    for (size_t sent = 0; sent < frame.size();) {
        // send() may accept just part of the frame, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error instead of a signal that would end the test process.
        const ssize_t n = send(control_fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("baresip's control connection is closed");
        sent += static_cast<size_t>(n);
    }
    const auto replied = [&] {
        for (const auto& [key, reply] : replies_)
            if (key == token) return true;
        return false;
    };
    // Events that arrive while waiting are stored by pump() as usual and are not lost.
    if (!pump(replied, Clock::now() + timeout))
        throw std::runtime_error("baresip did not answer \"" + line + "\"; its output:\n" + output());
    for (auto at = replies_.begin(); at != replies_.end(); ++at) {
        if (at->first != token) continue;
        Reply reply = at->second;
        replies_.erase(at);
        return reply;
    }
    return {};
}

// Throws when the reply says the command failed. Use try_command() where a refusal is an expected
// result.
std::string Baresip::command(const std::string& line, milliseconds timeout) {
    const Reply reply = try_command(line, timeout);
    if (!reply.ok) throw std::runtime_error("baresip refused \"" + line + "\": " + reply.data);
    return reply.data;
}

// Reads the control connection until done() holds, the deadline passes or baresip closes it. The
// callers hold mutex_, which guards received_, replies_ and events_. The condition is tested
// before the first read, so what is already stored counts.
bool Baresip::pump(const std::function<bool()>& done, Clock::time_point deadline) {
    for (;;) {
        if (done()) return true;
        if (control_fd_ < 0) return false;
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
        pollfd pfd{control_fd_, POLLIN, 0};
        // A deadline already reached gives a timeout of 0, which still picks up data that is
        // waiting. events() depends on this.
        const int ready = poll(&pfd, 1, static_cast<int>(std::max<long long>(left, 0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            // The remaining time is cut to whole milliseconds, so poll can return slightly early.
            // The loop then goes round again.
            if (Clock::now() >= deadline) return done();
            continue;
        }
        char buffer[4096];
        const ssize_t got = recv(control_fd_, buffer, sizeof buffer, 0);
        if (got <= 0) {
            // baresip ended: what came is all there is.
            close(control_fd_);
            // Later calls see the closed state at once and do not poll a dead descriptor.
            control_fd_ = -1;
            return done();
        }
        // TCP keeps no message boundaries: one read may bring part of a frame or several. What is
        // incomplete stays in received_ for the next read.
        received_.append(buffer, static_cast<size_t>(got));
        // Frames "<length>:<data>,".
        for (;;) {
            const size_t colon = received_.find(':');
            if (colon == std::string::npos) break;
            const size_t length = std::strtoul(received_.substr(0, colon).c_str(), nullptr, 10);
            if (colon > 10 || length > kMaxFrame) throw std::runtime_error("baresip's control stream is broken");
            // "5:hello," has its colon at 1 and length 5, so 1 + 1 + 5 + 1 = 8 bytes must be there
            // before the frame is taken and removed.
            if (received_.size() < colon + 1 + length + 1) break;
            take_frame(received_.substr(colon + 1, length));
            received_.erase(0, colon + 1 + length + 1);
        }
    }
}

void Baresip::take_frame(const std::string& frame) {
    std::map<std::string, std::string> members = JsonReader(frame).object();
    // JsonReader returns literals as written, so a JSON true arrives as the text "true". A member
    // that is absent reads as empty, and a frame marked neither as response nor as event is
    // dropped.
    if (members["response"] == "true") {
        replies_.emplace_back(members["token"], Reply{members["ok"] == "true", members["data"]});
    } else if (members["event"] == "true") {
        events_.push_back(BaresipEvent{members["type"], members["class"], members["accountaor"], members["direction"],
                                       members["peeruri"], members["id"], members["param"], frame});
    }
}

std::vector<BaresipEvent> Baresip::events() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The condition is never met and the deadline is now, so this collects what has already
    // arrived without waiting for more.
    pump([] { return false; }, Clock::now());
    return events_;
}

std::optional<BaresipEvent> Baresip::wait_for_event(const std::string& type, milliseconds timeout,
                                                    const BaresipEventMatch& match) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<BaresipEvent> found;
    pump(
        [&] {
            // Searches from the first event since the start and removes nothing, so an earlier
            // event satisfies the wait at once. The matcher runs with mutex_ held and must not
            // call events() or command(), which lock it again.
            for (const BaresipEvent& event : events_) {
                if ((type.empty() || event.type == type) && (!match || match(event))) {
                    found = event;
                    return true;
                }
            }
            return false;
        },
        Clock::now() + timeout);
    return found;
}

int Baresip::count_events(const std::string& type) {
    int count = 0;
    for (const BaresipEvent& event : events())
        if (event.type == type) ++count;
    return count;
}

// Parses the whole output anew on each call, so results start from the beginning of this run, and
// messages of earlier calls appear again.
std::vector<BaresipSipMessage> Baresip::sip_messages() const {
    std::vector<BaresipSipMessage> messages;
    const std::string text = output();
    const std::string own = endpoint();
    for (size_t at = text.find(kTraceStart); at != std::string::npos; at = text.find(kTraceStart, at)) {
        // Steps over the marker without the terminating zero that sizeof counts.
        at += sizeof kTraceStart - 1;
        const size_t end = text.find(kTraceEnd, at);
        if (end == std::string::npos) break;  // still being written
        if (auto message = parse_traced(text.substr(at, end - at), own)) messages.push_back(std::move(*message));
        at = end;
    }
    return messages;
}

std::optional<BaresipSipMessage> Baresip::wait_for_sip(const BaresipSipMatch& match, milliseconds timeout) const {
    std::optional<BaresipSipMessage> found;
    wait_until(
        [&] {
            // Looks at the whole trace on each poll and takes the first match, so a message from
            // before the call also counts.
            for (BaresipSipMessage& message : sip_messages()) {
                if (match(message)) {
                    found = std::move(message);
                    return true;
                }
            }
            return false;
        },
        timeout, milliseconds(20));
    return found;
}

// A file that does not exist yet reads as empty, so start() can look for the banner before baresip
// has written anything.
std::string Baresip::output() const { return read_file(dir_ + "/baresip.out").value_or(""); }

}  // namespace support
