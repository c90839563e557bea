// The busy-lamp-field list key (see DssKeyBLFList.h).
#include "DssKeyBLFList.h"

// Reports a list entry's label and value, gives the value as the number to call, and can put the
// key back to an empty entry.
CDssKeyBLFList::CDssKeyBLFList() { m_eType = DT_BLFLIST; }

void CDssKeyBLFList::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }

std::string CDssKeyBLFList::GetCallOutNumber() const { return GetValue(); }

void CDssKeyBLFList::ResetDsskeyInfo() {
    m_strLabel = "BLF List";
    UpdateRemoteStatus(CN_BLF_STATUS_UNKOWN);
    m_strValue.clear();
    m_strExtension.clear();
}
