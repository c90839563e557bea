// The directed-pickup key (see DssKeyPickUp.h).
#include "DssKeyPickUp.h"

#include "AccountInterface.h"
#include "DssKeyTalkSeam.h"

namespace {

constexpr int kDirectedPickup = 1;
// The call mark of a pickup.
constexpr int kPickupCall = 1;

}  // namespace

CDssKeyPickUp::CDssKeyPickUp() {
    m_eType = DT_PICKUP;
    m_callOutParam.iCallOutType = kPickupCall;
}

bool CDssKeyPickUp::OnKeyPress() {
    const dsskeyx_talk_t* talk = dsskey_talk();
    if (talk != nullptr && m_strValue.empty() && talk->focused_session() == nullptr) {
        talk->enter_dial_ui(this);  // the user types the extension to pick up
        return true;
    }
    return CallOutByDsskey();
}

void CDssKeyPickUp::GetDataForUI(DssKeyLogicData* data, bool defaults) { FillCallRecord(data, defaults, "Pick Up"); }

std::string CDssKeyPickUp::GetCallOutNumber() const {
    if (m_strValue.empty()) return std::string();
    return acc_GetPickupCodeByType(GetRealAccount(), kDirectedPickup) + m_strValue;
}
