// The plain and the Cosmocom ACD models (see ACDModelBase.h).
#include "ACDModelBase.h"

#include "CallCenterSeam.h"
#include "ua/core/sipua_msg_ids.h"

// Lets callers treat an account without ACD and a Cosmocom account alike: the plain model answers
// 0 to every request, while the Cosmocom model posts one message per request, with 0 also meaning
// that block or account is lacking.
int CACDModelBase::ReqLogin(acd_accout*) { return 0; }
int CACDModelBase::ReqChangeACDStatus(ACD_ACTION) { return 0; }
int CACDModelBase::ProcessAfterLogin() { return 0; }

int CACDModelCosmocom::ReqLogin(acd_accout* block) {
    if (block == nullptr || m_iAccountId == -1) return 0;
    return callcenter_post(m_iAccountId, SIP_MSG_ACD_ACTION, static_cast<unsigned>(m_iAccountId), AA_LOGIN,
                           static_cast<int>(sizeof(*block)), block);
}

int CACDModelCosmocom::ReqChangeACDStatus(ACD_ACTION action) {
    if (m_iAccountId == -1) return 0;
    return callcenter_post(m_iAccountId, SIP_MSG_ACD_ACTION, static_cast<unsigned>(m_iAccountId), action);
}
