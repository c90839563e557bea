// The phone application's writer of the phone book files, for the store's test.
#include "ContactFiles.h"

bool WriteWithThePhonesWriter(const char* groups, const char* contacts) {
    namespace files = NS_DIRECTORY::ContactFiles;
    if (!files::WriteDefaultGroupFile(groups)) return false;
    pugi::xml_document document;
    pugi::xml_node root = files::NewDocument(document, files::kContactRoot);
    NS_DIRECTORY::CContactGeneralModel::ItemData item;
    item.m_strDisplayName = "Doe, \"Jane\" <x>";
    item.m_strMobileNumber = "0171 2345";
    item.m_nGroupId = 4;
    files::AppendContact(root, item);
    return files::SaveDocument(document, contacts);
}
