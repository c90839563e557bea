#pragma once
// The pickup menu: the calls ringing at monitored users, from the key status records of the SIP
// program and of the list processor, for the talk screens.
// Until the menu is built it registers no message and stays empty. Main thread only.
#include <string>

#include "VeskList.h"
#include "ua/sub/sipua_blf_api.h"

class CPickupMenu {
public:
    static CPickupMenu* GetInstance();

    void Init();
    // 1 and a copy of the entry (from 0); 0 outside the menu.
    int GetKeyStatusByIndex(key_status& record, int index);
    // One display line per entry; 1.
    int GetMenuList(VeskList<std::string>& lines);
    int BeNeedShowPickupMenu();
    // The user cancelled the menu: its entries go until a message changes it; 1.
    int CancelPickupMenuShow();
};
