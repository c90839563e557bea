#pragma once
// XML files of the pages: read with the default parse options, written whole through a
// temporary file renamed over the target, so a reader in another process never sees half a file.
#include <string>

#include <pugixml.hpp>

// Loads the file (a logical path); false when it is missing or does not parse.
bool LoadXmlFile(const std::string& path, pugi::xml_document& doc);
// Saves the document with a tab per level in UTF-8; false (the file as it was) on failure.
bool SaveXmlFile(const std::string& path, const pugi::xml_document& doc);
// The document's first element, or an empty node.
pugi::xml_node FirstElement(const pugi::xml_node& parent);
