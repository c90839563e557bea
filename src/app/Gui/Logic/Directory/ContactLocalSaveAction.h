#pragma once
// The background job that reads the local phone book's group and contact files into lists of its
// own, or writes them from lists handed to it. It never touches the model: the requester sets the
// parts and paths before the job starts and reads the lists in its callback.
#include <list>
#include <string>

#include "ContactGeneralModel.h"
#include "TaskAction.h"

namespace NS_DIRECTORY {

class CContactLocalSaveAction : public NS_TA::CTaskAction {
public:
    using ItemData = CContactGeneralModel::ItemData;
    using GroupData = CContactGeneralModel::GroupData;

    CContactLocalSaveAction() { m_nRequestType = NS_TA::TA_REQUEST_LOCAL_CONTACT_SAVE; }

    // Read mode: Load(); write mode: Save().
    bool Exec() override;

    // The parts the job covers, both ways.
    void SetGroupDirty(bool requested) { m_bGroupDirty = requested; }
    bool IsGroupDirty() const { return m_bGroupDirty; }
    void SetItemDirty(bool requested) { m_bItemDirty = requested; }
    bool IsItemDirty() const { return m_bItemDirty; }
    void SetGroupFilePath(const std::string& path);
    void SetItemFilePath(const std::string& path);
    void SetGroupList(const std::list<GroupData>& groups) { m_listGroup = groups; }
    void SetItemList(const std::list<ItemData>& items) { m_listItem = items; }
    const std::list<GroupData>& GetGroupList() const { return m_listGroup; }
    const std::list<ItemData>& GetItemList() const { return m_listItem; }

    // Both parts; error kind 0 when both succeeded.
    bool Load();
    bool LoadGroup();
    bool LoadItem();
    bool Save();
    // False also when the file was not written.
    bool SaveGroup();
    bool SaveItem();

private:
    std::list<ItemData> m_listItem;
    std::list<GroupData> m_listGroup;
    std::string m_strGroupFilePath;
    std::string m_strItemFilePath;
    bool m_bGroupDirty = false;
    bool m_bItemDirty = false;
};

}  // namespace NS_DIRECTORY

// A new save job with one reference, owned by the caller and given back with
// Directory_DestroyLocalSaveAction (nothing for null).
NS_DIRECTORY::CContactLocalSaveAction* Directory_CreateLocalSaveAction();
void Directory_DestroyLocalSaveAction(NS_DIRECTORY::CContactLocalSaveAction* job);
