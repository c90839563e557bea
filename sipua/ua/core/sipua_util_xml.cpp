// Escaping of texts placed into XML documents the phone writes.
#include <string>

#include "ua/core/sipua_util.h"

// Maps the five characters with predefined XML entities to those entities and uses the map to
// build an escaped copy of a text; a null text gives an empty string.
const char* sipua_util_xml_entity(char c) {
    switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '"': return "&quot;";
        case '\'': return "&apos;";
        default: return nullptr;
    }
}

std::string sipua_util_xml_escaped(const char* text) {
    std::string escaped;
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        // Text that is already escaped gets escaped again: "&lt;" becomes "&amp;lt;".
        const char* entity = sipua_util_xml_entity(*p);
        if (entity != nullptr)
            escaped += entity;
        else
            escaped += *p;
    }
    return escaped;
}
