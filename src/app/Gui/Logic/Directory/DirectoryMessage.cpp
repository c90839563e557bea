// The directory's handlers of configuration changes and of its save timer (see DirectoryMessage.h).
#include "DirectoryMessage.h"

#include "ContactBroadSoftModel.h"
#include "ContactGeneralModel.h"
#include "ContactGroupController.h"
#include "ContactRemoteModel.h"
#include "DirectoryInterface.h"
#include "DirectoryLog.h"
#include "DirectoryShortcut.h"
#include "MenuInterface.h"
#include "XPortFactory.h"
#include "knobstore.h"
#include "orvmsghandler.h"

namespace NS_DIRECTORY {

namespace {

// Turns configuration changes into reloads of the contact models and tells the phone application
// what changed. OnDirectoryMessage hands the message to Dispatch, which picks a handler by the
// area in wParam, and the handler's result becomes the reply to the sender. A handler reloads its
// model first and notifies last, so that listeners reading the model find the new data. OnTimerOut
// is a separate path that offers an expired timer to the group save and the contact save.
void Notify(MSGID id) { OrvMsgHandler_NotifyApp(false, id, 0, 0); }

// The title of the page the click action opens: the configured name, else the fallback.
void SetPageTitle(const char* clickAction, const std::string& name, const char* fallback) {
    // Without a title manager nothing is set; with an empty name the page gets the fallback, such
    // as "Remote DIR".
    if (NS_MENU::CMenuTitleManager* titles = NS_MENU::CMenuTitleManager::GetInstance())
        titles->SetTitle(clickAction, name.empty() ? fallback : name);
}

void ReloadShortcuts() {
    if (CDirectoryShortcut* shortcuts = CDirectoryShortcut::GetInstance()) shortcuts->ReloadShortcutList();
    // Sent even when no list object could be had, so listeners must not take it as proof of a
    // reload.
    Notify(DIRECTORY_SHORTCUTS_RELOADED);
}

// Answers 1 in every case, also without a model, so the reply says nothing about how the reload
// went.
int ReloadLocalContacts() {
    if (CContactGeneralModel* model = CContactGeneralModel::GetInstance()) {
        DIRECTORY_LOG(LOGSINK_NORMAL, "Local contact: begin to reload contact and group.\n");
        model->ReloadGroupAndItemByHttp();
        model->SetContactUpdateMark(3);
    }
    return 1;
}

// The import or export the web pages asked for, on the default file.
int Xport(LPARAM what) {
    CContactGeneralModel* model = CContactGeneralModel::GetInstance();
    // Refused before the table is looked at, so a file is neither read nor written while the
    // contacts are being reloaded, and no notification goes out.
    if (model != nullptr && model->IsReloadGroupAndItemByHttp()) return DIRECTORY_XPORT_BUSY;
    DIRECTORY_LOG(LOGSINK_NORMAL, "Local contact: begin to xport contact. (%d)\n", static_cast<int>(what));
    struct Request {
        LPARAM what;
        bool exports;
        bool append;
        bool appendGroups;
        bool check;
        const char* done;  // the log line's word for it
    };
    // One row for each request code. Code 2, for example, becomes ImportByPath with append and
    // appendGroups true and check false; code 3 is the same import with both append flags false.
    static constexpr Request kRequests[] = {
        {0, false, false, false, false, "imported"},
        {1, true, false, false, false, "exported"},
        {2, false, true, true, false, "append csv"},
        {3, false, false, false, false, "insert csv"},
        {4, false, false, false, true, "imported"},
    };
    int result = 0;
    // The codes in the table differ, so at most one row runs although the loop does not stop at a
    // match.
    for (const Request& request : kRequests) {
        if (request.what != what) continue;
        result = request.exports ? XPortFactory::ExportToPath("")
                                 : XPortFactory::ImportByPath("", request.append, request.appendGroups, request.check);
        DIRECTORY_LOG(LOGSINK_NORMAL, "Local contact: %s result (%d)\n", request.done, result);
    }
    // Here 0 means success: a refusal (12) or a failed request (1) sends no change notification.
    if (result == 0) Notify(DIRECTORY_LOCAL_CHANGED);
    return result;
}

int ReloadRemote() {
    CContactRemoteModel* model = CContactRemoteModel::GetInstance();
    if (model == nullptr) return 0;
    DIRECTORY_LOG(LOGSINK_NORMAL, "Begin to reload romote config file!\n");
    const int result = model->ReloadConfigure();
    // Set after the reload, so that the name is asked for when the new configuration is in place,
    // and set even when the result is 0.
    SetPageTitle("OpenDirectoryPage(remote_contact_list.xml)", Directory_GetRemoteDisplayName(), "Remote DIR");
    // Unlike in Xport, a non-zero result is the one that leads to notifications. A remote change
    // also reloads the shortcuts, so two notifications follow, the remote one first.
    if (result != 0) {
        Notify(DIRECTORY_REMOTE_CONFIG_CHANGED);
        ReloadShortcuts();
    }
    return result;
}

int ReloadNetwork(bool dropCustomChoice) {
    CContactBroadSoftModel* model = CContactBroadSoftModel::GetInstance();
    if (model == nullptr) return 0;
    if (dropCustomChoice) {
        DIRECTORY_LOG(LOGSINK_NORMAL, "Begin to reload broadsoft config file!\n");
        // Written before ReloadConfigure, so that the reload runs with the new value already
        // stored.
        configParser_SetConfigString("BsftCustomListUse", "");
    }
    const int result = model->ReloadConfigure();
    SetPageTitle("OpenDirectoryPage(broadsoft_contact_list.xml)", Directory_GetBroadSoftDisplayName(),
                 "BroadSoft PhoneBook");
    // The shortcut list is left alone here, unlike after a remote phone book change.
    if (result != 0) Notify(DIRECTORY_BSFT_CONFIG_CHANGED);
    return result;
}

int Dispatch(const ORV_MsgQueueHelper::msgObject& msg) {
    // The area alone selects the branch; lParam matters only to the import and export request.
    switch (static_cast<int>(msg.wParam)) {
    case ST_LOCAL_CONTACT:
        return ReloadLocalContacts();
    case ST_LDAP:
    case ST_SUPERSEARCH:
        // An LDAP change logs this name too, because both areas share the branch.
        DIRECTORY_LOG(LOGSINK_NORMAL, "OnDirectoryMessage Handle ST_SUPERSEARCH\n");
        ReloadShortcuts();
        return 0;
    case ST_CONTACT_XPORT:
        return Xport(msg.lParam);
    case ST_REMOTE_PHONEBOOK:
        return ReloadRemote();
    case ST_XSI_ACCOUNT:
    case ST_BS_CUSTOM_LIST:
        return ReloadNetwork(false);
    case ST_BLACKLIST_SHOW:
        DIRECTORY_LOG(LOGSINK_NORMAL, "Contact, Black list show changed, begin to post message.\n");
        Notify(DIRECTORY_LOCAL_CHANGED);
        return 0;
    case ST_BS_DIRECTORY:
        return ReloadNetwork(true);
    case ST_FAVORITE_CONFIG:
        DIRECTORY_LOG(LOGSINK_NORMAL, "OnDirectoryMessage ST_FAVORITE_CONFIG\n");
        ReloadShortcuts();
        return 0;
    // An area the directory does not follow is answered with 0, which the sender cannot tell from
    // a handled change that returned 0.
    default:
        return 0;
    }
}

}  // namespace

int OnDirectoryMessage(ORV_MsgQueueHelper::msgObject& msg) {
    DIRECTORY_LOG(LOGSINK_NORMAL, "message(0x%x), wparam(0x%x), lparam(0x%x)\n", static_cast<unsigned>(msg.message),
                  static_cast<unsigned>(msg.wParam), static_cast<unsigned>(msg.lParam));
    const int result = Dispatch(msg);
    // The reply carries the handler's result, so it can be given only after the reload or transfer
    // call has returned.
    msg.ReplyMessage(result);
    DIRECTORY_LOG(LOGSINK_NORMAL, "Directory:refObj.lResult: %d\n", static_cast<int>(msg.GetReply()));
    return result;
}

int OnTimerOut(ORV_MsgQueueHelper::msgObject& msg) {
    if (msg.message != TM_TIMER) return -1;
    const unsigned timerId = static_cast<unsigned>(msg.wParam);
    // Both saves are called before their results are combined, so that a false from the groups
    // does not keep the contacts from being saved.
    const bool groups = CContactGroupController::GetInstance()->OnTimeoutSaveGroup(timerId);
    CContactGeneralModel* model = CContactGeneralModel::PeekInstance();
    // A missing contact model counts as not saved, which makes the answer -1 even when the groups
    // were saved.
    const bool contacts = model != nullptr && model->OnTimeoutSaveContact(timerId);
    return groups && contacts ? 0 : -1;
}

}  // namespace NS_DIRECTORY
