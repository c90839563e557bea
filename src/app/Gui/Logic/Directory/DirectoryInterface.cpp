// The directory's flat functions (see DirectoryInterface.h).
#include "DirectoryInterface.h"

#include "CommonUnitsInterface.h"
#include "ContactBroadSoftModel.h"
#include "ContactGeneralModel.h"
#include "ContactGroupController.h"
#include "ContactRemoteModel.h"
#include "DirectoryMessage.h"
#include "dirscout.h"
#include "orv_file.h"
#include "orvmsghandler.h"

using NS_DIRECTORY::CContactBroadSoftModel;
using NS_DIRECTORY::CContactGeneralModel;
using NS_DIRECTORY::CContactGroupController;
using NS_DIRECTORY::CContactRemoteModel;

namespace {

// The null test must come first, since the second test reads the first character.
bool Given(const char* text) { return text != nullptr && *text != '\0'; }

// The answer of `ask` on the model, or `fallback` when there is none.
template <class Model, class T, class Call>
T Ask(Model* model, T fallback, Call ask) {
    // T is deduced from the fallback, and the cast brings the model's answer to that type: with a
    // fallback of 0, a bool answer of true becomes the int 1. The callable runs before Ask()
    // returns, so lambdas may capture the caller's arguments by reference.
    return model != nullptr ? static_cast<T>(ask(*model)) : fallback;
}

CContactGeneralModel* Local() { return CContactGeneralModel::GetInstance(); }
CContactBroadSoftModel* Network() { return CContactBroadSoftModel::GetInstance(); }
CContactRemoteModel* Remote() { return CContactRemoteModel::GetInstance(); }

}  // namespace

// ---- Start-up and shutdown

bool Directory_PreLoadConfigureFile() {
    // Called only for its effect of creating the network model; its result does not influence the
    // answer, which depends on the local model alone.
    Network();
    return Local() != nullptr;
}

int Directory_RegisterMessage() {
    OrvMsgHandler_RegisterMsgHandle(NS_DIRECTORY::DIRECTORY_CONFIG_CHANGE, NS_DIRECTORY::DIRECTORY_CONFIG_CHANGE,
                                    NS_DIRECTORY::OnDirectoryMessage);
    OrvMsgHandler_RegisterMsgHandle(TM_TIMER, TM_TIMER, NS_DIRECTORY::OnTimerOut);
    return 1;
}

bool Directory_UnInit() {
    CContactGeneralModel* model = Local();
    if (model == nullptr) return false;
    // The group facade only peeks at the model, so the model is fetched and tested above before
    // the facade is used. The results of both saves are dropped: true means that the model
    // existed, not that the files were written.
    CContactGroupController::GetInstance()->SaveGroupToXml();
    model->SaveContactToXml();
    return true;
}

int Directory_ReloadConfigureFile() {
    CContactGeneralModel* model = Local();
    if (model == nullptr) return 0;
    // Both results are stored before they are combined, so the contacts are read again even when
    // the group file fails. Writing the two calls directly into the && would skip the second one.
    const bool groups = CContactGroupController::GetInstance()->ReloadGroupXml();
    const bool contacts = model->ReloadContactXml();
    return groups && contacts ? 1 : 0;
}

// ---- Look-ups by number

std::string Directory_GetContactNameByNumber(const char* number) {
    // A null or empty number is answered here, so it can never match a contact stored without a
    // number.
    if (!Given(number)) return std::string();
    return Ask(Local(), std::string(), [&](CContactGeneralModel& m) { return m.GetContactNameByPhoneNumber(number); });
}

std::string Directory_GetBstContactNameByNumber(const std::string& number) {
    return Ask(Network(), std::string(), [&](CContactBroadSoftModel& m) { return m.GetContactNameByNumber(number); });
}

bool Directory_IsBlackContact(const char* number) {
    if (!Given(number)) return false;
    return Ask(Local(), false, [&](CContactGeneralModel& m) { return m.IsBlackContactNumber(number); });
}

std::string Directory_GetContactRingByNumber(const char* number, const char* defaultRing) {
    // Only null is refused; unlike in the name look-up, an empty number is passed on to the model.
    if (number == nullptr) return std::string();
    return Ask(Local(), std::string(),
               [&](CContactGeneralModel& m) { return m.GetContactRingByNumber(number, defaultRing); });
}

std::string Directory_GetContactImageByNumber(const std::string& number, const std::string& name) {
    const std::string photo = Ask(Local(), std::string(), [&](CContactGeneralModel& m) {
        return m.GetContactImageByNumber(number.c_str(), name.c_str());
    });
    // A contact may name a photo whose file has since gone, so the path is returned only when the
    // file is there. No model, no match and a missing file all end at the default image.
    if (!photo.empty() && ORV_MiscHelper::pathFileExist(photo.c_str())) return photo;
    return CommonUnits_GetDefaultContactImage();
}

int Directory_GetContactDataByNumber(NS_DIRECTORY::ContactGeneralItemData* data, const std::string& number) {
    // Tested before the model is fetched, so the model is never given a null record to fill.
    if (data == nullptr) return 0;
    return Ask(Local(), 0, [&](CContactGeneralModel& m) { return m.GetContactDataByNumber(data, number.c_str()); });
}

int Directory_GetContactDataByName(NS_DIRECTORY::ContactGeneralItemData* data, const std::string& name) {
    if (data == nullptr) return 0;
    return Ask(Local(), 0, [&](CContactGeneralModel& m) { return m.GetContactData(data, name); });
}

// ---- Local groups

int Directory_GetLocalGroupCount() { return CContactGroupController::GetInstance()->GetCurrentGroupCount(); }

std::string Directory_GetGroupNameByIndex(int index) {
    // Peeks like the group facade instead of calling Local(), so asking for a group name does not
    // create the model.
    return Ask(CContactGeneralModel::PeekInstance(), std::string(),
               [&](CContactGeneralModel& m) { return m.GetGroupNameByIndex(index); });
}

int Directory_GetGIdByGName(const std::string& name) { return CContactGroupController::GetInstance()->GetGIdByGName(name); }

int Directory_IsBlacklistIndex(int index) {
    // The facade's bool becomes 0 or 1 for the int interface; without the model the answer is 0,
    // the same as for an ordinary group.
    return CContactGroupController::GetInstance()->IsBlacklistIndex(index) ? 1 : 0;
}

int Directory_GetGroupList(NS_DIRECTORY::ContactGroupListData* list) {
    if (list == nullptr) return 0;
    return CContactGroupController::GetInstance()->GetGroupList(list, false) ? 1 : 0;
}

// ---- Network directory

std::string Directory_GetBroadSoftGroupName(int index) {
    return Ask(Network(), std::string(), [&](CContactBroadSoftModel& m) { return m.GetConfiguredItemName(index); });
}

std::string Directory_GetBroadSoftConfiguredItemNameInConfigured(int index) {
    return Ask(Network(), std::string(),
               [&](CContactBroadSoftModel& m) { return m.GetConfiguredItemNameInConfigured(index); });
}

std::string Directory_GetBroadSoftDisplayName() {
    return Ask(Network(), std::string(), [](CContactBroadSoftModel& m) { return m.GetDisplayName(); });
}

int Directory_IsBroadSoftContactConfigured() {
    return Ask(Network(), 0, [](CContactBroadSoftModel& m) { return m.IsBroadSoftPhoneBookConfigured(); });
}

int Directory_IsBroadSoftPersonal(const std::string& name) {
    return Ask(Network(), 0, [&](CContactBroadSoftModel& m) { return m.IsPersonalV2(name); });
}

// ---- Remote phone books

std::string Directory_GetRemoteGroupName(int index) {
    return Ask(Remote(), std::string(), [&](CContactRemoteModel& m) { return m.GetConfiguredItemName(index); });
}

int Directory_GetAllConfiguredItemName(std::list<std::string>* names) {
    if (names == nullptr) return 0;
    // Returns 1 whenever the model exists, even if the list comes back empty, so callers must look
    // at the list itself to learn whether there are names.
    return Ask(Remote(), 0, [&](CContactRemoteModel& m) {
        m.GetConfiguredNames(names);
        return 1;
    });
}

std::string Directory_GetRemoteDisplayName() {
    return Ask(Remote(), std::string(), [](CContactRemoteModel& m) { return m.GetDisplayName(); });
}

int Directory_IsRemoteContactConfigured() {
    return Ask(Remote(), 0, [](CContactRemoteModel& m) { return m.IsRemoteContactConfigured(); });
}

// ---- Configured directories

bool Directory_IsLdapContactConfigured() { return Ldap_IsOn(); }

int Directory_IsOtherLocalContactConfigured() {
    // Evaluation stops at the first directory that is configured, so LDAP is asked only when the
    // remote books and the network directory both answer 0.
    return Directory_IsRemoteContactConfigured() || Directory_IsBroadSoftContactConfigured() ||
                   Directory_IsLdapContactConfigured()
               ? 1
               : 0;
}

// ---- Searches

int Directory_SearchWithMutlNumberAsync(NS_DIRECTORY::ContactGeneralSearchItemListData* list, const char* groupName,
                                        const char* key, NS_TA::CTaskActionCallbackBase* callback) {
    // Only null pointers are refused here; an empty group name or key goes on to the model, which
    // decides whether the search starts. The answer tells whether the search was accepted, while
    // its result arrives later through the callback.
    if (list == nullptr || groupName == nullptr || key == nullptr || callback == nullptr) return 0;
    return Ask(Local(), 0,
               [&](CContactGeneralModel& m) { return m.SearchWithMutlNumberAsync(list, groupName, key, callback); });
}
