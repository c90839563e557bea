// The phone of the call scenarios (see CallScenario.h).
#include "CallScenario.h"

#include <strings.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "knobstore.h"
#include "support/files.h"
#include "support/wait.h"

namespace call_peer {

namespace {

using std::chrono::milliseconds;

constexpr MSGID kLineStateChange = 0x10006;  // broadcast: wParam the account, lParam the state
constexpr LPARAM kRegistered = 2;
// The closing blank is part of the mark. It ends the run of dashes, so the time stamp starts right
// behind it and read_trace can cut the stamp out by the mark's length.
constexpr char kTraceMark[] = "----------------------------------------------- ";

// "2026-12-27 23:49:18.074210" -> seconds of the day.
double stamp_seconds(const std::string& line) {
    // The date before the first blank is skipped: "23:49:18.074210" gives 23*3600 + 49*60 +
    // 18.07421 = 85758.07421. A line that does not parse gives 0, the same as midnight, and
    // because the date is dropped a difference taken across midnight comes out negative.
    int hours = 0, minutes = 0;
    double seconds = 0;
    const size_t blank = line.find(' ');
    if (blank == std::string::npos ||
        std::sscanf(line.c_str() + blank + 1, "%d:%d:%lf", &hours, &minutes, &seconds) != 3)
        return 0;
    return hours * 3600.0 + minutes * 60.0 + seconds;
}

}  // namespace

// The first header of that name wins, compared without regard to case. An absent header and one
// with an empty value both give "", so a caller cannot tell them apart. Folded continuation lines
// are not joined to the value.
std::string TracedMessage::header(const std::string& name) const {
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);  // the first line
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The blank line ends the headers. Without this stop, SDP lines with a colon, such as
        // "a=rtpmap:0 PCMU/8000", would be taken for headers.
        if (line.empty()) break;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, colon);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        if (strcasecmp(key.c_str(), name.c_str()) != 0) continue;
        const size_t value = line.find_first_not_of(' ', colon + 1);
        return value == std::string::npos ? "" : line.substr(value);
    }
    return "";
}

// The CRLF form of the blank line is tried first, then bare LF. read_trace cuts the line ends off
// a message's tail, so a message without a body has no blank line left and gives "".
std::string TracedMessage::body() const {
    size_t end = text.find("\r\n\r\n");
    if (end != std::string::npos) return text.substr(end + 4);
    end = text.find("\n\n");
    return end == std::string::npos ? "" : text.substr(end + 2);
}

// Each block runs from one mark to the next: the mark with the stamp, a line telling the
// direction, then the message after optional blank lines. Messages come back in the order of the
// trace.
std::vector<TracedMessage> read_trace(const std::string& messages) {
    std::vector<TracedMessage> found;
    size_t at = messages.find(kTraceMark);
    while (at != std::string::npos) {
        const size_t next = messages.find(kTraceMark, at + 1);
        const std::string block = messages.substr(at, next == std::string::npos ? std::string::npos : next - at);
        // Moved on before the checks below, because their "continue" would otherwise look at the
        // same block forever.
        at = next;
        const size_t stamp_end = block.find('\n');
        const size_t kind_end = stamp_end == std::string::npos ? std::string::npos : block.find('\n', stamp_end + 1);
        // A block without a complete second line is skipped; that can happen when the trace is
        // read while sipp is still writing it.
        if (kind_end == std::string::npos) continue;
        TracedMessage message;
        message.at = stamp_seconds(block.substr(sizeof kTraceMark - 1, stamp_end - (sizeof kTraceMark - 1)));
        // A direction line without the word "received" counts the message as sent.
        message.received = block.substr(stamp_end + 1, kind_end - stamp_end - 1).find("received") != std::string::npos;
        size_t start = block.find_first_not_of("\r\n", kind_end);
        if (start == std::string::npos) continue;
        message.text = block.substr(start);
        while (!message.text.empty() && (message.text.back() == '\n' || message.text.back() == '\r'))
            message.text.pop_back();
        message.first_line = message.text.substr(0, message.text.find_first_of("\r\n"));
        found.push_back(std::move(message));
    }
    return found;
}

// The direction is seen from the sipp that wrote the trace, so a request from the phone is a
// received one there. The start is compared as a plain prefix; the blank in "INVITE " makes the
// method match as a whole word.
std::vector<TracedMessage> traced(const std::string& messages, const std::string& start, bool received) {
    std::vector<TracedMessage> found;
    for (TracedMessage& message : read_trace(messages))
        if (message.received == received && message.first_line.rfind(start, 0) == 0) found.push_back(std::move(message));
    return found;
}

std::vector<TracedMessage> in_cseq_order(std::vector<TracedMessage> requests) {
    // strtoul stops at the blank, so "102 INVITE" gives 102. A request without a CSeq counts as 0
    // and sorts to the front.
    const auto number = [](const TracedMessage& request) { return std::strtoul(request.header("CSeq").c_str(), nullptr, 10); };
    // The sort is stable so that requests with equal numbers, such as a retransmission or an
    // INVITE and its ACK, keep their trace order.
    std::stable_sort(requests.begin(), requests.end(),
                     [&](const TracedMessage& a, const TracedMessage& b) { return number(a) < number(b); });
    return requests;
}

int audio_port(const TracedMessage& message) {
    const std::string body = message.body();
    const size_t at = body.find("m=audio ");
    // "m=audio 11780 RTP/AVP 0 101" gives 11780. The result 0 stands for a missing audio line as
    // well as for a stream offered or answered with port 0.
    return at == std::string::npos ? 0 : std::stoi(body.substr(at + 8));
}

// Takes the first format of the audio line: in "m=audio 11780 RTP/AVP 0 101" the number after the
// profile is 0. Failure has to be -1, since 0 is itself a valid payload type (PCMU).
int audio_payload(const TracedMessage& message) {
    const std::string body = message.body();
    const size_t at = body.find("m=audio ");
    if (at == std::string::npos) return -1;
    const size_t profile = body.find("RTP/", at);
    const size_t number = profile == std::string::npos ? std::string::npos : body.find(' ', profile);
    return number == std::string::npos ? -1 : std::stoi(body.substr(number + 1));
}

// A text search and no JSON parser: the key must stand directly before its colon and value, and
// its first occurrence counts. A missing field gives "", like an empty one.
std::string JournalLine::field(const std::string& name) const {
    const std::string key = "\"" + name + "\":";
    const size_t at = line.find(key);
    if (at == std::string::npos) return "";
    size_t i = at + key.size();
    if (i >= line.size()) return "";
    if (line[i] != '"') return line.substr(i, line.find_first_of(",}", i) - i);
    std::string value;
    for (++i; i < line.size() && line[i] != '"'; ++i) {
        // The backslash is dropped and the next character kept as it is, so an escaped quote does
        // not end the value. An escape such as \n therefore becomes a plain "n".
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        value += line[i];
    }
    return value;
}

// The order matters: the proxy comes first because the account needs its password, and the voice
// queue exists before sipua can broadcast to it. When a step throws, the destructor does not run,
// but the members already built are destroyed.
CallPhone::CallPhone(Options options) : group_(root_) {
    for (const auto& [path, content] : options.files) root_.write(path, content);

    support::KamailioRegistrar::Options proxy;
    proxy.address = kProxyAddress;
    proxy.port = kProxyPort;
    proxy.account.user = kPhoneUser;
    proxy.config = PHONE_PEER_KAMAILIO "/call_proxy.cfg";
    proxy_ = std::make_unique<support::KamailioRegistrar>(root_, proxy);
    voice_ = std::make_unique<support::QueueStub>(root_, "voRerizi");

    support::sip_peer::Account account = support::sip_peer::account_at(kProxyPort, proxy_->account().password);
    account.user = kPhoneUser;
    account.expires = options.expires;
    account.listen_port = kPhonePort;
    account.account_lines = options.account_lines;
    account.sections = std::string(support::sip_peer::kPcmuSection) + options.sections;
    sipua_ = std::make_unique<support::sip_peer::SipuaProgram>(root_, std::vector<support::sip_peer::Account>{account});
    // After the account file is written, so that per-account keys reach it.
    for (const auto& [key, value] : options.settings) configParser_SetConfigString(key.c_str(), value.c_str());

    // guiapp starts first and its queue is awaited, because sipua asks the phone application for
    // its work status at start-up and gives up after a limited number of tries.
    group_.start("guiapp", GUIAPP, {}, {"QT_QPA_PLATFORM=offscreen", "PHONE_LOG_JOURNAL=1"});
    if (!group_.wait_for_queue("guiapp", "app_ziRazod", milliseconds(20000)))
        throw std::runtime_error("guiapp did not start:\n" + group_.output("guiapp"));
    sipua_->start();
    if (!voice_->wait_for(kLineStateChange, support::with_params(0, kRegistered), milliseconds(20000)))
        throw std::runtime_error("the account did not register:\n" + diagnostics());
    // The control socket is open once the event loop runs.
    if (!support::wait_until([this] { return control("dump").find("talk_logic running") != std::string::npos; },
                             milliseconds(10000)))
        throw std::runtime_error("the call logic did not start:\n" + diagnostics());
}

CallPhone::~CallPhone() = default;

// Without an lparam every value matches. Engine resets are left out, so counts built on this, as
// in rings(), do not include them.
std::vector<support::QueueMessage> CallPhone::voice_requests(MSGID id, std::optional<LPARAM> lparam) const {
    std::vector<support::QueueMessage> found;
    for (const support::QueueMessage& message : voice_->messages())
        if (message.id == id && (!lparam || message.lparam == *lparam) && !is_engine_reset(message))
            found.push_back(message);
    return found;
}

// A timeout and a record of the wrong size both give nullopt; the size is checked before the bytes
// are decoded.
std::optional<support::VoiceParamFields> CallPhone::media_start(milliseconds timeout) const {
    const auto start = voice_->wait_for(kVoiceTalk, support::with_lparam(1), timeout);
    if (!start || start->extra.size() != support::kVoiceParamSize) return std::nullopt;
    return support::decode_voice_param(start->extra.data(), start->extra.size());
}

// Asks for the dialog shown at this moment, through a new control connection every 50 ms. The line
// breaks around the name make it match a whole line, not the beginning of a longer name.
bool CallPhone::shows(const std::string& dialog, milliseconds timeout) const {
    return support::wait_until([&] { return control("dump").find("\ntalk_dialog " + dialog + "\n") != std::string::npos; },
                               timeout, milliseconds(50));
}

// Searches the journal from its beginning, so it also finds a dialog that has already closed
// again, which shows() would miss. One shown earlier in the same test satisfies it at once.
bool CallPhone::showed(const std::string& dialog, milliseconds timeout) const {
    return support::wait_until(
        [&] {
            for (const auto& entry : journal("uistub", "talkUI_UpdateWnd"))
                if (entry.field("dialog") == dialog) return true;
            return false;
        },
        timeout);
}

// "before" is the number of ring requests already seen: 0 waits for the first, 1 for the second.
// Without it an earlier ring would pass for the new one.
bool CallPhone::rings(size_t before, milliseconds timeout) const {
    return support::wait_until([&] { return voice_requests(kVoiceRing, 1).size() > before; }, timeout);
}

std::vector<JournalLine> CallPhone::journal(const std::string& component, const std::string& call) const {
    std::vector<JournalLine> found;
    const std::string path = "/run/journal/" + component + ".jsonl";
    // The component may not have written anything yet; callers that poll get an empty list and try
    // again.
    if (!root_.exists(path)) return found;
    std::istringstream lines(root_.read(path));
    std::string line;
    while (std::getline(lines, line)) {
        JournalLine entry{line};
        if (call.empty() || entry.call() == call) found.push_back(entry);
    }
    return found;
}

// Failures come back as text starting with "error" instead of an exception, so the polling in the
// constructor and in shows() simply goes on until its own time limit.
std::string CallPhone::control(const std::string& lines) const {
    const std::string path = root_.path("/run/ui/control.sock");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte must stay free for the terminating zero, which the zeroed structure supplies since
    // copy() writes none.
    if (path.size() >= sizeof address.sun_path) return "error path too long\n";
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "error socket\n";
    // The limit holds for each recv, not for the whole exchange.
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return "error connect\n";
    }
    std::string text = lines;
    if (text.empty() || text.back() != '\n') text += '\n';
    int expected = 0;
    // Each line break counts as one command: "action 2 0 0 5000\naction 42 0 0 5001\n" waits for
    // two final lines. A blank line would count too.
    for (char c : text) expected += c == '\n';
    // MSG_NOSIGNAL turns a closed connection into an error return; SIGPIPE would end the test
    // program.
    if (::send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
        ::close(fd);
        return "error send\n";
    }
    // One final line ("ok" or "error ...") per command.
    int finals = 0;
    for (char chunk[1024]; finals < expected;) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) break;
        answer.append(chunk, static_cast<size_t>(got));
        // Counted afresh over the whole answer after each chunk, because a line may be split
        // between two chunks.
        finals = 0;
        std::istringstream answered(answer);
        for (std::string line; std::getline(answered, line);)
            if (answered && (line == "ok" || line.rfind("error", 0) == 0)) ++finals;
    }
    ::close(fd);
    return answer;
}

// sipp runs on its own thread so that the test can work the phone during the call. The task uses
// this object's root, so it must finish before the phone is destroyed; a future declared after the
// phone ensures that, as its destructor waits.
std::future<support::SippResult> CallPhone::call_in(const std::string& scenario,
                                                    std::vector<std::pair<std::string, std::string>> globals,
                                                    std::chrono::seconds timeout) {
    support::SippOptions run;
    run.scenario = std::string(PHONE_PEER_SCENARIOS) + "/" + scenario;
    run.local_address = kCallerAddress;
    run.remote_address = kProxyAddress;
    run.remote_port = kProxyPort;
    run.user = kPhoneUser;
    run.globals = std::move(globals);
    bool caller = false;
    for (const auto& global : run.globals) caller |= global.first == "caller";
    // The default number is added only when the scenario's globals bring no "caller" of their own,
    // so the name is not given twice.
    if (!caller) run.globals.emplace_back("caller", kCallerNumber);
    run.timeout = timeout;
    return std::async(std::launch::async, [this, run] { return support::run_sipp(root_, run); });
}

std::unique_ptr<support::SippServer> CallPhone::far_end(const std::string& scenario, const std::string& address,
                                                        std::vector<std::pair<std::string, std::string>> globals,
                                                        int calls) {
    support::SippServer::Options options;
    options.scenario = std::string(PHONE_PEER_SCENARIOS) + "/" + scenario;
    options.address = address;
    // The port is the same for each far end, so two that run at once need different addresses.
    options.port = kFarEndPort;
    options.globals = std::move(globals);
    options.calls = calls;
    return std::make_unique<support::SippServer>(root_, options);
}

// The constructor puts this into its exceptions, so it has to work on a phone that has only partly
// started.
std::string CallPhone::diagnostics() const {
    return "kamailio:\n" + (proxy_ ? proxy_->log() : "") + "\nsipua:\n" + sipua_output() + "\nguiapp:\n" +
           guiapp_output();
}

}  // namespace call_peer
