// The door-phone list: reading /config/data/doorphonedata.xml and the look-ups by number.
#include "sidekicks.h"

#include <sys/stat.h>

#include <cstring>

#include <pugixml.hpp>

#include "logsink.h"
#include "rootfs.h"

namespace {

constexpr const char* kDoorPhoneFile = "/config/data/doorphonedata.xml";

// Only the exact text "0" switches a flag off; a missing attribute, an empty one or "false" leaves
// it on.
bool Flag(const pugi::xml_node& item, const char* name) {
    pugi::xml_attribute attribute = item.attribute(name);
    return !attribute || std::strcmp(attribute.value(), "0") != 0;
}

// Fills `entry` only on a match. The file is read anew for each lookup, so an edited list takes
// effect without a restart.
bool Find(const char* number, DoorPhoneEntry& entry) {
    if (number == nullptr || *number == '\0') return false;
    struct stat status {};
    // A missing file is a normal state and returns without a log line, unlike the two cases below.
    if (rootfs_stat(kDoorPhoneFile, &status) != 0) return false;
    if (!S_ISREG(status.st_mode) || status.st_size > kMaxDoorPhoneFileBytes) {
        app_log(LOGSINK_MODULE_PLATFORM, LOGSINK_WARNING, "sidekicks: %s is not a file of at most %ld bytes\n",
                kDoorPhoneFile, kMaxDoorPhoneFileBytes);
        return false;
    }
    pugi::xml_document document;
    // pugixml opens the file by itself and knows nothing of the root, so it needs the host path.
    if (!document.load_file(rootfs::map(kDoorPhoneFile).c_str())) {
        app_log(LOGSINK_MODULE_PLATFORM, LOGSINK_WARNING, "sidekicks: %s does not load\n", kDoorPhoneFile);
        return false;
    }
    std::size_t seen = 0;
    // A missing DoorPhone element gives a null node, whose child range is empty, so the loop does
    // not run.
    for (pugi::xml_node item : document.child("DoorPhone").children("item")) {
        // Items are counted whether they match or not, so the 101st ends the search even if it has
        // the number.
        if (++seen > kMaxDoorPhones) break;
        // A missing attribute reads as "", which cannot equal `number` since that is not empty
        // here.
        if (std::strcmp(item.attribute("phone_number").value(), number) != 0) continue;
        entry.strNumber = number;
        entry.strName = item.attribute("display_name").value();
        entry.strPhoto = item.attribute("photo").value();
        entry.strOpenDoorCode = item.attribute("unlock_pin").value();
        entry.bSendAudio = Flag(item, "send_audio");
        entry.bSendVideo = Flag(item, "send_video");
        return true;
    }
    return false;
}

}  // namespace

bool application_FindDoorPhoneByNumber(const char* number, DoorPhoneEntry* entry) {
    // Searching into a local keeps the caller's entry unchanged when nothing is found.
    DoorPhoneEntry found;
    if (!Find(number, found)) return false;
    if (entry != nullptr) *entry = found;
    return true;
}

std::string application_GetDoorPhonePhoto(const char* number) {
    DoorPhoneEntry found;
    return Find(number, found) ? found.strPhoto : std::string();
}
