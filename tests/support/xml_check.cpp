// xmllint as the judge of well-formed documents.
#include "support/xml_check.h"

#include <cstdlib>

#include "support/files.h"
#include "support/phone_root.h"

namespace support {

// Judges a document by the exit status of xmllint run through the shell; xml_well_formed writes to
// one fixed path below the root, so each call overwrites the last document.
bool xmllint_available() { return std::system("command -v xmllint >/dev/null 2>&1") == 0; }

bool xml_well_formed(const PhoneRoot& root, const std::string& text) {
    const std::string path = root.path("/tmp/document.xml");
    write_file(path, text);
    return std::system(("xmllint --noout '" + path + "' 2>/dev/null").c_str()) == 0;
}

}  // namespace support
