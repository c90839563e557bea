// The XSI documents of the network features.
#include "BWCallControlDocument.h"

#include <string>

#include "rootfs.h"

namespace bwcallcontrol {

// Builds, saves and loads the XML files of the network feature requests; a writer calls
// StartDocument, fills the returned root and ends with SaveDocument.
const char kXsiNamespace[] = "http://schema.broadsoft.com/xsi";
const char kSchemaInstanceNamespace[] = "http://www.w3.org/2001/XMLSchema-instance";

pugi::xml_node StartDocument(pugi::xml_document& document, const char* encoding, const char* root) {
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = encoding;
    pugi::xml_node element = document.append_child(root);
    element.append_attribute("xmlns") = kXsiNamespace;
    return element;
}

void AppendNilElement(pugi::xml_node parent, const char* name) {
    pugi::xml_node element = parent.append_child(name);
    // The xs prefix is declared on this same element, so it stays valid wherever it is appended.
    element.append_attribute("xs:nil") = "true";
    element.append_attribute("xmlns:xs") = kSchemaInstanceNamespace;
}

bool SaveDocument(const pugi::xml_document& document, const char* path) {
    // A null path becomes "" before mapping; if the mapped name is empty, nothing is written and
    // false is returned.
    const std::string file = rootfs::map(path != nullptr ? path : "");
    return !file.empty() && document.save_file(file.c_str(), "\t");
}

pugi::xml_parse_result LoadDocument(pugi::xml_document& document, const char* path) {
    return document.load_file(rootfs::map(path != nullptr ? path : "").c_str());
}

}  // namespace bwcallcontrol
