// The LDAP directory key (see DssKeyLDAP.h).
#include "DssKeyLDAP.h"

CDssKeyLDAP::CDssKeyLDAP() { m_eType = DT_LDAP; }

bool CDssKeyLDAP::OnKeyPress() { return false; }

void CDssKeyLDAP::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }
