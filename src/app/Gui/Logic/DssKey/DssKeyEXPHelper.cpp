// The expansion modules and their device (see DssKeyEXPHelper.h).
#include "DssKeyEXPHelper.h"

#include <fcntl.h>

#include "DssKeyLog.h"
#include "devport.h"

// Keeps one process-wide helper with the expansion device's descriptor, the module count and the
// model. Count and model are set by dsskeyx_set_exp_modules; the insert and remove handlers only
// filter by type and log.
DSSKEY_MODULE_TYPE CEXPHelper::m_eCurrentEXPType = DMT_NON;

CEXPHelper* GetEXPHelperInstance() {
    static CEXPHelper* helper = new CEXPHelper;
    return helper;
}

void CEXPHelper::InitEXP() {
    DSSKEY_LOG(LOGSINK_NORMAL, "[DSSKEY][InitEXP]\n");
    // A repeated call after success opens no second descriptor. A failed open leaves the handle at
    // -1, so a later call tries again.
    if (m_iEXPHandle != -1) return;
    const int handle = devOpen("/dev/exp0", O_RDWR);
    DSSKEY_LOG(LOGSINK_NORMAL, "[DSSKEY] open /dev/exp0 [%d]\n", handle);
    if (handle < 0) {
        DSSKEY_LOG(LOGSINK_WARNING, "[DSSKEY] open /dev/exp0 err\n");
        return;
    }
    m_iEXPHandle = handle;
}

void CEXPHelper::OnExpInsert(int index, DSSKEY_MODULE_TYPE type) {
    if (!DSSKEYINFO::IsEXPModule(type)) return;
    DSSKEY_LOG(LOGSINK_NORMAL, "[DSSKEY][OnExpInsert] EXP[%d] INSERT!\n", index);
}

void CEXPHelper::OnExpRemove(int, DSSKEY_MODULE_TYPE type) {
    if (!DSSKEYINFO::IsEXPModule(type)) return;
    DSSKEY_LOG(LOGSINK_NORMAL, "[DSSKEY][OnExpRemove][%d] REMOVE,exp num = %d\n", m_iEXPModuleNum, m_iEXPModuleNum);
}

bool CEXPHelper::OnTimer(uintptr_t) { return false; }

void CEXPHelper::On_EXPKeyPress(int) {}

void CEXPHelper::On_EXPKeyRelease(DSSKEYINFO) {}

// The model is static but the count belongs to the instance, so this call builds the helper if it
// does not exist yet.
void dsskeyx_set_exp_modules(DSSKEY_MODULE_TYPE type, int count) {
    CEXPHelper::m_eCurrentEXPType = type;
    GetEXPHelperInstance()->m_iEXPModuleNum = count;
}
