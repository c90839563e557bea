/*
 * Builds the process-wide State on first use and answers settings from it. build() takes the root
 * from PHONE_ROOT, parses etc/platform.ini below it and makes the prefix table that rootfs::map()
 * walks. get() asks the environment, then the parsed file, then the fallback, and get_int() and
 * section() go through it. g_state is shared under g_mutex, while callers keep a shared pointer to
 * the State they were given.
 */
#include "platform_settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include <unistd.h>

#include "state.h"

namespace rootfs_detail {
namespace {

std::mutex g_mutex;
std::shared_ptr<const State> g_state;
// States replaced by reload() stay alive: rootfs_root() handed out pointers into them.
std::vector<std::shared_ptr<const State>> g_retired;

// These prefixes map to themselves in build(), so such paths reach the host unchanged even when a
// root is set.
const char* const kPassThrough[] = {"/dev/urandom", "/dev/random", "/dev/null",
                                    "/dev/zero",    "/proc/self/", "/proc/net/"};

// A file that cannot be opened reads as empty text, which parses to a document without sections.
std::string read_whole(const std::string& host_path) {
    std::ifstream in(host_path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs with g_mutex held by state(), so nothing in here may call state() or
// platform_settings::get(): the mutex is not recursive.
std::shared_ptr<const State> build() {
    auto built = std::make_shared<State>();
    const char* env = std::getenv("PHONE_ROOT");
    std::string given = env ? env : "";
    // A relative root is fixed to the working directory at the time of the build, so a later chdir
    // does not move it.
    if (!given.empty() && given[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) given = std::string(cwd) + "/" + given;
    }
    std::string root;
    if (given.empty() || !normalise(given, root)) root = "/";
    // map() appends a path that starts with '/', so the root must not end in one: "/srv/phone/"
    // becomes "/srv/phone".
    if (root.size() > 1 && root.back() == '/') root.pop_back();
    built->root = root;
    built->file = ini_text::parse(read_whole((root == "/" ? "" : root) + "/etc/platform.ini"));

    for (const char* prefix : kPassThrough) built->prefixes.emplace_back(prefix, prefix);
    if (const ini_text::Section* paths = built->file.find("paths")) {
        for (const ini_text::Line& line : paths->lines) {
            std::string prefix;
            if (!line.is_key || line.key.empty() || line.key[0] != '/' || !normalise(line.key, prefix))
                continue;
            // The variable is formed from the key as written in the file, not from the normalised
            // prefix. For "/config" it is PHONE_PATHS__CONFIG, the second underscore standing for
            // the slash.
            const char* override_value = std::getenv(platform_settings::variable_name("paths", line.key).c_str());
            std::string target = override_value ? override_value : line.value;
            // A prefix already in the table gets the new target instead of a second entry, so
            // [paths] can redirect a built-in one such as "/dev/null".
            auto same = std::find_if(built->prefixes.begin(), built->prefixes.end(),
                                     [&](const auto& entry) { return entry.first == prefix; });
            if (same != built->prefixes.end())
                same->second = target;
            else
                built->prefixes.emplace_back(prefix, target);
        }
    }
    // map() takes the first match, so the more specific prefix has to come first: "/config/data"
    // before "/config".
    std::stable_sort(built->prefixes.begin(), built->prefixes.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    return built;
}

}  // namespace

std::shared_ptr<const State> state() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_state) {
        // Building reads files and may change errno, which a caller that only wants a path mapped
        // should not notice.
        int saved = errno;
        g_state = build();
        errno = saved;
    }
    return g_state;
}

void reset_state() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Moving out leaves g_state null, which makes the next state() call build afresh.
    if (g_state) g_retired.push_back(std::move(g_state));
}

}  // namespace rootfs_detail

namespace platform_settings {

std::string variable_name(std::string_view section, std::string_view key) {
    std::string name = "PHONE_";
    auto add = [&name](std::string_view part) {
        for (char c : part) {
            bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            name += !alnum ? '_' : (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
    };
    add(section);
    name += '_';
    add(key);
    return name;
}

std::string get(std::string_view section, std::string_view key, std::string_view fallback) {
    // A variable that is set but empty still wins over the file and yields an empty text.
    if (const char* env = std::getenv(variable_name(section, key).c_str())) return env;
    auto current = rootfs_detail::state();
    if (const std::string* value = current->file.value(section, key)) return *value;
    return std::string(fallback);
}

long long get_int(std::string_view section, std::string_view key, long long fallback) {
    std::string text = get(section, key);
    if (text.empty()) return fallback;
    char* end = nullptr;
    int saved = errno;
    errno = 0;
    // Base 0 accepts prefixes: "0x10" is 16 and "010" is 8. Leftover characters, as in "5s", or a
    // value out of range give the fallback.
    long long value = std::strtoll(text.c_str(), &end, 0);
    bool bad = errno != 0 || end == text.c_str() || *end != '\0';
    errno = saved;
    return bad ? fallback : value;
}

std::vector<std::pair<std::string, std::string>> section(std::string_view name) {
    std::vector<std::pair<std::string, std::string>> keys;
    auto current = rootfs_detail::state();
    if (const ini_text::Section* found = current->file.find(name))
        for (const ini_text::Line& line : found->lines)
            if (line.is_key) keys.emplace_back(line.key, get(name, line.key, line.value));
    return keys;
}

void reload() { rootfs_detail::reset_state(); }

}  // namespace platform_settings
