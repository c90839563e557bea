// The line key (see DssKeyLine.h).
#include "DssKeyLine.h"

#include "DssKeyStubs.h"

CDssKeyLine::CDssKeyLine() { m_eType = DT_LINE; }

bool CDssKeyLine::OnKeyPress() { return false; }

void CDssKeyLine::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }

std::string CDssKeyLine::GetCallOutNumber() const { return std::string(); }

int CDssKeyLine::GetRealBindAccount() const { return dsskey_stub_hooks()->get_real_bind_account(this); }

void CDssKeyLine::UpdateLineStatus(LINE_STATE state) { dsskey_stub_hooks()->update_line_status(this, state); }

void CDssKeyLine::UpdateLineInfo() {}
