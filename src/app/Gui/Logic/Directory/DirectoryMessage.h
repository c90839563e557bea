#pragma once
// The directory's handlers of configuration changes and of its save timer, registered by
// Directory_RegisterMessage. Main thread.
#include "orv_msg.h"

namespace NS_DIRECTORY {

constexpr MSGID DIRECTORY_CONFIG_CHANGE = 0x10007;  // BROAD_MSG_CONFIG_CHANGE

// Notifications to the phone application's handlers, wParam and lParam 0.
constexpr MSGID DIRECTORY_SHORTCUTS_RELOADED = 0x6B9;
constexpr MSGID DIRECTORY_REMOTE_CONFIG_CHANGED = 0x71D;
constexpr MSGID DIRECTORY_BSFT_CONFIG_CHANGED = 0x781;

// Configuration areas (wParam of BROAD_MSG_CONFIG_CHANGE) the directory follows.
enum DirectoryConfigArea : int {
    ST_LOCAL_CONTACT = 8,
    ST_LDAP = 35,
    ST_CONTACT_XPORT = 46,
    ST_REMOTE_PHONEBOOK = 47,
    ST_XSI_ACCOUNT = 49,
    ST_BLACKLIST_SHOW = 50,
    ST_SUPERSEARCH = 52,
    ST_BS_DIRECTORY = 54,
    ST_BS_CUSTOM_LIST = 55,
    ST_FAVORITE_CONFIG = 56,
};
// The answer to an import or export while the contact files are being read again.
constexpr int DIRECTORY_XPORT_BUSY = 12;

// BROAD_MSG_CONFIG_CHANGE: follows the area's change and replies with the result it returns.
int OnDirectoryMessage(ORV_MsgQueueHelper::msgObject& msg);
// TM_TIMER: the deferred save; 0 when both lists were saved, else -1.
int OnTimerOut(ORV_MsgQueueHelper::msgObject& msg);

}  // namespace NS_DIRECTORY
