#pragma once
// The two forms of an enciphered key's value (libORV's password-field cipher).
#include <string>

namespace knobstore {

// The plain text of a value in either form (a plain value comes back as it is).
std::string plain_form(const std::string& value);

// The enciphered form of a plain text into `out`; false when the text is too long for the cipher
// or the cipher fails. The empty text stays empty.
bool enciphered_form(const std::string& plain, std::string& out);

}  // namespace knobstore
