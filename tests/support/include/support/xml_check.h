#pragma once
// Well-formedness of documents the phone writes, checked by xmllint (libxml2-utils).
#include <string>

namespace support {

class PhoneRoot;

// True when xmllint is on PATH.
bool xmllint_available();
// Writes the text to a file under the root; true when `xmllint --noout` accepts it.
bool xml_well_formed(const PhoneRoot& root, const std::string& text);

}  // namespace support
