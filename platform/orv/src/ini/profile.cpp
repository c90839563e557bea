// Ini files read on demand, and the one-call write.
#include "orv_profile.h"

#include <memory>
#include <string>

#include "ini_file.h"

// The file as parsed by profileOpen; reads through the handle do not see later changes on disk.
struct _HPROFILE_ {
    ini_text::Document document;
};

namespace {

// A null profile counts as a missing value, so the getters fall back to their default. The
// returned pointer leads into the document and must not be used after profileClose.
const std::string* find_value(const _HPROFILE_* profile, const char* section, const char* key) {
    if (!profile || !section || !key) return nullptr;
    return profile->document.value(section, key);
}

struct ProfileCloser {
    void operator()(_HPROFILE_* profile) const { profileClose(profile); }
};
using ProfilePtr = std::unique_ptr<_HPROFILE_, ProfileCloser>;

}  // namespace

_HPROFILE_* profileOpen(const char* path) {
    if (!path) return nullptr;
    auto profile = std::make_unique<_HPROFILE_>();
    // On failure the unique_ptr frees the profile; on success release() hands it to the caller,
    // who ends it with profileClose.
    if (!orv_ini::load_file(path, profile->document)) return nullptr;
    return profile.release();
}

void profileClose(_HPROFILE_* profile) { delete profile; }

int profileGetInt(_HPROFILE_* profile, const char* section, const char* key, int defaultValue) {
    return orv_ini::read_int(find_value(profile, section, key), defaultValue);
}

int profileGetString(_HPROFILE_* profile, const char* section, const char* key, char* buffer,
                     std::size_t bufferSize, const char* defaultValue) {
    return orv_ini::copy_string(find_value(profile, section, key), defaultValue, buffer, bufferSize);
}

int orvGetProfileInt(const char* path, const char* section, const char* key, int defaultValue) {
    // Each call reads and parses the whole file, so several reads are cheaper through one
    // profileOpen. If the open fails, get() is null and the default is returned.
    ProfilePtr profile(profileOpen(path));
    return profileGetInt(profile.get(), section, key, defaultValue);
}

int orvGetProfileString(const char* path, const char* section, const char* key, char* buffer,
                        std::size_t bufferSize, const char* defaultValue) {
    ProfilePtr profile(profileOpen(path));
    return profileGetString(profile.get(), section, key, buffer, bufferSize, defaultValue);
}

int orvSetProfileString(const char* path, const char* section, const char* key, const char* value) {
    // The null tests come first because writable() takes string views, which cannot be built from
    // null.
    if (!path || !section || !key || !value || !orv_ini::writable(section, key, value)) {
        orv_ini::warn_refused("orvSetProfileString", path, section, key);
        return 0;
    }
    // The edit runs on text read again under the writers' lock. An unchanged document is not
    // written, yet still counts as success and returns 1.
    bool written = orv_ini::update_file(path, [&](ini_text::Document& document) {
        return document.section(section).set(key, value);
    });
    if (!written) orv_ini::warn_write_failed("orvSetProfileString", path);
    return written ? 1 : 0;
}
