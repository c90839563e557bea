// The directed-pickup key (see DssKeyPickUp.h).
#include "DssKeyPickUp.h"

CDssKeyPickUp::CDssKeyPickUp() { m_eType = DT_PICKUP; }

bool CDssKeyPickUp::OnKeyPress() { return false; }

void CDssKeyPickUp::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }

std::string CDssKeyPickUp::GetCallOutNumber() const { return GetValue(); }
