#pragma once
// The group operations of the local phone book for callers that do not hold the model (the
// directory's flat functions, its timer handling and the menu models): each forwards to the model's
// operation of the same name while the model exists, and answers its fallback otherwise. Main
// thread only.
#include <string>

#include "ContactData.h"

namespace NS_DIRECTORY {

class CContactGroupController {
public:
    // The facade, created at the first call.
    static CContactGroupController* GetInstance();
    static void ReleaseInstance();

    bool IsBlacklistIndex(int index);                                             // false
    int GetGIdByGName(const std::string& name) const;                             // -1
    int GetGroupIdByGroupName(const std::string& name) const;                     // -1
    bool OnTimeoutSaveGroup(unsigned timerId);                                    // false
    bool SaveGroupToXml();                                                        // false
    bool ReloadGroupXml();                                                        // false
    int UpdateGroupData(const std::string& name, const ContactGroupData& data);  // -1
    bool RemoveGroup(const std::string& name);                                    // false
    int AddGroup(const ContactGroupData& data);                                   // -1
    int GetCurrentGroupCount() const;                                             // -1
    int SetMaxGroupCount(int count);                                              // -1
    int GetMaxGroupCount() const;                                                 // -1
    bool GetGroupSimpleList(ContactGroupSimpleListData* list) const;              // false, also for null
    bool GetGroupList(ContactGroupListData* list, bool withBlacklist) const;      // false, also for null
    // The group a click action names ("local_contact_" and its id) into the record; false for a
    // null record, an empty action or one without an id, and without the model.
    bool GetGroupDataByClickAction(ContactGroupData* group, const std::string& action) const;

private:
    CContactGroupController() = default;

    static CContactGroupController* m_pInst;
};

}  // namespace NS_DIRECTORY
