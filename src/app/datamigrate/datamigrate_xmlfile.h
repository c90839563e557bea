#pragma once
// TinyXML documents of the migration tool read from and written to logical paths.
#include <tinyxml.h>

#include <cstddef>
#include <string>

namespace datamigrate {

// The largest data file the tool reads, and the deepest nesting of elements in it; a larger or
// deeper file counts as unreadable.
constexpr std::size_t kXmlFileMax = 4 * 1024 * 1024;
constexpr std::size_t kXmlDepthMax = 64;

// True when the path names an existing regular file.
bool FileExists(const char* path);

// Loads the document at a logical path. False when the file is missing, larger than kXmlFileMax,
// nested deeper than kXmlDepthMax or does not parse; `error` then tells why.
bool LoadXmlFile(TiXmlDocument& document, const char* path, std::string& error);

// The document's first element when it carries `name`, else null.
TiXmlElement* RootNamed(TiXmlDocument& document, const char* name);

// Makes the document the file's content in one step (a temporary file renamed over the target),
// so that a failed write leaves the former content whole. Logs the failure; false then.
bool SaveXmlFile(const TiXmlDocument& document, const char* path);

// A new document holding only the XML declaration and an empty root element `root`; the root.
TiXmlElement* StartXmlDocument(TiXmlDocument& document, const char* root);

// An attribute's text, "" when it is absent.
std::string AttributeText(const TiXmlElement& element, const char* name);

// An attribute as a decimal integer read as the 32-bit target reads it (sign, digits up to the
// first other character, clamped to the int range); `fallback` when absent or not a number.
int AttributeInt(const TiXmlElement& element, const char* name, int fallback);

// The text of the child element `name`, "" when the child or its text is absent.
std::string ChildText(const TiXmlElement& element, const char* name);

}  // namespace datamigrate
