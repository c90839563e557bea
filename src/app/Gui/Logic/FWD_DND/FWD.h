#pragma once
// Forward holders: one phone-wide set of forward settings in the configuration store (CGlobalFWD),
// or one set per account in user.ini sections "Account<N>" (CAccountFWD); and the forward a
// programmable forward key with its own target starts (CMultiFWD). Main thread only.
#include <string>

#include "FWDData.h"

class CBaseFWD {
public:
    CBaseFWD();
    virtual ~CBaseFWD() = default;
    CBaseFWD(const CBaseFWD&) = delete;
    CBaseFWD& operator=(const CBaseFWD&) = delete;

    virtual int ReloadConfig() = 0;
    virtual int Off(int iLineId, int bSave) = 0;
    // The forward key: 1 handled here, 2 the per-account page opened.
    virtual int ProcessFWDKeyPress() = 0;
    virtual CFWDData* GetFwdData(int iLineId) = 0;
    virtual int SaveForwardData(int iLineId) = 0;
    virtual int SendSyncStatusEx(int iSendTypes, int iFirstLine, int iLastLine, int bForce) = 0;

    int GetForwardType(int iLineId);
    FWDElem* GetFWDELemData(int iLineId, int t);
    // Null without an element.
    const char* GetForwardTarget(int iLineId, int t);
    // The state the server reported: taken and saved; 1 when it changed.
    int SyncForwardData(int iLineId, int t, int bOn, const std::string& target, int ringCount);
    int SendSyncStatus(int iSendTypes, int iLineId, int bForce);
    int RemoveSyncStatus(int iSendTypes, int iLineId);

protected:
    int m_iAccountNum;
};

// The phone-wide settings (keys "AlwaysForwardSwitch" ... "NoAnswerForwardDelayTime") and
// "ForwardTypeLastSaved", the last combination of kinds that was on.
class CGlobalFWD : public CBaseFWD {
public:
    int ReloadConfig() override;
    int Off(int iLineId, int bSave) override;
    // Everything off when a kind is on, else the last combination restored.
    int ProcessFWDKeyPress() override;
    CFWDData* GetFwdData(int) override { return &m_data; }
    int SaveForwardData(int iLineId) override;
    int SendSyncStatusEx(int iSendTypes, int iFirstLine, int iLastLine, int bForce) override;

    // Restores the last combination; a kind without a target opens the call-forward list on it.
    int On();

private:
    int SaveForwardElem(int t);
    int LoadForwardElem(int t);

    CFWDData m_data;
};

// Keys of an account's forward settings: a prefix for the kind and a suffix for the field.
enum FWD_KEY_TYPE : int {
    FWD_KEY_ENABLE = 0,
    FWD_KEY_TARGET = 1,
    FWD_KEY_ON_CODE = 2,
    FWD_KEY_OFF_CODE = 3,
    FWD_KEY_TIMEOUT = 4,
};

struct _HREGISTRY_;

// One set per account in /config/user/user.ini, section "Account<N>" (AF_/BF_/TF_ + Enable,
// Target, On_Code, Off_Code; "Timeout" the no-answer ring count, 5 by default).
class CAccountFWD : public CBaseFWD {
public:
    CAccountFWD();
    ~CAccountFWD() override;

    // An account whose section does not open keeps its record as it was.
    int ReloadConfig() override;
    int Off(int iLineId, int bSave) override;
    // Opens the per-account forward page; changes nothing.
    int ProcessFWDKeyPress() override;
    CFWDData* GetFwdData(int iLineId) override;
    int SaveForwardData(int iLineId) override;
    int SendSyncStatusEx(int iSendTypes, int iFirstLine, int iLastLine, int bForce) override;

    static std::string GetFWDKeyName(int t, int key);
    static std::string GetFWDComKeyName(int key);

private:
    int SaveForwardElem(int t, CFWDData& data, _HREGISTRY_* section);
    int LoadForwardElem(int t, CFWDData& data, _HREGISTRY_* section);

    CFWDData* m_pData;
};

// The forward of a programmable key with its own target; only while "DssKeyFWDEnable" is 1.
// Memory only.
class CMultiFWD {
public:
    virtual ~CMultiFWD() = default;

    int IsAvailable() const;
    int IsEnabled() const { return IsAvailable() != 0 && m_bOn != 0 ? 1 : 0; }
    // 0 not available, 2 without a target, else 1.
    int On(int keyIndex, const char* target);
    int Update(int keyIndex, const char* target);
    void Off() {
        m_bOn = 0;
        m_strTarget.clear();
    }
    const char* GetForwardTarget() const { return m_strTarget.c_str(); }
    int GetKeyIndex() const { return m_iKeyIndex; }

private:
    unsigned m_bOn = 0;
    std::string m_strTarget;
    int m_iKeyIndex = -1;
};
