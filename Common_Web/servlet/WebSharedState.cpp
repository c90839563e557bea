// The contact-update mark and the shared texts.
#include "WebSharedState.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "orv_named.h"
#include "orv_registry.h"
#include "pagelog.h"

namespace {

constexpr const char* kUpdateMarkFile = "/tmp/contact_update_mark.ini";
constexpr const char* kUpdateMarkSection = "update";

// Holds the system-wide named-object mutex for its life.
class NamedObjectLock {
public:
    // Locking here and unlocking in the destructor releases the mutex on each return path of the
    // functions below, the early ones included.
    NamedObjectLock() : mutex_(ORV_MsgQueueHelper::uCSystemNamedObjectHelpergetGlobalObject()) { mutex_.Lock(-1); }
    ~NamedObjectLock() { mutex_.Unlock(); }
    // A copy would unlock the same mutex a second time.
    NamedObjectLock(const NamedObjectLock&) = delete;
    NamedObjectLock& operator=(const NamedObjectLock&) = delete;

private:
    ORV_BaseHelper::chMutex& mutex_;
};

}  // namespace

void SetDefalutUpdate() {
    _HREGISTRY_* mark = registryOpen(kUpdateMarkFile, kUpdateMarkSection);
    if (mark == nullptr) return;
    registrySetInt(mark, "type", 0);
    registryFlush(mark);
}

bool IsContactNeedUpdate(int& type) {
    _HREGISTRY_* mark = registryOpen(kUpdateMarkFile, kUpdateMarkSection);
    if (mark == nullptr) return false;
    // A mark without a "type" entry reads as 0 and so counts as no update.
    type = registryGetInt(mark, "type", 0);
    return type > 0;
}

void writeShareText(const char* name, const char* text, int size) {
    // Sizes below 1 must stop here: size - 1 is computed unsigned further down, and 0 would wrap
    // to a huge limit.
    if (name == nullptr || text == nullptr || size < 1) {
        WebDebug::warn("writeShareText para error");
        return;
    }
    // The lock covers both the lookup and the copy, so readShareText, which takes the same mutex,
    // cannot see a half-written text.
    NamedObjectLock lock;
    auto* block = static_cast<char*>(ORV_MsgQueueHelper::chNamedObjectManager::GetNamedObject(name, size));
    if (block == nullptr) {
        WebDebug::warn("writeShareText: no named object %s", name);
        return;
    }
    // With size 16 and a text of 20 characters, 15 are copied and the null character goes to index
    // 15.
    const std::size_t length = std::min(std::strlen(text), static_cast<std::size_t>(size) - 1);
    std::memcpy(block, text, length);
    block[length] = '\0';
}

ORV_StringHelper::chReferenceStringT<char> readShareText(const char* name) {
    if (name == nullptr) return {};
    NamedObjectLock lock;
    std::size_t size = 0;
    const auto* block =
        static_cast<const char*>(ORV_MsgQueueHelper::chNamedObjectManager::FindNamedObject(name, &size));
    if (block == nullptr) return {};
    // The block holds the text and its terminator; a block written by other means may lack one.
    return ORV_StringHelper::chReferenceStringT<char>(std::string(block, strnlen(block, size)).c_str());
}
