#pragma once
// The contact editor facade: it refuses every request (contacts are added and changed through the
// local phone book's model). Main thread only.
#include <string>

#include "ContactData.h"

namespace NS_DIRECTORY {

class CContactEditorController {
public:
    // The facade, created at the first call.
    static CContactEditorController* GetInstance();
    static void ReleaseInstance();

    // -1; nothing changes.
    int AddContact(const ContactGeneralItemData& data);
    int UpdateContactData(const std::string& name, const ContactGeneralItemData& data);

private:
    CContactEditorController() = default;

    static CContactEditorController* m_pInst;
};

}  // namespace NS_DIRECTORY
