#pragma once
// The expansion modules on the module port and their device /dev/exp0: how many modules of which
// model are present, the device handle, insertion and removal, and the key presses on the modules.
// Until the device part is built the helper only opens the device: no module is counted (the model
// is 255, none), insertions and removals are only logged, a module key does nothing and no timer
// is the helper's. Main thread only.
#include <cstdint>

#include "DssKeyInfo.h"

class CEXPHelper {
public:
    // Opens /dev/exp0 unless it is open.
    void InitEXP();
    int GetEXPModuleNum() const { return m_iEXPModuleNum; }
    static DSSKEY_MODULE_TYPE GetCurrentEXPType() { return m_eCurrentEXPType; }
    // The descriptor of /dev/exp0, -1 while it is closed.
    int GetEXPHandle() const { return m_iEXPHandle; }
    void SetEXPHandle(int handle) { m_iEXPHandle = handle; }

    void OnExpInsert(int index, DSSKEY_MODULE_TYPE type);
    void OnExpRemove(int index, DSSKEY_MODULE_TYPE type);
    // Whether the timer is the helper's (and handled).
    bool OnTimer(uintptr_t id);
    void On_EXPKeyPress(int rawIdentifier);
    void On_EXPKeyRelease(DSSKEYINFO key);

private:
    friend void dsskeyx_set_exp_modules(DSSKEY_MODULE_TYPE type, int count);

    int m_iEXPModuleNum = 0;
    int m_iEXPHandle = -1;
    static DSSKEY_MODULE_TYPE m_eCurrentEXPType;
};

// The helper, built on first use and kept until the process ends.
CEXPHelper* GetEXPHelperInstance();

// Tests: the model and number of the modules taken as present.
void dsskeyx_set_exp_modules(DSSKEY_MODULE_TYPE type, int count);
