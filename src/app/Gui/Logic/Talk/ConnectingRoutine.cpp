// Call state 4, an outgoing call waiting for the far end (see ConnectingRoutine.h).
#include "ConnectingRoutine.h"

#include "SingleSession.h"

SESSION_STATE CConnectingRoutine::GetHostSessionState() {
    return HasTransferSponsor() ? SESSION_CONNECTING_TRAN : SESSION_CONNECTING;
}

bool CConnectingRoutine::HasTransferSponsor() const {
    return m_pCallSession != nullptr && m_pCallSession->GetSponsorSession(SPONSOR_TRAN) != nullptr;
}
