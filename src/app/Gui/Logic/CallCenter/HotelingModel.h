#pragma once
// Hoteling: a guest logs on to the phone's hoteling account with a user id and password. The model
// keeps the account, the credentials of the last log-in, the state and guest address the server
// reported, stores the credentials and the auto-log-in switch in the account's configuration and
// posts log-in and log-out requests to the SIP program. Main thread only.
#include <string>

#include "CallCenterData.h"

struct hoteling_Request {
    std::string m_strUserId;
    std::string m_strPassword;
    int m_eStatus = -1;  // 1 log in, 0 log out
    bool m_bAutoLogin = false;

    hoteling_Request() { Reset(); }
    void Reset() {
        m_strUserId.clear();
        m_strPassword.clear();
        m_eStatus = -1;
        m_bAutoLogin = false;
    }
};

class HotelingModel {
public:
    // The account is the account manager's hoteling account.
    HotelingModel();
    virtual ~HotelingModel() = default;

    // SIP_MSG_HOTELING_ACTION (state, 0) with the 200-byte block of the model's credentials;
    // whether it was posted.
    bool ReqChangeHotelingStatus(hoteling_Request& request);
    // The configured "AccountHotelingUserID".
    void GetUserId(std::string& out) const;
    bool IsAutoLogin() const;
    int GetAccountId() const { return m_iAccountId; }
    void SetAccountId(int account) { m_iAccountId = account; }
    HOTELING_STATUS GetStatus() const { return m_eStatus; }
    void SetStatus(HOTELING_STATUS status) { m_eStatus = status; }
    const std::string& GetDisPlayName() const { return m_strDisplayName; }
    void SetDisPlayName(const std::string& name) { m_strDisplayName = name; }

private:
    int m_iAccountId = -1;
    std::string m_strUserId;
    std::string m_strPassword;
    HOTELING_STATUS m_eStatus = -1;
    std::string m_strDisplayName;
};
