#pragma once
// Do-not-disturb state: one state with its codes and what is still to be sent to the server
// (CDNDData), and its two holders: one phone-wide state in the configuration store (CGlobalDND)
// and one state per account in user.ini sections "DNDAccount<N>" (CAccountDND). Main thread only.
#include "FWD_DNDCommon.h"
#include "FeatureCodeInfo.h"

class CDNDData {
public:
    // Takes the state and codes (a null code is left as it is); 1 when anything changed. A
    // change of state leaves every kind pending, a change of a code alone the feature code.
    int SetDNDData(int bOn, const char* onCode, const char* offCode);
    void AddSyncSendTypes(int mask) { m_iSyncSendTypes |= mask; }
    void RemoveSyncSendTypes(int mask) { m_iSyncSendTypes &= ~mask; }
    // Sends the requested kinds that are pending (or all requested ones with bForce) for the
    // account: feature sync, then feature code, then action URL; with bRemoveTypes each kind
    // sent stops being pending. 0 when nothing was requested, else 1.
    int SendSyncStatus(int iSendTypes, int iLineId, int bForce, int bRemoveTypes);
    int SendFeatureSync(int iLineId);
    int SendFeatureCode(int iLineId);
    int SendActionURL(int iLineId);

    int IsOn() const { return m_bOn; }
    int GetSyncSendTypes() const { return m_iSyncSendTypes; }
    const CCodeInfo& GetCodes() const { return m_codes; }

private:
    int m_bOn = 0;
    int m_bChanged = 0;
    CCodeInfo m_codes;
    int m_iSyncSendTypes = 0;
};

class CBaseDND {
public:
    CBaseDND();
    virtual ~CBaseDND() = default;
    CBaseDND(const CBaseDND&) = delete;
    CBaseDND& operator=(const CBaseDND&) = delete;

    // Loads the stored state; whether it changed anything (the per-account holder: 1).
    virtual int ReloadConfig() = 0;
    // Switches the line's state; 1 when it changed (and was saved with bSave).
    virtual int Switch(int iLineId, int bOn, int bSave) = 0;
    // Sends the requested kinds for the line (ALL_LINES_ID: accounts 0 to 5 in order).
    virtual int SendSyncStatus(int iSendTypes, int iLineId, int bForce);
    // The state the server reported: taken and saved; 1 when it changed.
    virtual int SyncDNDData(int iLineId, int bOn);
    // The DND key: 1 toggled, 2 the per-account page opened.
    virtual int ProcessDNDKeyPress() = 0;
    virtual CDNDData* GetDNDData(int iLineId) = 0;
    virtual int SaveDNDData(int iLineId) = 0;
    virtual int SendSyncStatusEx(int iSendTypes, int iFirstLine, int iLastLine, int bForce) = 0;

    int IsDNDOn(int iLineId);
    // Stops the kinds being pending for the line's records; 0 when a record was missing.
    int RemoveSyncStatus(int iSendTypes, int iLineId);
    int Off(int iLineId, int bSave) { return Switch(iLineId, 0, bSave); }

protected:
    int m_iAccountNum;
};

// The phone-wide state ("DndStatus", "DndOnCode", "DndOffCode"); a line id only chooses the
// accounts a synchronisation goes out for.
class CGlobalDND : public CBaseDND {
public:
    int ReloadConfig() override;
    int Switch(int iLineId, int bOn, int bSave) override;
    int ProcessDNDKeyPress() override;
    CDNDData* GetDNDData(int) override { return &m_data; }
    int SaveDNDData(int) override;
    // Sends for each line and only then stops the kinds being pending.
    int SendSyncStatusEx(int iSendTypes, int iFirstLine, int iLastLine, int bForce) override;

private:
    CDNDData m_data;
};

// One state per account in /config/user/user.ini, section "DNDAccount<N>" ("DND", "DND_On_Code",
// "DND_Off_Code"); a section that does not exist is skipped.
class CAccountDND : public CBaseDND {
public:
    CAccountDND();
    ~CAccountDND() override;

    int ReloadConfig() override;
    int Switch(int iLineId, int bOn, int bSave) override;
    // Opens the per-account DND page; changes nothing.
    int ProcessDNDKeyPress() override;
    CDNDData* GetDNDData(int iLineId) override;
    int SaveDNDData(int iLineId) override;
    // Each kind sent stops being pending for its account at once.
    int SendSyncStatusEx(int iSendTypes, int iFirstLine, int iLastLine, int bForce) override;

private:
    CDNDData* m_pData;
};
