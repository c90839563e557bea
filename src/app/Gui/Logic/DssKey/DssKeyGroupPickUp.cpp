// The group-pickup key (see DssKeyGroupPickUp.h).
#include "DssKeyGroupPickUp.h"

CDssKeyGroupPickUp::CDssKeyGroupPickUp() { m_eType = DT_GROUP_PICKUP; }

bool CDssKeyGroupPickUp::OnKeyPress() { return false; }

void CDssKeyGroupPickUp::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }

std::string CDssKeyGroupPickUp::GetCallOutNumber() const { return GetValue(); }
