#pragma once
// Real programmable keys for tests.
// - key_file_xml: the text of a key file (root `dsskey`, one `item` per key) with the given items
//   at their key indexes and N/A items in the gaps.
// - TestKeys: one key module of the given kind whose records are the given items, set in memory
//   (CDssKeyModule::ModifyDsskey, so no loader repair changes them) and each built by the key
//   factory, as the phone builds its keys. The module owns the keys; they go with it.
// - KeyFile: keys of the key manager from a key file: the items written to the line-key file
//   /config/data/linekey.xml or, for an expansion module, to /config/data/expkey<N>.xml with the
//   modules up to it taken as present (dsskeyx_set_exp_modules), then the manager's modules loaded
//   again on the main thread, through the loader (which repairs what it repairs). At the end the
//   file is removed, the modules are loaded again without its keys, and no expansion module is
//   present any more.
// Build, use and destroy the keys on one thread at a time (the test's, or the main thread's through
// the application host); the call logic's bindings of a destroyed key go with it.
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "DssKeyModule.h"
#include "DssKeyInterface.h"

namespace support {

class AppHost;
class PhoneRoot;

struct KeyItem {
    KeyItem(int keyIndex, int keyType, std::string keyValue = {}, std::string keyLabel = {}, int keyLine = -1,
            std::string keyExtension = {})
        : index(keyIndex), type(keyType), value(std::move(keyValue)), label(std::move(keyLabel)), line(keyLine),
          extension(std::move(keyExtension)) {}

    int index;
    int type;
    std::string value;
    std::string label;
    int line;  // the account; -1: the first usable one
    std::string extension;
};

std::string key_file_xml(const std::vector<KeyItem>& items);

// A key's light as the key panel was last told it in one step: the light code of CDssKey::LightCtrl
// (0 off; 1-15 from the colour and flash of dsskeyUI_TurnOnLight; -1 for a pair no code gives).
struct KeyLight {
    int key;
    int code;
    int exp = -1;
    bool operator==(const KeyLight& other) const {
        return key == other.key && code == other.code && exp == other.exp;
    }
};
std::ostream& operator<<(std::ostream& out, const KeyLight& light);
// The light steps in the stand-ins' journal (component "uistub"), oldest first: each
// dsskeyUI_TurnOffLight with the dsskeyUI_TurnOnLight of the same key that follows it, if any.
std::vector<KeyLight> key_lights();

class TestKeys {
public:
    explicit TestKeys(PhoneRoot& root, const std::vector<KeyItem>& items,
                      DSSKEY_MODULE_TYPE type = DMT_LINEKEY_MODULE, int expIndex = -1);
    ~TestKeys();
    TestKeys(const TestKeys&) = delete;
    TestKeys& operator=(const TestKeys&) = delete;

    // The key of the index (null when its type builds nothing).
    CDssKey* key(int index) { return module_->GetDSSKey(index, false); }
    template <class Key>
    Key* as(int index) {
        return dynamic_cast<Key*>(key(index));
    }
    CDssKeyBindSession* bound(int index) { return as<CDssKeyBindSession>(index); }
    CDssKeyLine* line(int index) { return as<CDssKeyLine>(index); }
    // Destroys the key of the index (its light goes off, its bindings go).
    void destroy(int index) { module_->DestoryDSSKey(index); }
    CDssKeyModule& module() { return *module_; }

private:
    std::unique_ptr<CDssKeyModule> module_;
};

class KeyFile {
public:
    KeyFile(PhoneRoot& root, AppHost& host, const std::vector<KeyItem>& items,
            DSSKEY_MODULE_TYPE type = DMT_LINEKEY_MODULE, int expIndex = -1);
    ~KeyFile();
    KeyFile(const KeyFile&) = delete;
    KeyFile& operator=(const KeyFile&) = delete;

    // The manager's key at the absolute index (CDssKeyManager::GetDsskeyInfoByKeyIndex).
    CDssKey* key(int index) { return CDssKeyManager::GetInstance()->GetDsskeyInfoByKeyIndex(index); }
    template <class Key>
    Key* as(int index) {
        return dynamic_cast<Key*>(key(index));
    }
    CDssKeyBindSession* bound(int index) { return as<CDssKeyBindSession>(index); }
    CDssKeyLine* line(int index) { return as<CDssKeyLine>(index); }

private:
    PhoneRoot& root_;
    AppHost& host_;
    std::string path_;
    DSSKEY_MODULE_TYPE type_;
    int exp_;
};

}  // namespace support
