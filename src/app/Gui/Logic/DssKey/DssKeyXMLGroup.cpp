// The remote phone book key (see DssKeyXMLGroup.h).
#include "DssKeyXMLGroup.h"

CDssKeyXMLGroup::CDssKeyXMLGroup() { m_eType = DT_XMLGROUP; }

bool CDssKeyXMLGroup::OnKeyPress() { return false; }

void CDssKeyXMLGroup::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }
