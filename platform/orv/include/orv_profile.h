#pragma once
// Ini files read on demand. profileOpen reads and parses the whole file once; the reads then come
// from that copy, so a handle sees the file as it was when it was opened. Paths are the system's
// logical paths and go through the file-system root.
//
// File rules:
// - Lines "[section]" start a section and lines "key=value" hold a value; blanks around section
//   names, keys and values are dropped.
// - Lines starting with "#" or ";", and lines without "=", are ignored. CR LF reads like LF.
// - Of repeated keys in a section the first counts.
// - Section and key names match without regard to case; values come back as written.
//
// A missing file, section or key gives the default. An integer value is read as decimal text the
// way the 32-bit target reads it: optional sign, digits up to the first other character ("12ab"
// reads 12), clamped to the int range; an empty or non-numeric value gives the default.
// The string reads take the size of the caller's buffer: the value is cut to size - 1 characters
// and always terminated. A null default reads as the empty text.
#include <cstddef>

struct _HPROFILE_;  // one parsed file; opaque

// The parsed file, or 0 when it cannot be read. Close it with profileClose.
_HPROFILE_* profileOpen(const char* path);
void profileClose(_HPROFILE_* profile);  // 0 is ignored

int profileGetInt(_HPROFILE_* profile, const char* section, const char* key, int defaultValue);
// Copies the value or the default into buffer; the number of characters copied.
int profileGetString(_HPROFILE_* profile, const char* section, const char* key, char* buffer,
                     std::size_t bufferSize, const char* defaultValue);

// One read of one file: open, read, close.
int orvGetProfileInt(const char* path, const char* section, const char* key, int defaultValue);
int orvGetProfileString(const char* path, const char* section, const char* key, char* buffer,
                        std::size_t bufferSize, const char* defaultValue);

// Stores one value. Under a lock that every ini writer of every process takes, the file is read
// again, the value changed and the file replaced in one rename, so readers see the old or the new
// file whole and concurrent writers keep each other's changes. Every other section, key and
// comment keeps its place; a new key goes to the end of its section, a new section (or a missing
// file) is created at the end. Key lines are written back as "key=value" with LF line ends.
// Nonzero on success; 0 when the file cannot be written, or when the text would change the file's
// structure (a line break anywhere, ']' in the section, '=' in the key).
int orvSetProfileString(const char* path, const char* section, const char* key, const char* value);
