// Real programmable keys for tests (see test_keys.h).
#include "support/test_keys.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "DssKeyEXPHelper.h"
#include "stubjournal.h"
#include "support/app_host.h"
#include "support/phone_root.h"

namespace support {
namespace {

// A logical path: root.write places the file under the phone root, and LoadFromFile gets the same
// path.
constexpr char kScratchFile[] = "/tmp/test_keys.xml";

// Covers the characters that would break a double-quoted XML attribute: a&b becomes a&amp;b. An
// apostrophe or '>' may stand there as it is.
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

// Gives -1 for an empty list, so the loops that run up to and including it do nothing.
int highest_index(const std::vector<KeyItem>& items) {
    int highest = -1;
    for (const KeyItem& item : items) highest = std::max(highest, item.index);
    return highest;
}

// The light code of a colour and flash (CDssKey::LightCtrl's table); -1 for none.
int light_code(int color, int flash) {
    // Steady light: colour 1 gives code 1, colour 0 code 2, colour 2 code 3.
    if (flash == 0) return color == 1 ? 1 : color == 0 ? 2 : color == 2 ? 3 : -1;
    if (flash < 1 || flash > 4 || color < 0 || color > 2) return -1;
    // Each colour has a block of four codes, and the code falls as the flash value rises: colour 1
    // with flash 1 gives 8 + 4 - 1 = 11, with flash 4 it gives 8.
    const int first = color == 0 ? 4 : color == 1 ? 8 : 12;
    return first + 4 - flash;
}

int number(const stubjournal::Entry& entry, const char* name) { return std::atoi(entry.field(name).c_str()); }

}  // namespace

std::ostream& operator<<(std::ostream& out, const KeyLight& light) {
    return out << "light(key " << light.key << ", code " << light.code << ", exp " << light.exp << ")";
}

std::vector<KeyLight> key_lights() {
    std::vector<KeyLight> lights;
    // True only while the entry just before was a TurnOffLight, whose step is then the last one in
    // lights.
    bool offPending = false;
    for (const stubjournal::Entry& entry : stubjournal::entries("uistub")) {
        const int key = number(entry, "key");
        const int exp = number(entry, "exp");
        if (entry.call == "dsskeyUI_TurnOffLight") {
            lights.push_back({key, 0, exp});
            offPending = true;
        } else if (entry.call == "dsskeyUI_TurnOnLight") {
            const int code = light_code(number(entry, "color"), number(entry, "flush"));
            // An off and the on right after it for the same key and exp become one step: off for
            // key 3, then on with colour 1 and flash 0, gives the single step {3, 1, exp}.
            if (offPending && lights.back().key == key && lights.back().exp == exp)
                lights.back().code = code;
            else
                lights.push_back({key, code, exp});
            offPending = false;
        } else {
            // Another call in between breaks the pair: the off stays as a step with code 0, and a
            // later on becomes a step of its own.
            offPending = false;
        }
    }
    return lights;
}

std::string key_file_xml(const std::vector<KeyItem>& items) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dsskey>\n";
    // The item elements carry no index, so their position has to stand for it. Keys at 0 and 2
    // give three items, the middle one N/A.
    for (int i = 0; i <= highest_index(items); ++i) {
        // Takes the first item of an index; a later one with the same index is not written.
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
    // N/A items for indexes 0 up to the highest are loaded first, so that each position is in the
    // loaded file before ModifyDsskey puts the real record there.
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
        // For a line key the value is also read as the number of its kind; an empty value gives 0.
        if (item.type == DT_LINE) record.iLineKeyKind = std::atoi(item.value.c_str());
        // The same identity goes into the record and into the call, so both name the same module
        // type, key index and expansion index.
        const DSSKEYINFO info(type, item.index, expIndex);
        record.dsskeyID = info;
        module_->ModifyDsskey(info, record);
    }
}

TestKeys::~TestKeys() = default;

KeyFile::KeyFile(PhoneRoot& root, AppHost& host, const std::vector<KeyItem>& items, DSSKEY_MODULE_TYPE type,
                 int expIndex)
    : root_(root), host_(host), path_(CDssKeyManager::GetConfigFilePath(type, expIndex)), type_(type), exp_(expIndex) {
    // The file must be in place before InitModuleKeys loads the modules.
    root_.write(path_, key_file_xml(items));
    host_.run([this] {
        // expIndex counts from 0 and the call takes a number of modules, so index 1 needs 2
        // present. This precedes the load so that the module counts as present by then.
        if (DSSKEYINFO::IsEXPModule(type_)) dsskeyx_set_exp_modules(type_, exp_ + 1);
        CDssKeyManager::GetInstance()->InitModuleKeys();
    });
}

KeyFile::~KeyFile() {
    // Removed before the reload below, which would otherwise bring the keys back.
    std::remove(root_.path(path_).c_str());
    host_.run([this] {
        CDssKeyManager* manager = CDssKeyManager::GetInstance();
        manager->InitModuleKeys();
        if (!DSSKEYINFO::IsEXPModule(type_)) return;
        // The module is looked up and cleared while it still counts as present; the presence is
        // withdrawn last.
        if (CDssKeyModule* module = manager->GetDssKeyModule(type_, exp_)) module->Clear();
        dsskeyx_set_exp_modules(DMT_NON, 0);
    });
}

}  // namespace support
