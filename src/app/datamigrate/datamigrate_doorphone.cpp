// The door-phone list, converted in place from the earlier form.
#include <string>
#include <vector>

#include "datamigrate_log.h"
#include "datamigrate_xmlTranslator.h"
#include "datamigrate_xmlfile.h"

namespace {

using namespace datamigrate;

// Reads the list fully into memory and then replaces the same file with a new document, in which
// the child elements of an item have become attributes. Because source and target are one path,
// the read also decides whether a conversion is due, and its false answer is what keeps the writer
// from running. The model name is turned into its number on the way.
constexpr char kDoorPhoneFile[] = "/config/data/doorphonedata.xml";

// Device models by their number in the current form; an unknown model counts as the first.
const char* const kDeviceModels[] = {"Mobotix", "2N", "Linkcom", "Custom"};

struct DoorPhone {
    std::string title;
    int deviceModel;
    std::string displayName;
    std::string phoneNumber;
    std::string unlockPin;
};

// The position in kDeviceModels is the number stored in the file, so reordering the table would
// change the meaning of saved entries. The match is exact: "Linkcom" gives 2, but "linkcom" or an
// empty text gives 0.
int DeviceModelOf(const std::string& model) {
    for (int i = 0; i < static_cast<int>(sizeof kDeviceModels / sizeof kDeviceModels[0]); ++i)
        if (model == kDeviceModels[i]) return i;
    return 0;
}

// A file whose items carry the current form's "id_name" has been converted already.
bool InCurrentForm(const TiXmlElement& root) {
    // One such item is enough; a list without items counts as not converted and is rewritten as an
    // empty list.
    for (const TiXmlElement* item = root.FirstChildElement("item"); item != nullptr;
         item = item->NextSiblingElement("item"))
        if (item->Attribute("id_name") != nullptr) return true;
    return false;
}

bool ReadDoorPhones(std::vector<DoorPhone>& phones) {
    if (!FileExists(kDoorPhoneFile)) {
        app_log(DATAMIGRATE_LOG_MODULE, DM_LOG_FAULT, "DoorPhone file not exist !");
        return false;
    }
    TiXmlDocument source;
    std::string error;
    const TiXmlElement* root = LoadXmlFile(source, kDoorPhoneFile, error) ? RootNamed(source, "DoorPhone") : nullptr;
    if (root == nullptr) {
        app_log(DATAMIGRATE_LOG_MODULE, DM_LOG_FAULT, "Can't load the DoorPhone file [%s]!", kDoorPhoneFile);
        return false;
    }
    // A second conversion would look for "title" and the child elements, find none of them in
    // converted items, and overwrite the entries with blanks. False here means nothing was
    // written, not that loading failed.
    if (InCurrentForm(*root)) {
        app_log(DATAMIGRATE_LOG_MODULE, DM_LOG_NORMAL, "The DoorPhone file [%s] is in the current form, left as it is",
                kDoorPhoneFile);
        return false;
    }
    for (const TiXmlElement* item = root->FirstChildElement("item"); item != nullptr;
         item = item->NextSiblingElement("item"))
        phones.push_back({AttributeText(*item, "title"), DeviceModelOf(ChildText(*item, "DeviceModel")),
                          ChildText(*item, "DisplayName"), ChildText(*item, "PhoneNumber"),
                          ChildText(*item, "UnlockPIN")});
    return true;
}

bool WriteDoorPhones(const std::vector<DoorPhone>& phones) {
    TiXmlDocument target;
    TiXmlElement* root = StartXmlDocument(target, "DoorPhone");
    for (const DoorPhone& phone : phones) {
        auto* item = new TiXmlElement("item");
        item->SetAttribute("id_name", phone.title);
        item->SetAttribute("device_model", phone.deviceModel);
        item->SetAttribute("display_name", phone.displayName);
        item->SetAttribute("phone_number", phone.phoneNumber);
        item->SetAttribute("unlock_pin", phone.unlockPin);
        // These three have no counterpart in DoorPhone; every converted entry starts with them
        // switched on.
        item->SetAttribute("send_audio", 1);
        item->SetAttribute("send_video", 1);
        item->SetAttribute("full_screen", 1);
        root->LinkEndChild(item);
    }
    return SaveXmlFile(target, kDoorPhoneFile);
}

}  // namespace

bool xmlTranslator::DoorPhoneG1ToG2() {
    std::vector<DoorPhone> phones;
    return ReadDoorPhones(phones) && WriteDoorPhones(phones);
}
