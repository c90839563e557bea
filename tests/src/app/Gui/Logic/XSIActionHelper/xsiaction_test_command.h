#pragma once
// A request of the tests: its path, body and charset as given. It records in a journal, read by
// the test thread, the file it was asked to write, what the helper handed it and its deletion.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "XSIActionCmdBase.h"
#include "rootfs.h"
#include "support/wait.h"

namespace xsi_test {

struct CmdEvent {
    enum Kind { Saved, Error, Response, Deleted };
    CmdEvent(int number, Kind what) : cmd(number), kind(what) {}
    int cmd;
    Kind kind;
    int error = 0;
    std::string path;
    std::string content;        // of the file at that moment (Response)
    bool exists = false;        // the file existed at that moment
    bool regular_0600 = false;  // Saved: a regular file, not a link, mode 0600, empty
};

class CmdJournal {
public:
    static void add(CmdEvent event) {
        std::lock_guard<std::mutex> lock(mutex());
        events().push_back(std::move(event));
    }
    static std::vector<CmdEvent> of(int cmd) {
        std::lock_guard<std::mutex> lock(mutex());
        std::vector<CmdEvent> out;
        for (const CmdEvent& e : events())
            if (e.cmd == cmd) out.push_back(e);
        return out;
    }
    // The kinds of the command's events after saving, in order ("error 41", "response", "deleted").
    static std::vector<std::string> outcome(int cmd) {
        std::vector<std::string> out;
        for (const CmdEvent& e : of(cmd)) {
            if (e.kind == CmdEvent::Error) out.push_back("error " + std::to_string(e.error));
            if (e.kind == CmdEvent::Response) out.push_back("response");
            if (e.kind == CmdEvent::Deleted) out.push_back("deleted");
        }
        return out;
    }
    static std::optional<CmdEvent> find(int cmd, CmdEvent::Kind kind) {
        for (const CmdEvent& e : of(cmd))
            if (e.kind == kind) return e;
        return std::nullopt;
    }
    static bool wait_deleted(int cmd, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return support::wait_until([cmd] { return find(cmd, CmdEvent::Deleted).has_value(); }, timeout);
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<CmdEvent>& events() {
        static std::vector<CmdEvent> kept;
        return kept;
    }
};

inline bool file_exists(const std::string& logical) {
    struct stat st;
    return rootfs_lstat(logical.c_str(), &st) == 0;
}

inline std::string file_text(const std::string& logical) {
    std::string text;
    const int fd = rootfs_open(logical.c_str(), O_RDONLY, 0);
    if (fd < 0) return text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

class TestCmd : public CXSIActionCmdBase {
public:
    // The command numbered `cmd` in the journal; `body` is written for every method but DELETE.
    TestCmd(int cmd, EActionMethod method, std::string suffix, std::string body = "", bool saves = true)
        : CXSIActionCmdBase(method), cmd_(cmd), suffix_(std::move(suffix)), body_(std::move(body)), saves_(saves) {}
    ~TestCmd() override { CmdJournal::add(CmdEvent(cmd_, CmdEvent::Deleted)); }

    // Runs after the result was recorded (on the main thread).
    std::function<void()> after_result;

    String GetURISuffix() const override { return suffix_.c_str(); }

    bool SaveRequestCmdToFile(const char* path) override {
        CmdEvent saved(cmd_, CmdEvent::Saved);
        saved.path = path;
        struct stat st;
        saved.exists = rootfs_lstat(path, &st) == 0;
        saved.regular_0600 = saved.exists && S_ISREG(st.st_mode) && (st.st_mode & 07777) == 0600 && st.st_size == 0;
        CmdJournal::add(saved);
        if (!saves_) return false;
        if (body_.empty()) return true;
        const int fd = rootfs_open(path, O_WRONLY | O_TRUNC | O_NOFOLLOW, 0);
        if (fd < 0) return false;
        const bool written = write(fd, body_.data(), body_.size()) == static_cast<ssize_t>(body_.size());
        close(fd);
        return written;
    }

    void OnRequestError(NS_TA::TaskActionErrorType error) override {
        CmdEvent failed(cmd_, CmdEvent::Error);
        failed.error = error;
        CmdJournal::add(failed);
        if (after_result) after_result();
    }

    void OnXSIActionResponse(const char* path) override {
        CmdEvent answered(cmd_, CmdEvent::Response);
        answered.path = path;
        answered.exists = file_exists(path);
        answered.content = file_text(path);
        CmdJournal::add(answered);
        if (after_result) after_result();
    }

private:
    int cmd_;
    std::string suffix_;
    std::string body_;
    bool saves_;
};

// Numbers the commands of a test program.
inline int next_cmd() {
    static std::atomic<int> number{0};
    return ++number;
}

}  // namespace xsi_test
