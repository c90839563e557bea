// Memory keys from the earlier key file.
#include <string>
#include <vector>

#include "datamigrate_log.h"
#include "datamigrate_xmlTranslator.h"
#include "datamigrate_xmlfile.h"

namespace {

using namespace datamigrate;

// Carries keys over by position: each source item becomes one target item at the same place,
// including unused ones, so later keys do not move up. ReadKey gathers a key's type and data into
// a record with the earlier type name, and WriteKeys changes the name only when writing. Both
// sides treat "N/A" as a key without data.
constexpr char kSourceFile[] = "/config/data/dsskey.xml";
constexpr char kTargetFile[] = "/config/data/memkey.xml";
constexpr std::size_t kMemoryKeyMax = 18;
constexpr char kUnusedType[] = "N/A";

struct MemoryKey {
    std::string type;
    std::string value;
    int line;
    std::string label;
    std::string extension;
};

// Key types whose names changed; every other type keeps its name.
struct TypeName {
    const char* earlier;
    const char* current;
};
const TypeName kRenamedTypes[] = {{"Speed Dial", "SpeedDial"}, {"BLF List", "BLFList"}};

// Matches the whole name, so "Speed Dial" becomes "SpeedDial" while "BLF" passes through
// unchanged.
std::string CurrentType(const std::string& type) {
    for (const TypeName& renamed : kRenamedTypes)
        if (type == renamed.earlier) return renamed.current;
    return type;
}

MemoryKey ReadKey(const TiXmlElement& item) {
    // Line -1 with empty texts is the starting state, and it stays when the key is unused or has
    // no "ItemData".
    MemoryKey key{AttributeText(item, "Type"), "", -1, "", ""};
    const TiXmlElement* data = item.FirstChildElement("ItemData");
    if (key.type != kUnusedType && data != nullptr) {
        // When "ItemData" is there but "Line" is missing or not a number, the line becomes 0
        // rather than -1.
        key.line = AttributeInt(*data, "Line", 0);
        key.value = AttributeText(*data, "Value");
        key.label = AttributeText(*data, "Label");
        key.extension = AttributeText(*data, "Extension");
    }
    return key;
}

// The first keys of the earlier file, as many as the current file holds.
bool ReadKeys(std::vector<MemoryKey>& keys) {
    if (!FileExists(kSourceFile)) {
        app_log(DATAMIGRATE_LOG_MODULE, DM_LOG_FAULT, "DSSKey file not exist !");
        return false;
    }
    TiXmlDocument source;
    std::string error;
    const TiXmlElement* root = LoadXmlFile(source, kSourceFile, error) ? RootNamed(source, "DssKey") : nullptr;
    if (root == nullptr) {
        app_log(DATAMIGRATE_LOG_MODULE, DM_LOG_FAULT, "Can't load the dsskey file [%s]!", kSourceFile);
        return false;
    }
    // The limit is tested before each read, so the 19th and later items are ignored.
    for (const TiXmlElement* item = root->FirstChildElement("Item"); item != nullptr && keys.size() < kMemoryKeyMax;
         item = item->NextSiblingElement("Item"))
        keys.push_back(ReadKey(*item));
    return true;
}

bool WriteKeys(const std::vector<MemoryKey>& keys) {
    TiXmlDocument target;
    TiXmlElement* root = StartXmlDocument(target, "dsskey");
    for (const MemoryKey& key : keys) {
        auto* item = new TiXmlElement("item");
        std::string type = CurrentType(key.type);
        item->SetAttribute("type", type);
        // An unused key is written as a bare item with its type. Any other key gets an "itemdata"
        // element, even if the source had none; its line is then -1 and its texts are empty.
        if (type != kUnusedType) {
            auto* data = new TiXmlElement("itemdata");
            data->SetAttribute("line", key.line);
            data->SetAttribute("value", key.value);
            data->SetAttribute("label", key.label);
            data->SetAttribute("extension", key.extension);
            item->LinkEndChild(data);
        }
        root->LinkEndChild(item);
    }
    return SaveXmlFile(target, kTargetFile);
}

}  // namespace

bool xmlTranslator::DSSKeyG1ToG2() {
    std::vector<MemoryKey> keys;
    return ReadKeys(keys) && WriteKeys(keys);
}
