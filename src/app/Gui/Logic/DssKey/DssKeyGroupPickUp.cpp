// The group-pickup key (see DssKeyGroupPickUp.h).
#include "DssKeyGroupPickUp.h"

#include "AccountInterface.h"

namespace {

// Prefers the key's own value to the account's pickup code as the number to call. The press tests
// that number first: when both are empty it returns false and starts no call. The constructor
// marks calls as pickups.
constexpr int kGroupPickup = 0;
// The call mark of a pickup.
constexpr int kPickupCall = 1;

}  // namespace

CDssKeyGroupPickUp::CDssKeyGroupPickUp() {
    m_eType = DT_GROUP_PICKUP;
    m_callOutParam.iCallOutType = kPickupCall;
}

bool CDssKeyGroupPickUp::OnKeyPress() { return !GetCallOutNumber().empty() && CallOutByDsskey(); }

void CDssKeyGroupPickUp::GetDataForUI(DssKeyLogicData* data, bool defaults) {
    FillCallRecord(data, defaults, "Group Pick Up");
}

std::string CDssKeyGroupPickUp::GetCallOutNumber() const {
    return !m_strValue.empty() ? m_strValue : acc_GetPickupCodeByType(GetRealAccount(), kGroupPickup);
}
