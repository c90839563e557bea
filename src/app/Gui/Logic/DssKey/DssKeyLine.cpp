// The line key (see DssKeyLine.h).
#include "DssKeyLine.h"

#include "DssKeyLog.h"
#include "DssKeyStubs.h"

namespace {

// Red with a slow flash.
constexpr int kParkedLight = 7;

}  // namespace

CDssKeyLine::CDssKeyLine() { m_eType = DT_LINE; }

bool CDssKeyLine::OnKeyPress() { return false; }

void CDssKeyLine::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }

std::string CDssKeyLine::GetCallOutNumber() const { return std::string(); }

int CDssKeyLine::GetRealBindAccount() const { return dsskey_stub_hooks()->get_real_bind_account(this); }

void CDssKeyLine::UpdateLineStatus(LINE_STATE state) { dsskey_stub_hooks()->update_line_status(this, state); }

void CDssKeyLine::UpdateLineInfo() {}

void CDssKeyLine::SetLightStatus(BLF_STATUS_CODE status, int on) {
    DSSKEY_LOG(LOGSINK_DETAIL, "CDssKeyLine::SetLightStatus eStatus:[%d] bOn:[%d]\n", status, on);
    m_eSCAStatus = status;
    m_bSCALightOn = on;
}

void CDssKeyLine::ProcessSCALight() {
    DSSKEY_LOG(LOGSINK_DETAIL, "CDssKeyLine::ProcessSCALight():%d %d\n", m_bSCALightOn, m_eSCAStatus);
    if (m_eSCAStatus == CN_BLF_STATUS_PARKED) LightCtrl(m_bSCALightOn ? kParkedLight : 0, false);
}
