#pragma once
// The phone book's files as the tests write them.
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "ContactFiles.h"

namespace local_contacts_test {

namespace files = NS_DIRECTORY::ContactFiles;

// An element with the attributes given ({"display_name", "ann"}, ...).
inline std::string Element(const char* tag, std::initializer_list<std::pair<const char*, std::string>> attributes) {
    std::string xml = std::string("<") + tag;
    for (const auto& attribute : attributes) xml += std::string(" ") + attribute.first + "=\"" + attribute.second + "\"";
    return xml + "/>";
}
inline std::string Contact(const std::string& name, const std::string& group, const std::string& mobile = "") {
    return Element("contact", {{"display_name", name}, {"group_id_name", group}, {"mobile_number", mobile}});
}
inline std::string Group(int id, const std::string& name, int readOnly = 0) {
    return Element("group", {{"id_name", std::to_string(id)}, {"display_name", name}, {"read_only", std::to_string(readOnly)}});
}
inline std::string Document(const char* root, const std::vector<std::string>& elements) {
    std::string xml = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<") + root + ">\n";
    for (const std::string& element : elements) xml += "\t" + element + "\n";
    return xml + "</" + root + ">\n";
}
// The group file of a new phone, as the model writes it.
inline std::vector<std::string> DefaultGroups() {
    return {Group(0, "All Contacts", 1), Group(2, "Company"), Group(3, "Family"), Group(4, "Friend"),
            Group(1, "Blacklist", 1)};
}

}  // namespace local_contacts_test
