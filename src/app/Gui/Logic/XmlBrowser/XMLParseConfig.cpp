// The Configuration object: its three item layouts and the programmable keys' names.
#include <cstring>
#include <map>

#include "XMLParseAction.h"
#include "XmlBrowserLog.h"

namespace {

// Turns a Configuration element into a list of ConfigItem records. ParseConfiguration attaches the
// data record to the result, then picks one of three readers by the name of the root's first
// child. The Path reader passes setting texts to ConfigParser, which splits them with ScanConfig,
// builds a key prefix and translates the parameter and type names. The readers append through keep
// and stop one item past the limit; the list size then tells ParseConfiguration to set the error
// code.
constexpr int kMaxConfigItems = 1000;

// A name of digits after `prefix`; its digits as written.
bool numbered(const std::string& name, const char* prefix, std::string& number) {
    const size_t length = std::strlen(prefix);
    if (name.compare(0, length, prefix) != 0 || name.size() == length) return false;
    // The digits are stored before they are checked, so number changes even when the answer is
    // false: linekeyA leaves A in it.
    number = name.substr(length);
    return number.find_first_not_of("0123456789") == std::string::npos;
}

// The key prefix of a programmable-key section; empty for an unknown section.
std::string key_prefix(const std::string& section, const std::string& config) {
    std::string key;
    std::string module;
    if (numbered(section, "memory", key)) return "memorykey." + key;
    if (numbered(section, "linekey", key)) return "linekey." + key;
    // Expansion keys alone take a second number from the configuration name: section expkey5 with
    // EXP2 gives expansion_module.2.key.5.
    if (numbered(section, "expkey", key) && numbered(config, "EXP", module))
        return "expansion_module." + module + ".key." + key;
    return "";
}

// Appends the item; false once the list holds more than the limit.
bool keep(XBConfigData* data, ConfigItem* item) {
    // The list owns the item even when the answer is false, so callers must not delete it then.
    // Item 1001 stays in the list, and ParseConfiguration recognises the overflow by it.
    data->m_listItem.push_back(item);
    return data->m_listItem.size() <= kMaxConfigItems;
}

}  // namespace

const char* TransToM7Param(const std::string& name) {
    static const std::map<std::string, const char*> names = {
        {"DKtype", "type"}, {"Line", "line"}, {"Value", "value"}, {"Label", "label"}, {"PickupValue", "pickup_value"}};
    const auto found = names.find(name);
    return found != names.end() ? found->second : "";
}

int CXMLParseAction::TransformDsskeyType(const char* name) {
    static const std::map<std::string, int> types = {
        {"N/A", 0},      {"Line", 15},        {"SpeedDial", 13}, {"BLF", 16},      {"BLFList", 39},
        {"VoiceMail", 12}, {"PickUp", 9},     {"GroupPickUp", 23}, {"CallPark", 10}, {"Intercom", 14}};
    // A std::string key cannot be built from null, so null is answered before the lookup.
    if (name == nullptr) return -1;
    const auto found = types.find(name);
    return found != types.end() ? found->second : -1;
}

bool CXMLParseAction::ScanConfig(std::string& section, std::string& parameter, std::string& value,
                                 const std::string& text) {
    const size_t equals = text.find('=');
    const size_t dot = text.find('.');
    // The first '.' and the first '=' do the splitting, so a value may hold more of both:
    // linekey2.Value = a.b=c gives linekey2, Value and a.b=c.
    if (equals == std::string::npos || dot == std::string::npos || dot > equals) return false;
    section = TrimString(text.substr(0, dot));
    parameter = TrimString(text.substr(dot + 1, equals - dot - 1));
    value = TrimString(text.substr(equals + 1));
    return true;
}

bool CXMLParseAction::ConfigParser(ConfigItem* item, pugi::xml_node node, const std::string& config) {
    const std::string text = node.child_value();
    if (text.empty()) return false;
    std::string section;
    std::string parameter;
    std::string value;
    if (!ScanConfig(section, parameter, value, text)) return false;
    XB_LOG(LOGSINK_NORMAL, "before szSection[%s], szParam[%s], szValue[%s]\n", section.c_str(), parameter.c_str(),
           value.c_str());
    const std::string prefix = key_prefix(section, config);
    if (prefix.empty()) {
        XB_LOG(LOGSINK_NORMAL, "Unknown section name [%s]\n", section.c_str());
        return false;
    }
    const std::string name = TransToM7Param(parameter);
    if (name == "type") {
        const int type = TransformDsskeyType(value.c_str());
        // N/A maps to 0, so zero has to count as found. An unlisted word keeps its text, so a type
        // already written as a number passes unchanged.
        if (type >= 0) value = std::to_string(type);
    }
    // With BLF as 16, linekey2.DKtype = BLF ends as linekey.2.type = 16.
    item->m_strValue = prefix + "." + name + " = " + value;
    return true;
}

bool CXMLParseAction::ParseConfiguration(pugi::xml_node root) {
    const pugi::xml_node first = root.first_child();
    if (!first) return false;
    // The result owns the record from here on, so the failing returns below leave it attached and
    // must not free it.
    auto* data = NewData<XBConfigData>();
    const std::string layout = first.name();
    if (layout == "Item") {
        ParseConfigV7(data, root);
    } else if (layout == "ConfigurationItem") {
        data->m_bSectionForm = true;
        ParseConfigV1(data, root);
    } else if (layout == "Path") {
        ParseConfigV2(data, root);
    } else {
        return false;
    }
    // The readers' answers are ignored above because the size alone shows an overflow: 1000 items
    // pass, 1001 fail.
    if (data->m_listItem.size() > kMaxConfigItems) {
        m_nError = kOverLimit;
        return false;
    }
    return true;
}

bool CXMLParseAction::ParseConfigV7(XBConfigData* data, pugi::xml_node root) {
    data->m_attr.m_bBeep = YesDefault(root, "Beep");
    for (pugi::xml_node node : root.children("Item")) {
        auto* item = new ConfigItem;
        // An Item without text still becomes an empty line and counts towards the limit.
        item->m_strValue = node.child_value();
        if (!keep(data, item)) return false;
    }
    return true;
}

bool CXMLParseAction::ParseConfigV1(XBConfigData* data, pugi::xml_node root) {
    data->m_attr.m_bBeep = YesDefault(root, "Beep");
    for (pugi::xml_node node : root.children("ConfigurationItem")) {
        auto* item = new ConfigItem;
        // A missing child leaves its field empty; the item is kept all the same.
        GetItemValue(node, "Path", item->m_strPath);
        GetItemValue(node, "Session", item->m_strSection);
        GetItemValue(node, "Parameter", item->m_strParameter);
        GetItemValue(node, "Value", item->m_strValue);
        if (!keep(data, item)) return false;
    }
    return true;
}

bool CXMLParseAction::ParseConfigV2(XBConfigData* data, pugi::xml_node root) {
    data->m_attr.m_bBeep = YesDefault(root, "Beep");
    // Every node from the first Path on, whatever its name, that names its configuration.
    for (pugi::xml_node node = root.child("Path"); node; node = node.next_sibling()) {
        std::string config;
        if (!DetectAttr(node, "config", config)) continue;
        for (pugi::xml_node setting : node.children("Item")) {
            auto* item = new ConfigItem;
            if (!ConfigParser(item, setting, config)) {
                // A dropped setting never entered the list, so it is freed here and does not count
                // towards the limit.
                delete item;
                continue;
            }
            if (!keep(data, item)) return false;
        }
    }
    return true;
}
