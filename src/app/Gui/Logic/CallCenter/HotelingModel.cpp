// The hoteling model (see HotelingModel.h).
#include "HotelingModel.h"

#include "CallCenterLog.h"
#include "CallCenterSeam.h"
#include "knobstore.h"
#include "ua/core/sipua_msg_ids.h"

namespace {

std::string Key(const char* key, int account) { return configParser_GetAccountConfigName(key, account); }

}  // namespace

HotelingModel::HotelingModel() {
    const agentdeskx_accounts_t* accounts = callcenter_accounts();
    // Without the accounts' table the account stays -1, and ReqChangeHotelingStatus then answers
    // false.
    m_iAccountId = accounts != nullptr ? accounts->hoteling_account_id() : -1;
}

bool HotelingModel::ReqChangeHotelingStatus(hoteling_Request& request) {
    if (m_iAccountId == -1 || !callcenter_account_exists(m_iAccountId)) return false;
    // Only a log-in with a user id replaces the stored credentials. A log-out, or a log-in without
    // an id, goes out with those the model already holds.
    if (request.m_eStatus == 1 && !request.m_strUserId.empty()) {
        m_strUserId = request.m_strUserId;
        configParser_SetConfigString(Key("AccountHotelingUserID", m_iAccountId), m_strUserId);
        m_strPassword = request.m_strPassword;
        // A typed password is written to the configuration only with auto-log-in; without it, it
        // serves this session and the configured one stays as it was. An empty password falls back
        // to the configured one.
        if (request.m_bAutoLogin && !m_strPassword.empty())
            configParser_SetConfigString(Key("AccountHotelingPassword", m_iAccountId), m_strPassword);
        else if (request.m_strPassword.empty())
            m_strPassword = configParser_GetConfigString(Key("AccountHotelingPassword", m_iAccountId));
        configParser_SetConfigInt(Key("AccountHotelingAutoLoginSwitch", m_iAccountId), request.m_bAutoLogin ? 1 : 0);
    }
    acd_accout block;
    // The block is filled from the model, not from the request, because the password may just have
    // come from the configuration.
    block.Fill(m_strUserId, m_strPassword);
    CALLCENTER_LOG("Hoteling UserID(%s)\n", m_strUserId.c_str());
    CALLCENTER_LOG("Hoteling req status(%d)\n", request.m_eStatus);
    return callcenter_post(m_iAccountId, SIP_MSG_HOTELING_ACTION, static_cast<unsigned>(request.m_eStatus), 0,
                           static_cast<int>(sizeof(block)), &block);
}

void HotelingModel::GetUserId(std::string& out) const {
    out = configParser_GetConfigString(Key("AccountHotelingUserID", m_iAccountId));
}

bool HotelingModel::IsAutoLogin() const {
    return configParser_GetConfigInt(Key("AccountHotelingAutoLoginSwitch", m_iAccountId)) == 1;
}
