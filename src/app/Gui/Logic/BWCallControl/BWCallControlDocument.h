#pragma once
// The XSI documents of the network features: written with pugixml (a tab as indentation, its
// default flags and output encoding) and read from the requests' local files.
#include <pugixml.hpp>

namespace bwcallcontrol {

extern const char kXsiNamespace[];
extern const char kSchemaInstanceNamespace[];

// Starts `document` with the XML declaration (version "1.0", `encoding`) and the root element
// `root` carrying the XSI namespace; returns the root.
pugi::xml_node StartDocument(pugi::xml_document& document, const char* encoding, const char* root);
// Appends the element `name` without content, marked xs:nil="true" with the schema instance
// namespace.
void AppendNilElement(pugi::xml_node parent, const char* name);
// Saves into the file `path`; false when it was not written.
bool SaveDocument(const pugi::xml_document& document, const char* path);
// Loads the file `path` with the parser's default options.
pugi::xml_parse_result LoadDocument(pugi::xml_document& document, const char* path);

}  // namespace bwcallcontrol
