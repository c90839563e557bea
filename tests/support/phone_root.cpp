/*
 * Builds a throwaway phone file tree under /tmp and points the process at it through PHONE_ROOT
 * for the lifetime of the object. The constructor makes the directories and writes the given files
 * before it switches the variable and calls rootfs_reload; the destructor puts the earlier value
 * back and reloads again. Reads, writes and existence checks share one mapping from logical path
 * to host path. The environment belongs to the whole process, so nested objects have to go in
 * reverse order of creation.
 */
#include "support/phone_root.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "rootfs.h"
#include "support/files.h"

namespace support {

namespace {

namespace fs = std::filesystem;

// The standard tree of a phone root, relative to the root.
const char* const kTree[] = {
    "config/system",        "config/user/voip",         "config/data",
    "config/menu",          "config/certs",             "phone/factory",
    "phone/resource",       "phone/www/WEB-INFO/template", "phone/www/WEB-INFO/servlet",
    "phone/scripts",        "data/userdata",            "tmp",
    "dev",                  "proc",                     "boot/bin",
    "trelvik/config",       "trelvik/factory",          "trelvik/version",
    "run/board",            "run/journal",              "run/ui",
    "run/log",              "etc",                      "sbin",
};

// The queue run directory is owner-only, as the queue layer expects.
const char* const kPrivateDir = "run/orv";

// Compares whole path components, so "/tmp/../etc" is refused while "/tmp/a..b" passes.
void check_logical(const std::string& logical) {
    if (logical.empty() || logical.front() != '/') {
        throw std::invalid_argument("PhoneRoot: not an absolute logical path: \"" + logical + "\"");
    }
    for (const auto& part : fs::path(logical)) {
        if (part == "..") {
            throw std::invalid_argument("PhoneRoot: path climbs out of the root: \"" + logical + "\"");
        }
    }
}

}  // namespace

PhoneRoot::PhoneRoot(std::initializer_list<std::pair<std::string, std::string>> files) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char templ[] = "/tmp/phone-XXXXXX";
    if (mkdtemp(templ) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "PhoneRoot: mkdtemp");
    }
    dir_ = templ;
    for (const char* sub : kTree) fs::create_directories(fs::path(dir_) / sub);
    fs::create_directories(fs::path(dir_) / kPrivateDir);
    // Replacing the mode gives exactly 0700, whatever the umask left at creation.
    fs::permissions(fs::path(dir_) / kPrivateDir, fs::perms::owner_all, fs::perm_options::replace);
    for (const auto& [logical, content] : files) write(logical, content);

    // The flag keeps an unset variable apart from an empty one. The value is copied because setenv
    // may invalidate the pointer from getenv.
    if (const char* previous = std::getenv("PHONE_ROOT")) {
        had_previous_root_ = true;
        previous_root_ = previous;
    }
    setenv("PHONE_ROOT", dir_.c_str(), 1);
    rootfs_reload();
}

PhoneRoot::~PhoneRoot() {
    if (had_previous_root_) {
        setenv("PHONE_ROOT", previous_root_.c_str(), 1);
    } else {
        unsetenv("PHONE_ROOT");
    }
    rootfs_reload();
    // The environment is already restored here, so a tree kept for inspection does not affect the
    // next test.
    if (::testing::Test::HasFailure()) {
        std::fprintf(stderr, "PhoneRoot kept: %s\n", dir_.c_str());
        return;
    }
    // With an error code, a failed removal is not thrown out of the destructor.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

std::string PhoneRoot::path(const std::string& logical) const {
    check_logical(logical);
    // Plain joining is deliberate: the / operator of fs::path would drop dir_ when the right side
    // is absolute.
    return dir_ + logical;
}

void PhoneRoot::write(const std::string& logical, const std::string& content) const {
    write_file(path(logical), content);
}

std::string PhoneRoot::read(const std::string& logical) const {
    auto content = read_file(path(logical));
    if (!content) throw std::runtime_error("PhoneRoot: cannot read " + path(logical));
    return *content;
}

bool PhoneRoot::exists(const std::string& logical) const {
    std::error_code ignored;
    return fs::exists(path(logical), ignored);
}

}  // namespace support
