// The control socket: line commands from tests and phonectl, run on the main thread.
#include "uistub_control.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "logsink.h"
#include "rootfs.h"
#include "uistub_anywhere.h"
#include "uistub_internal.h"
#include "uistub_netfeatures.h"
#include "uistub_screens.h"
#include "uistub_state.h"
#include "uistub_talk.h"

namespace uistub_detail {

// Takes one-line text commands over a Unix socket, runs them and answers each with its lines and a
// closing "ok", or with one "error" line. The Server accepts connections and owns the Clients; a
// Client gathers bytes up to a line break and hands the line to run_control_command(), which finds
// the handler in commands(). Socket notifiers drive both, so an application object must exist
// before open_control_socket(), and commands run one after another on its event loop. A closing
// Client is parked in the Server first, because its own handler is still running. Number arguments
// go through read_int, which leaves value alone on failure.
bool read_int(const std::string& text, int& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    // Base 0 takes the base from the prefix: 0x1F gives 31 and 010 gives 8. errno is cleared first
    // because strtoll does not reset it on success, and end must reach the closing zero byte, so
    // 12a fails. 4294967295 is above INT_MAX and fails too.
    const long long read = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || read < INT_MIN || read > INT_MAX) return false;
    value = static_cast<int>(read);
    return true;
}

}  // namespace uistub_detail

namespace uistub {
namespace {

using uistub_detail::read_int;

// What a command answers: its lines, or the reason of its error.
struct Answer {
    std::string lines;
    std::string error;
};
using Command = std::function<Answer(const std::vector<std::string>& words)>;

std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    // Runs of blanks count as one separator and make no empty words, so "  a  b " gives a and b.
    // The last word may have no blank after it; find then returns npos, the largest value, and min
    // picks the text's size.
    for (size_t at = 0; at < text.size();) {
        const size_t begin = text.find_first_not_of(' ', at);
        if (begin == std::string::npos) break;
        const size_t end = std::min(text.find(' ', begin), text.size());
        words.push_back(text.substr(begin, end - begin));
        at = end;
    }
    return words;
}

Answer done(const std::string& error) { return {std::string(), error}; }
Answer usage(const char* form) { return {std::string(), std::string("usage: ") + form}; }

// The commands by name with their arguments' words.
const std::map<std::string, Command>& commands() {
    static const std::map<std::string, Command> table = {
        {"dump",
         [](const std::vector<std::string>& words) {
             return words.empty() ? Answer{dump_state(), std::string()} : usage("dump");
         }},
        {"key",
         [](const std::vector<std::string>& words) {
             int code = 0;
             if (words.size() != 1 || !read_int(words[0], code)) return usage("key <code>");
             return done(press_key(code));
         }},
        {"dial",
         [](const std::vector<std::string>& words) {
             int account = -1;
             if (words.empty() || words.size() > 2 || (words.size() == 2 && !read_int(words[1], account)))
                 return usage("dial <number> [<account>]");
             return done(dial(words[0], account));
         }},
        {"answer", [](const std::vector<std::string>& words) { return words.empty() ? done(answer_call()) : usage("answer"); }},
        {"hangup", [](const std::vector<std::string>& words) { return words.empty() ? done(hang_up()) : usage("hangup"); }},
        {"action",
         [](const std::vector<std::string>& words) {
             int values[3] = {0, 0, 0};
             // The first three words are numbers, and missing ones stay 0. Later words are joined
             // again with single blanks: action 5 1 2 hello world gives 5, 1, 2 and the text
             // "hello world".
             for (size_t i = 0; i < words.size() && i < 3; ++i)
                 if (!read_int(words[i], values[i])) return usage("action <type> [<wParam> [<lParam> [<text>]]]");
             if (words.empty()) return usage("action <type> [<wParam> [<lParam> [<text>]]]");
             std::string text;
             for (size_t i = 3; i < words.size(); ++i) text += (i > 3 ? " " : "") + words[i];
             // The second number is read as int and then converted, so -1 arrives as 4294967295.
             // With three words or fewer the text pointer is null, not a pointer to an empty
             // string.
             return done(screen_action(values[0], static_cast<unsigned>(values[1]), values[2],
                                       words.size() > 3 ? &text : nullptr));
         }},
        {"idlekey",
         [](const std::vector<std::string>& words) {
             int code = 0;
             int result = 0;
             if (words.size() != 1 || !read_int(words[0], code)) return usage("idlekey <code>");
             const std::string error = press_idle_key(code, result);
             return error.empty() ? Answer{"result " + std::to_string(result) + "\n", std::string()} : done(error);
         }},
        {"consent",
         [](const std::vector<std::string>& words) {
             if (words.size() != 1 || (words[0] != "allow" && words[0] != "deny")) return usage("consent allow|deny");
             return done(answer_remote_control(words[0] == "allow"));
         }},
        {"dsskey",
         [](const std::vector<std::string>& words) {
             int index = 0;
             if (words.size() != 1 || !read_int(words[0], index)) return usage("dsskey <index>");
             return done(press_dsskey(index));
         }},
        {"netfeature",
         [](const std::vector<std::string>& words) {
             Answer answer;
             answer.error = netfeature(words, answer.lines);
             return answer;
         }},
        {"anywhere",
         [](const std::vector<std::string>& words) {
             Answer answer;
             answer.error = anywhere(words, answer.lines);
             return answer;
         }},
    };
    return table;
}

class Client {
public:
    Client(int fd, std::function<void(Client*)> closed) : fd_(fd), closed_(std::move(closed)) {
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readable(); });
    }
    ~Client() {
        // The notifier goes first so that it does not watch a closed descriptor, whose number the
        // system may hand out again.
        notifier_.reset();
        ::close(fd_);
    }

private:
    void readable() {
        char chunk[512];
        // The accepted socket is a blocking one, so MSG_DONTWAIT keeps a false wake-up from
        // stopping the main thread. Zero bytes mean that the peer has closed, which ends the
        // connection just as an error does.
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (got <= 0) return finish();
        pending_.append(chunk, static_cast<size_t>(got));
        // One read may hold several lines or a part of one. Each line leaves pending_ before it
        // runs, and an unfinished tail waits for the next read.
        for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
            const std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (!send_all(run_control_command(line))) return finish();
        }
        // The limit applies to the unfinished tail, so a peer that sends no line break cannot grow
        // the buffer without end.
        if (pending_.size() >= kLineLimit) {
            send_all("error line too long\n");
            return finish();
        }
    }

    bool send_all(const std::string& text) {
        size_t sent = 0;
        while (sent < text.size()) {
            // MSG_NOSIGNAL turns a vanished reader into an error instead of a SIGPIPE, which would
            // by default end the process. A short write continues from sent; a send that runs into
            // the time limit fails with EAGAIN and returns false.
            const ssize_t put = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            sent += static_cast<size_t>(put);
        }
        return true;
    }

    // Closes the connection; the server deletes this object later, outside its own handler.
    void finish() {
        // The object lives on until the event loop's next turn, so the notifier is switched off to
        // keep another read from starting in between.
        notifier_->setEnabled(false);
        closed_(this);
    }

    int fd_;
    std::function<void(Client*)> closed_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::string pending_;
};

class Server {
public:
    explicit Server(int fd) : fd_(fd) {
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { accept_client(); });
    }
    ~Server() {
        clients_.clear();
        retired_.clear();
        notifier_.reset();
        ::close(fd_);
        // Closing a Unix socket leaves its path in the file system, so the path is removed
        // separately.
        rootfs_unlink(kControlSocket);
    }

private:
    void accept_client() {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        ucred peer{};
        socklen_t size = sizeof peer;
        // Admits peers with this process's effective user id while there is room under
        // kClientLimit; others are closed without an answer.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid() ||
            clients_.size() >= static_cast<size_t>(kClientLimit)) {
            ::close(fd);
            return;
        }
        timeval limit{1, 0};  // a client that does not read its answer does not hold the main thread
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        auto client = std::make_unique<Client>(fd, [this](Client* gone) { release(gone); });
        clients_[client.get()] = std::move(client);
    }

    // A closed client is deleted on the next turn of the loop, or with the server if the loop
    // has stopped; the queued call is dropped with the notifier it is addressed to.
    void release(Client* gone) {
        auto it = clients_.find(gone);
        if (it == clients_.end()) return;
        // Moving the owner leaves the object at its address, so the handler that called release()
        // can still return through it. One queued clear empties everything retired by then, and a
        // later one may find nothing to do.
        retired_.push_back(std::move(it->second));
        clients_.erase(it);
        QMetaObject::invokeMethod(notifier_.get(), [this] { retired_.clear(); }, Qt::QueuedConnection);
    }

    int fd_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::map<Client*, std::unique_ptr<Client>> clients_;
    std::vector<std::unique_ptr<Client>> retired_;
};

std::unique_ptr<Server>& server() {
    static std::unique_ptr<Server> instance;
    return instance;
}

// A listening socket at the control path, owner-only; -1 on failure.
int listen_at_control_path() {
    const std::string folder = std::string(kControlSocket).substr(0, std::string(kControlSocket).rfind('/'));
    if (rootfs_mkdir_p(folder.c_str(), 0700) != 0) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    rootfs_unlink(kControlSocket);  // left by a program that ended without closing it
    // The mask reduces 0777 to 0600, so the socket is owner-only from the moment it appears. It
    // holds for the whole process, hence the restore right after the bind.
    const mode_t previous = ::umask(0177);
    const bool bound = rootfs_bind_unix(fd, kControlSocket) == 0;
    ::umask(previous);
    if (!bound || rootfs_chmod(kControlSocket, 0600) != 0 || ::listen(fd, kClientLimit) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string run_control_command(const std::string& line) {
    std::string text = line;
    // Accepts lines that end in CR LF, since the split at the line break leaves the CR behind.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const size_t blank = text.find(' ');
    // A line that begins with a blank gives an empty name and so an unknown command; without a
    // blank the whole line is the name.
    const std::string name = text.substr(0, blank);
    const std::string arguments = blank == std::string::npos ? "" : text.substr(blank + 1);
    const auto found = commands().find(name);
    if (found == commands().end()) return "error unknown command\n";
    const Answer answer = found->second(split_words(arguments));
    // Lines a handler gathered before it failed are dropped: an error answer is a single line.
    return answer.error.empty() ? answer.lines + "ok\n" : "error " + answer.error + "\n";
}

bool open_control_socket() {
    if (server()) return true;
    // Socket notifiers work through the thread's event dispatcher, which the application object
    // sets up for the main thread.
    if (!QCoreApplication::instance()) {
        app_log(LOGSINK_MODULE_PLATFORM, LOGSINK_WARNING, "uistub: no application object, no control socket\n");
        return false;
    }
    const int fd = listen_at_control_path();
    if (fd < 0) {
        app_log(LOGSINK_MODULE_PLATFORM, LOGSINK_WARNING, "uistub: cannot open the control socket %s: %s\n",
                kControlSocket, strerror(errno));
        return false;
    }
    server() = std::make_unique<Server>(fd);
    static QCoreApplication* closes_at_quit = nullptr;  // the application whose loop end closes it
    // Remembering the application keeps a close and reopen under the same one from connecting the
    // quit handler twice.
    if (closes_at_quit != QCoreApplication::instance()) {
        closes_at_quit = QCoreApplication::instance();
        QObject::connect(closes_at_quit, &QCoreApplication::aboutToQuit, [] { close_control_socket(); });
    }
    return true;
}

// Destroying the Server closes its clients and removes the path; with none open this does nothing.
void close_control_socket() { server().reset(); }

}  // namespace uistub
