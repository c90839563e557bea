/*
 * Translates logical paths of the phone into host paths and back, for C++ callers and through a C
 * interface. map() normalises an absolute path, tries the prefix table of the current State and
 * otherwise puts the root in front. A path that climbs above "/" is refused before any lookup, so
 * prefixes are compared with normalised text only.
 */
#include "rootfs.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform_settings.h"
#include "state.h"

namespace rootfs_detail {

// Works on the text alone, with `parts` as a stack that ".." pops; symbolic links are not looked
// at. "/a/./b/../c" becomes "/a/c". On false, `out` is left as it was.
bool normalise(std::string_view path, std::string& out) {
    std::vector<std::string_view> parts;
    std::size_t position = 0;
    while (position <= path.size()) {
        auto slash = path.find('/', position);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view part = path.substr(position, slash - position);
        position = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    out = "/";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    // A path naming a directory ("/a/", "/a/.", "/a/b/..") keeps its trailing '/'.
    std::string_view last = path.substr(path.rfind('/') + 1);
    bool trailing = last.empty() || last == "." || last == "..";
    // "/" already ends in a slash and must not become "//".
    if (trailing && out.size() > 1) out += '/';
    return true;
}

}  // namespace rootfs_detail

namespace rootfs {
namespace {

// A prefix "p/" matches "p/..." and "p"; a prefix "p" matches "p" and "p/...". The remainder after
// the prefix is returned through `rest`.
bool prefix_matches(const std::string& prefix, const std::string& path, std::string_view& rest) {
    std::string_view p = prefix, x = path;
    // back() needs a non-empty prefix, which holds because normalise() gives at least "/" and the
    // built-in prefixes are not empty.
    if (p.back() == '/') {
        if (x.compare(0, p.size(), p) == 0) {
            rest = x.substr(p.size());
            return true;
        }
        if (x == p.substr(0, p.size() - 1)) {
            rest = {};
            return true;
        }
        return false;
    }
    if (x == p) {
        rest = {};
        return true;
    }
    // The character after the prefix must be a slash, so "/data" matches "/data/x" but not
    // "/database".
    if (x.size() > p.size() && x.compare(0, p.size(), p) == 0 && x[p.size()] == '/') {
        rest = x.substr(p.size() + 1);
        return true;
    }
    return false;
}

std::string join_target(const std::string& target, std::string_view rest) {
    std::string out = target;
    // The prefix itself was asked for, so the target loses its trailing slash, unless it is just
    // "/".
    if (rest.empty()) {
        if (out.size() > 1 && out.back() == '/') out.pop_back();
        return out;
    }
    if (out.empty() || out.back() != '/') out += '/';
    out += rest;
    return out;
}

}  // namespace

std::string map(std::string_view logical) {
    // Relative and empty paths pass through untouched, without normalisation.
    if (logical.empty() || logical.front() != '/') return std::string(logical);
    std::string path;
    if (!rootfs_detail::normalise(logical, path)) {
        errno = EACCES;
        return {};
    }
    auto current = rootfs_detail::state();
    for (const auto& [prefix, target] : current->prefixes) {
        // `rest` is a view into `path`, which therefore has to outlive the join.
        std::string_view rest;
        if (prefix_matches(prefix, path, rest)) return join_target(target, rest);
    }
    if (current->root == "/") return path;
    return current->root + path;
}

// Undoes only the root, not the prefix table; a host path outside the root comes back unchanged.
std::string to_logical(std::string_view host) {
    auto current = rootfs_detail::state();
    const std::string& root = current->root;
    if (root == "/") return std::string(host);
    if (host.compare(0, root.size(), root) == 0) {
        if (host.size() == root.size()) return "/";
        // Checking for the slash keeps a sibling apart: with the root "/srv/root", "/srv/root/etc"
        // gives "/etc" while "/srv/rootfs/etc" stays whole.
        if (host[root.size()] == '/') return std::string(host.substr(root.size()));
    }
    return std::string(host);
}

}  // namespace rootfs

extern "C" {

int rootfs_map(const char* logical, char* buf, size_t size) {
    std::string mapped = rootfs::map(logical ? logical : "");
    if (logical && *logical == '/' && mapped.empty()) return -1;
    // The terminating zero counts: a path of 11 characters needs a size of 12. A size of 0 fails
    // here before `buf` is touched.
    if (mapped.size() + 1 > size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(buf, mapped.c_str(), mapped.size() + 1);
    return 0;
}

// The temporary shared pointer ends with this statement, but g_state or g_retired still holds the
// State, so the text stays valid after a reload.
const char* rootfs_root(void) { return rootfs_detail::state()->root.c_str(); }

void rootfs_reload(void) { platform_settings::reload(); }

}  // extern "C"
