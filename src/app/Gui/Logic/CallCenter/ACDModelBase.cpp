// The plain and the Cosmocom ACD models (see ACDModelBase.h).
#include "ACDModelBase.h"

#include <algorithm>
#include <cstring>

#include "CallCenterSeam.h"
#include "ua/core/sipua_msg_ids.h"

void acd_accout::Fill(const std::string& user, const std::string& password) {
    std::memset(this, 0, sizeof(*this));
    std::memcpy(szUserId, user.data(), std::min(user.size(), kTextSize - 1));
    std::memcpy(szPassword, password.data(), std::min(password.size(), kTextSize - 1));
}

bool callcenter_account_exists(int account) {
    const agentdeskx_accounts_t* accounts = callcenter_accounts();
    return account >= 0 && accounts != nullptr && accounts->exists(account);
}

bool callcenter_post(int account, int id, unsigned wParam, int lParam, int size, const void* data) {
    const agentdeskx_accounts_t* accounts = callcenter_accounts();
    return account >= 0 && accounts != nullptr && accounts->post(account, id, wParam, lParam, size, data);
}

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
