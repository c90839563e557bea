#pragma once
// Checks of documents by programs of the host (xmllint) and their presence.
#include <string>

#include "support/phone_root.h"

namespace support {

// True when the program is on PATH.
bool have_program(const char* name);
// Writes the text to a file under the root and returns true when `xmllint --noout` accepts it.
bool well_formed_xml(const PhoneRoot& root, const std::string& text);

}  // namespace support
