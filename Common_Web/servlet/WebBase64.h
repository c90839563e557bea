#pragma once
// Base64 with the standard alphabet ("A"-"Z", "a"-"z", "0"-"9", "+", "/"), "=" padding and no
// line breaks: the contact pictures' pair and a checking decoder with an allocating encoder.

// The value 0 to 63 of an alphabet character, 0 for any other ("=" included).
int GetBase64Value(char c);

// Decodes a zero-terminated text in groups of four characters, each giving three bytes
// (padding and characters after the text's end count as 0); ends at a group that starts with
// the terminator or holds it. -1 when `length` is not a multiple of 4, 0 for an empty text,
// else three bytes per group (out holds them).
int Base64Dec(unsigned char* out, const unsigned char* text, int length);
// Encodes `length` bytes with padding and a terminator; the characters written (0 and an
// empty text for a length below 1). out holds four characters per started group of three
// bytes and the terminator.
int Base64Enc(unsigned char* out, const unsigned char* data, int length);

// Decodes with checks: stops (keeping the bytes so far) at a group whose first character is
// neither "=" nor of the alphabet; -1 for a shorter last group, a character after "=" other
// than "=", more than two "=" or another character outside the alphabet. The bytes written.
int base64_decode(const char* text, void* out);
// Encodes into a buffer of (length * 4) / 3 + 4 bytes from malloc, stored in *out (the caller
// frees it); the text length, or -1 (*out untouched) when the buffer cannot be had.
int base64_encode(const void* data, int length, char** out);
