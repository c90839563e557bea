#pragma once
// The test plug-in (tests/support/webplugin) in a test's root: its plug-in maps and the
// template of its session page.

#include <string>
#include <utility>
#include <vector>

namespace support {

class PhoneRoot;

// Host path of the built test plug-in, and its file name for the dynamic loader's search path.
std::string web_test_plugin_file();
constexpr const char* kWebTestPluginName = "libweb_test_plugin.so";

// One child of a plug-in map's root: an element name and its attributes.
struct MapEntry {
    std::string element;
    std::vector<std::pair<std::string, std::string>> attributes;
};
MapEntry servlet_entry(const std::string& id, const std::string& create);
MapEntry listener_entry(const std::string& create);

// A plug-in map whose root names `library`.
std::string plugin_map(const std::vector<MapEntry>& entries, const std::string& library);

// The map most tests use: "echo", "session", "counting", "contacts-preview", "notice" (the echo
// page), "null" (a create function that fails), "missing" (no such symbol); the listeners stop,
// then log.
std::string standard_plugin_map(const std::string& library);

// Writes the map into the root's plug-in map file, /phone/www/WEB-INFO/servlet/servlet.xml.
void write_plugin_map(const PhoneRoot& root, const std::string& map);

// The session page's template, /phone/www/WEB-INFO/template/test-session.htm: the title
// "session page", then the variables user, session and local, each in a <p> of that id.
void write_session_template(const PhoneRoot& root);

}  // namespace support
