// Distinctive rings: the table of Alert-Info texts and their built-in rings (option 9), and ring
// files downloaded into the ring folder under generated names.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "fetchkit_internal.h"
#include "logsink.h"
#include "rootfs.h"

namespace fetchkit {

namespace {

// Entry numbers run from 0 to 9; store_ring_entry refuses higher ones before they are used as an
// index.
constexpr size_t kRingEntries = 10;
constexpr size_t kRingTextMax = 125;
constexpr size_t kExtensionMax = 5;
constexpr const char* kRingPrefix = "ring-";

struct RingEntry {
    uint8_t ringer = 0;
    std::string text;  // empty: unused
};

// Guards g_ring. It may be taken while the options' mutex is held, so nothing done under it may
// call settings_snapshot.
std::mutex g_ring_mutex;
std::array<RingEntry, kRingEntries> g_ring;

// Keeps the count of ring files while downloads end at the same time.
std::mutex g_folder_mutex;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Returns a view into the caller's characters, valid only as long as they are.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// The Alert-Info value without blanks around it and without enclosing angle brackets.
std::string_view alert_value(std::string_view value) {
    value = trimmed(value);
    if (value.size() >= 2 && value.front() == '<' && value.back() == '>') value = trimmed(value.substr(1, value.size() - 2));
    return value;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    // The lengths are compared first, because the views need not end in NUL and strncasecmp must
    // stay within both.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The lowest entry wins when two hold the same text. `ringer` is written only on a match.
bool find_ringer(std::string_view value, int& ringer) {
    std::lock_guard<std::mutex> lock(g_ring_mutex);
    for (const RingEntry& entry : g_ring) {
        if (!entry.text.empty() && equal_ignoring_case(value, trimmed(entry.text))) {
            ringer = entry.ringer;
            return true;
        }
    }
    return false;
}

// Schemes a ring file may come from, and what they may reach.
struct RingScheme {
    const char* prefix;
    const char* protocols;
};
const RingScheme kRingSchemes[] = {
    {"http://", "http,https"}, {"https://", "http,https"}, {"ftp://", "ftp"}, {"tftp://", "tftp"}};

const RingScheme* ring_scheme(std::string_view url) {
    for (const RingScheme& scheme : kRingSchemes) {
        const size_t length = std::strlen(scheme.prefix);
        if (url.size() > length && strncasecmp(url.data(), scheme.prefix, length) == 0) return &scheme;
    }
    return nullptr;
}

// "ring-<hash of the address>" with the extension of the address's last path segment when it has
// 1 to 5 letters and digits: the same address always gives the same file.
std::string ring_file_name(std::string_view url) {
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (char c : url) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    // Room for the 5 characters of the prefix, 16 hex digits and the NUL, 22 in all.
    char name[32];
    std::snprintf(name, sizeof name, "%s%016llx", kRingPrefix, static_cast<unsigned long long>(hash));

    std::string_view path = url.substr(url.find("://") + 3);
    path = path.substr(std::min(path.find('/'), path.size()));
    path = path.substr(0, path.find_first_of("?#"));
    std::string_view segment = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    const size_t dot = segment.rfind('.');
    if (dot == std::string_view::npos) return name;
    std::string_view extension = segment.substr(dot + 1);
    // Only letters and digits get through, so the address cannot put a slash or another dot into
    // the file name.
    const bool usable = !extension.empty() && extension.size() <= kExtensionMax &&
                        std::all_of(extension.begin(), extension.end(),
                                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
    return usable ? std::string(name) + "." + std::string(extension) : std::string(name);
}

// Removes the oldest ring files beyond the kept count, never `keep`.
void prune_ring_folder(const std::string& keep) {
    DIR* folder = rootfs_opendir(DL_RING_FOLDER);
    if (folder == nullptr) return;
    std::vector<std::pair<struct timespec, std::string>> files;
    while (dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        // Files without the prefix are not ours to delete. `keep` is left out of the list too, so
        // the counts below must allow for it.
        if (name.compare(0, std::strlen(kRingPrefix), kRingPrefix) != 0 || name == keep) continue;
        struct stat st;
        if (rootfs_stat((std::string(DL_RING_FOLDER) + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            files.emplace_back(st.st_mtim, name);
    }
    closedir(folder);
    // The list lacks `keep`, so one file fewer than the limit still fits beside it.
    if (files.size() < DL_RING_FILES_KEPT) return;
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return a.first.tv_sec != b.first.tv_sec ? a.first.tv_sec < b.first.tv_sec : a.first.tv_nsec < b.first.tv_nsec;
    });
    // Leaves the limit minus one, plus `keep`. If the limit were 5 and the list held 6 files, i
    // would take 0 and 1, and the 4 newest would stay.
    for (size_t i = 0; i + DL_RING_FILES_KEPT - 1 < files.size(); ++i)
        rootfs_unlink((std::string(DL_RING_FOLDER) + "/" + files[i].second).c_str());
}

int download_ring(std::string_view url, const RingScheme& scheme, char* path, size_t size) {
    const std::string name = ring_file_name(url);
    const std::string file = std::string(DL_RING_FOLDER) + "/" + name;
    // Checked before anything is fetched, so a buffer too small for the path and its NUL costs no
    // download.
    if (file.size() >= size) return DL_ERR_ARGUMENT;
    if (rootfs_mkdir_p(DL_RING_FOLDER, 0755) != 0) return DL_ERR_LOCAL_FILE;
    Request request;
    request.url = std::string(url);
    request.protocols = scheme.protocols;
    request.follow_redirects = true;
    Settings settings = settings_snapshot();
    // The smaller of the general limit and the ring limit applies; a larger option value cannot
    // raise the ring limit.
    settings.max_file_size = std::min<long long>(settings.max_file_size, DL_RING_FILE_MAX_BYTES);
    dl_status status{};
    const int code = download_to_file(request, settings, file, nullptr, &status);
    if (code != 0) return code;
    {
        // Taken only for the clean-up, so downloads still run side by side while one thread at a
        // time counts and deletes.
        std::lock_guard<std::mutex> lock(g_folder_mutex);
        prune_ring_folder(name);
    }
    copy_text(path, size, file);
    return 0;
}

}  // namespace

// Overwrites the entry whole. An empty text makes it unused, since find_ringer skips such entries.
int store_ring_entry(const dl_ring_record& record) {
    if (record.entry >= kRingEntries) return -1;
    RingEntry entry;
    entry.ringer = record.ringer;
    // The length is bounded because a text that fills its field may have no NUL.
    entry.text.assign(record.text, strnlen(record.text, kRingTextMax));
    std::lock_guard<std::mutex> lock(g_ring_mutex);
    g_ring[record.entry] = std::move(entry);
    return 0;
}

void clear_ring_table() {
    std::lock_guard<std::mutex> lock(g_ring_mutex);
    g_ring = {};
}

}  // namespace fetchkit

// Returns 1 with `index` set when the value names a table entry, 0 with `path` set when a file was
// downloaded, and otherwise the hook's answer or an error code. `path` is an empty string in every
// case but 0, once the arguments are accepted.
extern "C" int dl_distinctive_ringtone_download(const char* url, const char* extra, int* index, char* path,
                                                int size) {
    if (url == nullptr || index == nullptr || path == nullptr || size <= 0) return DL_ERR_ARGUMENT;
    path[0] = '\0';
    if (int refused = fetchkit::report_call(
            fetchkitx_call{FETCHKITX_RING_DOWNLOAD, {size, 0}, nullptr, nullptr, url, extra, nullptr}))
        return refused;
    const std::string_view value = fetchkit::alert_value(url);
    int ringer = 0;
    // The table is asked before the address is looked at, so an entry whose text is itself an
    // address plays the built-in ring and nothing is downloaded.
    if (!value.empty() && fetchkit::find_ringer(value, ringer)) {
        *index = ringer;
        return 1;
    }
    const fetchkit::RingScheme* scheme = fetchkit::ring_scheme(value);
    if (scheme == nullptr) {
        fetchkit::log(LOGSINK_WARNING, "ring \"%s\" is neither a ring entry nor a supported address\n",
                      fetchkit::loggable_url(std::string(value)).c_str());
        return DL_ERR_PROTOCOL;
    }
    return fetchkit::download_ring(value, *scheme, path, static_cast<size_t>(size));
}
