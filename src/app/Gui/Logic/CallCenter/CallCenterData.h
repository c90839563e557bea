#pragma once
// Records, states and notification ids of the call centre (ACD) and hoteling.
#include <algorithm>
#include <cstring>
#include <string>

#include "orv_msg.h"

// The call-centre platform of the ACD model.
using ACD_TYPE = int;
constexpr ACD_TYPE ACD_TYPE_NONE = 0;
constexpr ACD_TYPE ACD_TYPE_COSMOCOM = 1;
constexpr ACD_TYPE ACD_TYPE_BROADSOFT = 2;

// The agent state the server reports.
using ACD_STATUS = int;
constexpr ACD_STATUS AS_LOGOFF = 0;
constexpr ACD_STATUS AS_AVAILABLE = 1;
constexpr ACD_STATUS AS_UNAVAILABLE = 2;
constexpr ACD_STATUS AS_WRAPUP = 3;

// A requested change of the agent state.
using ACD_ACTION = int;
constexpr ACD_ACTION AA_LOGIN = 0;
constexpr ACD_ACTION AA_AVAIL = 1;
constexpr ACD_ACTION AA_UNAVAIL = 2;
constexpr ACD_ACTION AA_LOGOUT = 3;
constexpr ACD_ACTION AA_WRAPUP = 4;

// The hoteling state the server reports: -1 none yet, 0 logged out, 1 a guest logged in.
using HOTELING_STATUS = int;

// The queue state of the call-centre queue status.
constexpr int kQueueStateUnknown = -1;
constexpr int kQueueStateEmpty = 0;
constexpr int kQueueStateNormal = 1;
constexpr int kQueueStateThresholdExceeded = 2;

struct CallCenterQueueStatus {
    std::string m_strUserId;     // "ccUserId"
    std::string m_strQueueName;  // the resource's "name"
    int m_eStatus = kQueueStateUnknown;

    CallCenterQueueStatus() { Reset(); }
    void Reset() {
        m_strUserId.clear();
        m_strQueueName.clear();
        m_eStatus = kQueueStateUnknown;
    }
};

struct Supervisor {
    std::string m_strName;
    std::string m_strNumber;
};

struct DispCode {
    std::string m_strCode;
    std::string m_strName;
};

// What the user gives to log on.
struct ACDLogin {
    std::string m_strUserId;
    std::string m_strPassword;
    bool m_bRemember = false;  // hoteling: the auto-log-in switch
    bool m_bACD = false;       // true: an ACD log-on; false: a hoteling log-in
};

// The 200-byte log-in block of the SIP program's ACD and hoteling actions: the user id in bytes
// 0 to 99 and the password in bytes 100 to 199, each NUL-terminated, every other byte zero.
struct acd_accout {
    static constexpr std::size_t kTextSize = 100;
    char szUserId[kTextSize];
    char szPassword[kTextSize];

    // Zeroes the block and copies each text cut to 99 characters.
    void Fill(const std::string& user, const std::string& password) {
        std::memset(this, 0, sizeof(*this));
        std::memcpy(szUserId, user.data(), std::min(user.size(), kTextSize - 1));
        std::memcpy(szPassword, password.data(), std::min(password.size(), kTextSize - 1));
    }
};
static_assert(sizeof(acd_accout) == 200, "the SIP program reads 200 bytes");

// Notifications of the call centre (in-process, to "app_ziRazod").
constexpr MSGID ACD_STATE_CHANGED = 0x9E7;         // account, agent state, the reason name
constexpr MSGID ACD_QUEUE_STATUS_CHANGED = 0x9E9;  // account, queue state
constexpr MSGID ACD_STATUS_UPDATE_TO_UI = 0x9EA;   // account, agent state
constexpr MSGID ACD_ACTION_RESULT = 0x9EB;         // account, result
constexpr MSGID ACD_TIMEOUT = 0x9EC;               // a state request went unanswered
constexpr MSGID HOTELING_STATUS_CHANGED = 0x9F2;   // account, hoteling state, the guest address
constexpr MSGID HOTELING_TIMEOUT = 0x9F3;          // a hoteling log-in went unanswered

// The SIP program's answer to an ACD action (Cosmocom servers).
constexpr MSGID PHONE_MSG_ACD_ACTION_RESULT = 0xA002D;
