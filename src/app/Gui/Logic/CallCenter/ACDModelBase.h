#pragma once
// The ACD models: the phone's side of one agent in a call centre. CACDModelBase (type 0) stands in
// while no account runs ACD and requests nothing; CACDModelCosmocom (type 1) hands log-in and state
// changes to the SIP program's ACD action. The model for the server with CSTA agent states is
// ACDModel (type 2, ACDModel.h). Main thread only.
#include "CallCenterData.h"
#include "orv_thread.h"

class CACDModelBase : public ORV_MsgQueueHelper::chMsgProcesser {
public:
    CACDModelBase() = default;
    ~CACDModelBase() override = default;

    // 0: the plain model requests nothing.
    virtual int ReqLogin(acd_accout* block);
    virtual int ReqChangeACDStatus(ACD_ACTION action);
    virtual int ProcessAfterLogin();
    virtual void SetAccountId(int account) { m_iAccountId = account; }
    virtual void SetStatus(ACD_STATUS status) { m_eStatus = status; }

    void Set_ACDType(ACD_TYPE type) { m_eType = type; }
    ACD_TYPE Get_ACDType() const { return m_eType; }
    int GetAccountId() const { return m_iAccountId; }
    ACD_STATUS GetAcdStatus() const { return m_eStatus; }

protected:
    ACD_TYPE m_eType = ACD_TYPE_NONE;
    int m_iAccountId = -1;
    ACD_STATUS m_eStatus = AS_LOGOFF;
};

class CACDModelCosmocom : public CACDModelBase {
public:
    CACDModelCosmocom() { Set_ACDType(ACD_TYPE_COSMOCOM); }
    ~CACDModelCosmocom() override = default;

    // SIP_MSG_ACD_ACTION (account, 0) with the 200-byte block; 0 without block or account.
    int ReqLogin(acd_accout* block) override;
    // SIP_MSG_ACD_ACTION (account, action) without data; 0 without account.
    int ReqChangeACDStatus(ACD_ACTION action) override;
};
