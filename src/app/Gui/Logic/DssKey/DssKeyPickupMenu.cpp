// The pickup menu (see DssKeyPickupMenu.h).
#include "DssKeyPickupMenu.h"

#include "DssKeyLog.h"

// Holds no entries, so both lookups answer 0, while listing and cancelling still return 1.
CPickupMenu* CPickupMenu::GetInstance() {
    static CPickupMenu menu;
    return &menu;
}

void CPickupMenu::Init() {}

int CPickupMenu::GetKeyStatusByIndex(key_status&, int) { return 0; }

int CPickupMenu::GetMenuList(VeskList<std::string>& lines) {
    // Lines left over from the caller's earlier use are dropped, so 1 comes with an empty list.
    lines.clear();
    return 1;
}

int CPickupMenu::BeNeedShowPickupMenu() { return 0; }

int CPickupMenu::CancelPickupMenuShow() {
    DSSKEY_LOG(LOGSINK_NORMAL, "[Pickup] Clear Status List On [Cancel] Press !\n");
    return 1;
}
