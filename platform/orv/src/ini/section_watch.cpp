/*
 * Turns inotify events on directories into callbacks about single ini sections. Adding a watch
 * records the section's present content under a numeric id. A detached thread then blocks in read,
 * gathers the file names from each batch of events and passes them to check, which reads the
 * affected sections again and calls back where the content differs. One mutex covers the table of
 * watches and is held during the callbacks, so a callback must not add or remove a watch: it would
 * wait for a mutex its own thread holds.
 */
#include "section_watch.h"

#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "ini_file.h"
#include "orv_trace.h"
#include "rootfs.h"

namespace orv_ini {
namespace {

// The keys and values of a section in file order; none when the file or the section is missing.
using SectionContent = std::optional<std::vector<std::pair<std::string, std::string>>>;

// A missing file or section gives nullopt and a section without keys an empty vector. The two
// compare unequal, so an empty section that appears counts as a change. Lines without a key are
// ignored, but a new key order counts.
SectionContent read_section(const std::string& path, const std::string& section) {
    ini_text::Document document;
    if (!load_file(path, document)) return std::nullopt;
    const ini_text::Section* found = document.find(section);
    if (!found) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> content;
    for (const ini_text::Line& line : found->lines)
        if (line.is_key) content.emplace_back(line.key, line.value);
    return content;
}

// Events after which the file may hold other text: written and closed, renamed over, removed.
constexpr uint32_t kFileEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;

class Watcher {
public:
    int add(const std::string& path, const std::string& section, SectionChanged changed) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!start()) return 0;
        std::string host = rootfs::map(path);
        int wd = host.empty() ? -1 : rootfs_inotify_add_watch(fd_, directory_of(path).c_str(), kFileEvents | IN_MASK_ADD);
        if (wd < 0) {
            orvWarningMessage("chRegistryMonitor", (std::string("cannot watch the directory of ") + path).c_str());
            return 0;
        }
        // Two watched files in one directory get the same wd: the count goes to 2, and remove
        // keeps the inotify watch until it is back at 0.
        ++directory_users_[wd];
        int id = next_id_++;
        // The content is read after the inotify watch exists, so a write in between still raises
        // an event and gets compared. Events carry bare file names, hence only the part after the
        // last slash is kept: "x.ini" for "/a/b/x.ini".
        watches_[id] = Watch{wd, host.substr(host.rfind('/') + 1), path, section, read_section(path, section),
                             std::move(changed)};
        return id;
    }

    void remove(int id) {
        // Waits for a check in progress, which is why the callback has finished once this returns.
        std::lock_guard<std::mutex> guard(mutex_);
        auto it = watches_.find(id);
        if (it == watches_.end()) return;
        int wd = it->second.directory;
        watches_.erase(it);
        if (--directory_users_[wd] == 0) {
            directory_users_.erase(wd);
            inotify_rm_watch(fd_, wd);
        }
    }

private:
    struct Watch {
        int directory;     // inotify watch descriptor of the file's directory
        std::string name;  // the file's name in it
        std::string path;
        std::string section;
        SectionContent content;
        SectionChanged changed;
    };

    // The inotify descriptor and the thread that reads it, once per process.
    bool start() {
        if (fd_ >= 0) return true;
        fd_ = inotify_init1(IN_CLOEXEC);
        if (fd_ < 0) {
            orvWarningMessage("chRegistryMonitor", "inotify is not available");
            return false;
        }
        // fd_ has to be set before the thread starts, because run reads it without the mutex.
        std::thread([this] { run(); }).detach();
        return true;
    }

    void run() {
        pthread_setname_np(pthread_self(), "orv-inotify");
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                orvWarningMessage("chRegistryMonitor", "reading inotify events failed; monitoring stops");
                return;
            }
            std::vector<std::pair<int, std::string>> touched;
            for (char* p = buffer; p < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                // An event without a name has len 0 and cannot match a file. len includes the
                // padding after the name, so the step below uses it and not the string's length.
                if (event->len > 0) touched.emplace_back(event->wd, event->name);
                p += sizeof(inotify_event) + event->len;
            }
            check(touched);
        }
    }

    // Compares every watched section of the touched files with its last content.
    void check(const std::vector<std::pair<int, std::string>>& touched) {
        std::lock_guard<std::mutex> guard(mutex_);
        for (auto& entry : watches_) {
            Watch& watch = entry.second;
            bool hit = false;
            for (const auto& file : touched) hit = hit || (file.first == watch.directory && file.second == watch.name);
            if (!hit) continue;
            SectionContent now = read_section(watch.path, watch.section);
            if (now == watch.content) continue;
            // Stored before the callback, so the next check compares with what was just reported.
            watch.content = std::move(now);
            watch.changed();
        }
    }

    std::mutex mutex_;
    int fd_ = -1;
    int next_id_ = 1;
    std::map<int, int> directory_users_;  // watches per directory watch descriptor
    std::map<int, Watch> watches_;
};

// Never destroyed: its thread runs until the process ends.
Watcher& watcher() {
    static Watcher* instance = new Watcher;
    return *instance;
}

}  // namespace

int watch_section(const std::string& path, const std::string& section, SectionChanged changed) {
    return watcher().add(path, section, std::move(changed));
}

void unwatch_section(int id) { watcher().remove(id); }

}  // namespace orv_ini
