// Host programs as outside checks of the documents the phone writes.
#include "support/outside_checks.h"

#include <cstdlib>

#include "support/files.h"

namespace support {

bool have_program(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

bool well_formed_xml(const PhoneRoot& root, const std::string& text) {
    const std::string path = root.path("/tmp/document.xml");
    write_file(path, text);
    return std::system(("xmllint --noout '" + path + "' 2>/dev/null").c_str()) == 0;
}

}  // namespace support
