// The unlock PIN's enciphered store.
#include "WebUnlockPin.h"

#include <string>

#include "filePassword.h"
#include "orv_registry.h"
#include "pagelog.h"

namespace {

// Hashes a PIN through filePassword and keeps the text in a registry section. The text stored
// before is read first, since it decides the scheme and salt; it is replaced only once a new hash
// exists, and success is reported only after the flush.
constexpr const char* kUserFile = "/config/user/user.ini";
constexpr const char* kSection = "Phone_Lock";
constexpr const char* kKey = "Unlock_PIN";

}  // namespace

bool StoreUnlockPin(const char* pin) {
    if (pin == nullptr) return false;
    _HREGISTRY_* section = registryCreate(kUserFile, kSection);
    if (section == nullptr) {
        WebDebug::warn("Unlock PIN: [%s] of %s cannot be opened", kSection, kUserFile);
        return false;
    }
    // Empty when nothing is stored yet; GetEncryptedText then makes a SHA-512 text under a new
    // random salt.
    const std::string previous = ORV_SubClass::registryGetString(section, kKey, "");
    filePassword cipher("/");  // no user file: only its hashing is used
    const filePassword::Text text = cipher.GetEncryptedText(pin, previous.c_str());
    const char* hashed = text;
    if (hashed == nullptr || *hashed == '\0') {
        WebDebug::warn("Unlock PIN: no enciphered text could be made, not stored");
        return false;
    }
    registrySetString(section, kKey, hashed);
    if (registryFlush(section) == 0) {
        WebDebug::warn("Unlock PIN: %s cannot be written", kUserFile);
        return false;
    }
    return true;
}
