// The remote phone-book list from the earlier file.
#include <string>

#include "datamigrate_log.h"
#include "datamigrate_xmlTranslator.h"
#include "datamigrate_xmlfile.h"

namespace {

using namespace datamigrate;

// Edits the loaded document itself instead of copying it into records, so whatever the parsed
// items hold goes into the target as it is. Only the root's name changes and blank entries are
// added at the end; saving under another path leaves the source alone.
constexpr char kSourceFile[] = "/config/data/remotebook.xml";
constexpr char kTargetFile[] = "/config/data/remote_phonebook_list.xml";
constexpr int kRemoteBookMin = 6;

}  // namespace

bool xmlTranslator::RemoteBookG1ToG2() {
    TiXmlDocument document;
    std::string error;
    TiXmlElement* root = LoadXmlFile(document, kSourceFile, error) ? RootNamed(document, "RemotePhoneBook") : nullptr;
    if (root == nullptr) {
        app_log(DATAMIGRATE_LOG_MODULE, DM_LOG_FAULT, "Fail to load remote phonebook !!");
        return false;
    }
    root->SetValue("root_remote_phonebook");
    int books = 0;
    for (const TiXmlElement* item = root->FirstChildElement("item"); item != nullptr;
         item = item->NextSiblingElement("item"))
        ++books;
    // Continues from the count above: 4 books get 2 blank entries, while 6 or more get none and
    // none are dropped.
    for (; books < kRemoteBookMin; ++books) {
        auto* item = new TiXmlElement("item");
        item->SetAttribute("name", "");
        item->SetAttribute("url", "");
        root->LinkEndChild(item);
    }
    return SaveXmlFile(document, kTargetFile);
}
