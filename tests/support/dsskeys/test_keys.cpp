// Real programmable keys for tests (see test_keys.h).
#include "support/test_keys.h"

#include <algorithm>
#include <cstdlib>

#include "support/phone_root.h"

namespace support {
namespace {

constexpr char kScratchFile[] = "/tmp/test_keys.xml";

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

int highest_index(const std::vector<KeyItem>& items) {
    int highest = -1;
    for (const KeyItem& item : items) highest = std::max(highest, item.index);
    return highest;
}

}  // namespace

std::string key_file_xml(const std::vector<KeyItem>& items) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dsskey>\n";
    for (int i = 0; i <= highest_index(items); ++i) {
        const auto found = std::find_if(items.begin(), items.end(), [i](const KeyItem& item) { return item.index == i; });
        if (found == items.end()) {
            text += "\t<item type=\"0\">\n\t\t<itemdata />\n\t</item>\n";
            continue;
        }
        text += "\t<item type=\"" + std::to_string(found->type) + "\">\n\t\t<itemdata value=\"" + escaped(found->value) +
                "\" line=\"" + std::to_string(found->line) + "\" label=\"" + escaped(found->label) +
                "\" extension=\"" + escaped(found->extension) + "\" />\n\t</item>\n";
    }
    return text + "</dsskey>\n";
}

TestKeys::TestKeys(PhoneRoot& root, const std::vector<KeyItem>& items, DSSKEY_MODULE_TYPE type, int expIndex)
    : module_(std::make_unique<CDssKeyModule>(type, expIndex)) {
    std::vector<KeyItem> empty;
    for (int i = 0; i <= highest_index(items); ++i) empty.emplace_back(i, DT_NA);
    root.write(kScratchFile, key_file_xml(empty));
    module_->LoadFromFile(kScratchFile);
    for (const KeyItem& item : items) {
        DssKeyLogicData record;
        record.iKeyIndex = item.index;
        record.eDKType = static_cast<DssKey_Type>(item.type);
        record.strValue = item.value;
        record.strLabel = item.label;
        record.strExtension = item.extension;
        record.iLineID = item.line;
        record.iSecondLineID = item.line;
        record.iModuleType = type;
        record.iEXPIndex = expIndex;
        if (item.type == DT_LINE) record.iLineKeyKind = std::atoi(item.value.c_str());
        const DSSKEYINFO info(type, item.index, expIndex);
        record.dsskeyID = info;
        module_->ModifyDsskey(info, record);
    }
}

TestKeys::~TestKeys() = default;

}  // namespace support
