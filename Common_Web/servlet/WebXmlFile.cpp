// XML files of the pages: loading, replacing saves and the first element.
#include "WebXmlFile.h"

#include <sstream>

#include "rootfs.h"

// Loads and saves pugixml documents by logical path and finds a node's first element. Loading maps
// the path itself because pugixml opens the file; saving renders everything in memory before
// ReplaceFile is opened.
bool LoadXmlFile(const std::string& path, pugi::xml_document& doc) {
    const std::string host = path.empty() ? std::string() : rootfs::map(path);
    return !host.empty() && doc.load_file(host.c_str());
}

bool SaveXmlFile(const std::string& path, const pugi::xml_document& doc) {
    std::ostringstream text;
    doc.save(text, "\t", pugi::format_default, pugi::encoding_utf8);
    const std::string bytes = text.str();
    rootfs::ReplaceFile file(path);
    return file.is_open() && file.write(bytes.data(), bytes.size()) && file.commit();
}

pugi::xml_node FirstElement(const pugi::xml_node& parent) {
    // Comments, declarations or text may come before the element, so first_child alone is not
    // enough.
    for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling())
        if (node.type() == pugi::node_element) return node;
    return {};
}
