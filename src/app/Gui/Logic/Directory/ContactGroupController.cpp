// The group facade of the local phone book.
#include "ContactGroupController.h"

#include "ContactGeneralModel.h"

namespace NS_DIRECTORY {
namespace {

// The model's answer while it exists, else the fallback.
template <class Result, class Call>
Result Forward(Result fallback, Call call) {
    // The result type is deduced from the fallback, so false yields a bool and -1 an int, and the
    // model's answer has to convert to it.
    CContactGeneralModel* model = CContactGeneralModel::PeekInstance();
    // The model is looked up afresh on each call and no pointer to it is kept, so the facade may
    // outlive the model.
    return model != nullptr ? call(*model) : fallback;
}

}  // namespace

CContactGroupController* CContactGroupController::m_pInst = nullptr;

CContactGroupController* CContactGroupController::GetInstance() {
    if (m_pInst == nullptr) m_pInst = new CContactGroupController;
    return m_pInst;
}

void CContactGroupController::ReleaseInstance() {
    delete m_pInst;
    // Cleared so that a later GetInstance() builds a new facade instead of returning the deleted
    // one; pointers fetched earlier are invalid from here on.
    m_pInst = nullptr;
}

bool CContactGroupController::IsBlacklistIndex(int index) {
    return Forward(false, [&](CContactGeneralModel& m) { return m.IsBlacklistIndex(index); });
}
int CContactGroupController::GetGIdByGName(const std::string& name) const {
    return Forward(-1, [&](CContactGeneralModel& m) { return m.GetGIdByGName(name); });
}
int CContactGroupController::GetGroupIdByGroupName(const std::string& name) const {
    return Forward(-1, [&](CContactGeneralModel& m) { return m.GetGroupIdByGroupName(name); });
}
bool CContactGroupController::OnTimeoutSaveGroup(unsigned timerId) {
    return Forward(false, [&](CContactGeneralModel& m) { return m.OnTimeoutSaveGroup(timerId); });
}
bool CContactGroupController::SaveGroupToXml() {
    return Forward(false, [](CContactGeneralModel& m) { return m.SaveGroupToXml(); });
}
bool CContactGroupController::ReloadGroupXml() {
    return Forward(false, [](CContactGeneralModel& m) { return m.ReloadGroupXml(); });
}
int CContactGroupController::UpdateGroupData(const std::string& name, const ContactGroupData& data) {
    return Forward(-1, [&](CContactGeneralModel& m) { return m.UpdateGroupData(name, data); });
}
bool CContactGroupController::RemoveGroup(const std::string& name) {
    return Forward(false, [&](CContactGeneralModel& m) { return m.RemoveGroup(name); });
}
int CContactGroupController::AddGroup(const ContactGroupData& data) {
    return Forward(-1, [&](CContactGeneralModel& m) { return m.AddGroup(data); });
}
int CContactGroupController::GetCurrentGroupCount() const {
    // The -1 separates a missing model from a phone book with a count of 0, so callers must test
    // for a negative value before they use the count as a bound.
    return Forward(-1, [](CContactGeneralModel& m) { return m.GetCurrentGroupCount(); });
}
int CContactGroupController::SetMaxGroupCount(int count) {
    return Forward(-1, [&](CContactGeneralModel& m) { return m.SetMaxGroupCount(count); });
}
int CContactGroupController::GetMaxGroupCount() const {
    return Forward(-1, [](CContactGeneralModel& m) { return m.GetMaxGroupCount(); });
}
bool CContactGroupController::GetGroupSimpleList(ContactGroupSimpleListData* list) const {
    // The null test comes first and short-circuits, so the model is never asked to fill a null
    // list.
    return list != nullptr && Forward(false, [&](CContactGeneralModel& m) { return m.GetGroupSimpleList(list); });
}
bool CContactGroupController::GetGroupList(ContactGroupListData* list, bool withBlacklist) const {
    return list != nullptr && Forward(false, [&](CContactGeneralModel& m) { return m.GetGroupList(list, withBlacklist); });
}

bool CContactGroupController::GetGroupDataByClickAction(ContactGroupData* group, const std::string& action) const {
    // Both arguments are tested before the action is parsed, so an empty action never reaches the
    // id look-up.
    if (group == nullptr || action.empty()) return false;
    const int id = ContactGroupIdByClickAction(action);
    // A negative id means that the action names no group, and the model is then not asked at all.
    // Id 0 passes the test. With "local_contact_7", for example, the id is 7 and the model fills
    // the record of group 7.
    return id >= 0 && Forward(false, [&](CContactGeneralModel& m) { return m.GetGroupDataById(group, id); });
}

}  // namespace NS_DIRECTORY
