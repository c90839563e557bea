// The backlight event table (see BackLightEventParse.h).
#include "BackLightEventParse.h"

#include <pugixml.hpp>

#include "BackLightLog.h"
#include "rootfs.h"

namespace {

// Loads the table of backlight events from an XML file and answers lookups by kind. The
// constructor runs LoadEventData, which converts each element's name with StringToType, filters it
// through CheckParseResult and keeps at most one event per kind. GetEventDataByType searches the
// resulting list and falls back to a built-in default, so callers get a usable event even if the
// file could not be read.
constexpr char kEventFile[] = "/phone/resource/device-res/backLight/backLight.xml";

struct KindName {
    const char* name;
    BACK_LIGHT_TYPE type;
};
// Names are matched exactly and in lower case; a kind missing here cannot be loaded from the file.
constexpr KindName kKindNames[] = {
    {"reset", BACK_LIGHT_RESET},     {"account", BACK_LIGHT_ACCOUNT},   {"talk", BACK_LIGHT_TALK},
    {"network", BACK_LIGHT_NETWORK}, {"lighten", BACK_LIGHT_LIGHTEN},   {"misscall", BACK_LIGHT_MISSCALL},
    {"forwardcall", BACK_LIGHT_FORWARDCALL},
};

// Lets the loader keep the first event of a kind: if "talk" appears with priority 2 and again with
// 5, the one with 2 stays.
bool Listed(const std::list<BackLightEvent>& events, BACK_LIGHT_TYPE type) {
    for (const BackLightEvent& event : events)
        if (event.eType == type) return true;
    return false;
}

}  // namespace

BackLightEventParse::BackLightEventParse() { LoadEventData(); }

void BackLightEventParse::LoadEventData() {
    // Cleared before reading, so after a failed reload the table is empty rather than out of date,
    // and lookups return defaults.
    m_listEvent.clear();
    pugi::xml_document document;
    if (!document.load_file(rootfs::map(kEventFile).c_str(), pugi::parse_default, pugi::encoding_auto)) {
        BACKLIGHT_LOG(BACKLIGHT_LOG_WARNING, "BackLightEventParse::LoadEventData load file error!");
        return;
    }
    const pugi::xml_node root = document.child("backlight");
    if (!root) {
        BACKLIGHT_LOG(BACKLIGHT_LOG_WARNING, "BackLightEventParse::LoadEventData find root node error!");
        return;
    }
    for (pugi::xml_node node = root.child("event"); node; node = node.next_sibling()) {
        // Stepping without a name also visits comments and text, which are dropped here without a
        // warning.
        if (node.type() != pugi::node_element) continue;
        BackLightEvent event;
        // A missing "eventname" gives an empty string, which matches no kind, so the event is
        // rejected below.
        event.eType = StringToType(node.attribute("eventname").value());
        event.priority = node.attribute("priority").as_int(0);
        event.initLight = node.attribute("initlight").as_int(0);
        event.brightTimer = node.attribute("time").as_int(0);
        // One bad event is skipped with a warning and the rest of the file is still read.
        if (!CheckParseResult(event)) {
            BACKLIGHT_LOG(BACKLIGHT_LOG_WARNING, "BackLightEventParse::LoadEventData file data error");
            continue;
        }
        if (!Listed(m_listEvent, event.eType)) m_listEvent.push_back(event);
    }
}

BACK_LIGHT_TYPE BackLightEventParse::StringToType(const std::string& name) {
    for (const KindName& kind : kKindNames)
        if (name == kind.name) return kind.type;
    BACKLIGHT_LOG(BACKLIGHT_LOG_WARNING, "BackLightEventParse::StringToType string error!");
    return BACK_LIGHT_NONE;
}

// A time of -1 passes, since it means the level never flips; only -2 is refused there. For
// priority and initlight it is -1 that is refused. An absent attribute was read as 0 and passes.
bool BackLightEventParse::CheckParseResult(const BackLightEvent& event) {
    return event.eType != BACK_LIGHT_NONE && event.brightTimer != -2 && event.initLight != -1 && event.priority != -1;
}

// Returns a copy, so a later reload does not affect it. The default has priority 0, and since
// smaller numbers rank higher, it comes ahead of events with positive priorities.
BackLightEvent BackLightEventParse::GetEventDataByType(BACK_LIGHT_TYPE type) const {
    for (const BackLightEvent& event : m_listEvent)
        if (event.eType == type) return event;
    BACKLIGHT_LOG(BACKLIGHT_LOG_WARNING, "BackLightEventParse::GetEventDataByType input type error");
    // The default event carries the kind asked for, so that it can be found and withdrawn later.
    BackLightEvent fallback;
    fallback.eType = type;
    return fallback;
}
