#pragma once
// What the ini reader and the cached registry share: whole-file reads through the root, the
// locked read-merge-write that every ini write goes through, and the value conversions.
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "ini_text.h"

namespace orv_ini {

// One state of a file on disk. An atomic replace gives a new inode, an edit in place a new size
// or modification time.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long mtime_ns = 0;

    bool operator==(const FileIdentity& other) const;
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// The directory part of a path ("." for a bare name, "/" for a file in the root directory).
std::string directory_of(const std::string& path);

// The identity of the file at a logical path now; false when it does not exist.
bool stat_file(const std::string& path, FileIdentity& identity);

// Reads the whole file at a logical path and parses it; false (errno set) when it cannot be read.
bool load_file(const std::string& path, ini_text::Document& document, FileIdentity* identity = nullptr);

// Changes an ini file so that no concurrent writer of any process is lost and no reader sees a
// half-written file: under the writers' lock (the named mutex "WRLockiniFileName") the file is
// read again (a missing file is empty), `edit` changes the document and reports whether it
// changed anything, and a changed document replaces the file in one rename, keeping its
// permissions. The document and identity of the file as it now stands come back in `result` and
// `identity`. False when the file could not be read, locked or written; the file is then as it was.
bool update_file(const std::string& path, const std::function<bool(ini_text::Document&)>& edit,
                 ini_text::Document* result = nullptr, FileIdentity* identity = nullptr);

// Whether a section name, key and value can be written without changing the file's structure:
// no line breaks anywhere, no ']' in a section name, no '=' in a key, no key that would read as
// a section or a comment. Writers refuse anything else.
bool writable(std::string_view section, std::string_view key, std::string_view value);

// A stored value as an integer the way the 32-bit target reads decimal text: optional sign, then
// digits up to the first other character, clamped to the int range. `fallback` when there is no
// value or it does not start with a number.
int read_int(const std::string* value, int fallback);

// Copies the value, or the fallback when there is none (null fallback: empty), into the caller's
// buffer of `size` bytes: at most size - 1 characters, always terminated. The number of characters
// copied.
int copy_string(const std::string* value, const char* fallback, char* buffer, std::size_t size);

// Warning traces of the writers. They name the file, section and key, never the value, which may
// be a password.
void warn_refused(const char* source, const char* path, const char* section, const char* key);
void warn_write_failed(const char* source, const char* path);

}  // namespace orv_ini
