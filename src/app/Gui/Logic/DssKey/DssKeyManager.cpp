// The key manager (see DssKeyInterface.h).
#include "DssKeyInterface.h"

CDssKeyManager* CDssKeyManager::GetInstance() {
    static CDssKeyManager manager;
    return &manager;
}

int CDssKeyManager::GetDssKeyType(const std::string& name) {
    for (const DssKeyTypeName* row = kDssKeyTypeNames; row->name != nullptr; ++row)
        if (name == row->name) return row->type;
    return DT_NA;
}
