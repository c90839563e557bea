// The test plug-in's files in a test root: plug-in maps and the session page's template.
#include "support/web_test_pages.h"

#include "support/phone_root.h"

namespace support {

// The path is a macro supplied by the build, not looked up at run time.
std::string web_test_plugin_file() { return WEB_TEST_PLUGIN_FILE; }

// Attributes are kept in a vector, so they are written in this order, id before createfunction.
MapEntry servlet_entry(const std::string& id, const std::string& create) {
    return {"servlet", {{"id", id}, {"createfunction", create}}};
}

MapEntry listener_entry(const std::string& create) { return {"listener", {{"createfunction", create}}}; }

// Names and values are copied into the XML as they are, so pass only text that needs no escaping.
// Entries keep their order, and an empty list still gives a complete root element.
std::string plugin_map(const std::vector<MapEntry>& entries, const std::string& library) {
    std::string map = "<?xml version=\"1.0\"?>\n<servlets path=\"" + library + "\">\n";
    for (const MapEntry& entry : entries) {
        map += "  <" + entry.element;
        // Each attribute brings its own leading space, so an entry without attributes becomes a
        // bare element.
        for (const auto& [name, value] : entry.attributes) map += " " + name + "=\"" + value + "\"";
        map += "/>\n";
    }
    return map + "</servlets>\n";
}

// The create names must match the symbols the plug-in exports, except for "missing", which relies
// on its symbol not existing. Keep the stop listener ahead of the log listener, since the map
// preserves that order.
std::string standard_plugin_map(const std::string& library) {
    return plugin_map({servlet_entry("echo", "createEchoServlet"), servlet_entry("session", "createSessionServlet"),
                       servlet_entry("counting", "createCountingServlet"),
                       servlet_entry("contacts-preview", "createPreviewServlet"),
                       servlet_entry("notice", "createEchoServlet"), servlet_entry("null", "createNullServlet"),
                       servlet_entry("missing", "createNoSuchServlet"), listener_entry("createStopListener"),
                       listener_entry("createLogListener")},
                      library);
}

void write_plugin_map(const PhoneRoot& root, const std::string& map) {
    root.write("/phone/www/WEB-INFO/servlet/servlet.xml", map);
}

// The variable names here have to agree with those the session page sets, and tests can find each
// value by the paragraph id of the same name.
void write_session_template(const PhoneRoot& root) {
    root.write("/phone/www/WEB-INFO/template/test-session.htm",
               "<html><head><title>session page</title></head><body><p id=\"user\"><TMPL_VAR user></p>"
               "<p id=\"session\"><TMPL_VAR session></p><p id=\"local\"><TMPL_VAR local></p></body></html>\n");
}

}  // namespace support
