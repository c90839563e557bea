#pragma once
// The presence library's small helpers: text cutting, base64, whole-file read and write, and the
// status icon of a presence type.
#include <cstddef>
#include <string>

// The text between the first `begin` (the start when empty) and the first `end` searched from the
// start of the text (the end when empty); empty when either is missing or they cross.
std::string GetSubString(const std::string& text, const std::string& begin, const std::string& end);

// The icon file of a presence type; any value outside 0 to 6 gives the offline icon.
std::string GetPresenseStatusPic(int type);

// Standard base64 with "=" padding.
int base64_encoded_len(int n);
// Writes the text and a terminating zero to `out` (when not null); the encoded length.
int base64_encode(const unsigned char* data, int n, char* out);
// 3 × (n / 4) less the padding; 0 for a malformed end.
int base64_decoded_len(const char* text, int n);
// -1 when n is not a multiple of 4 or a character is invalid; else writes the bytes and a zero
// (out holds base64_decoded_len + 1 bytes) and returns the decoded length.
int base64_decode(const char* text, int n, unsigned char* out);

// Removes the newlines in place; the new length.
int remove_newline(char* buffer, int n);

// Replaces the file (a logical path) with the n bytes, mode 0644, never through a symlink: the
// bytes written, or -1.
int file_write(const char* path, const void* data, int n);
// Reads the whole file into a new buffer (free it with free()) with a terminating zero; the
// length, or -1 with a null buffer and 0 when it cannot be read.
int file_read(const char* path, char** buffer, int* n);
