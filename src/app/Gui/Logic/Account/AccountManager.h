#pragma once
// The phone application's single list of SIP accounts: loading from the account files, reloading
// one account on a configuration change, the line states that the SIP program broadcasts, the
// default account, network loss, voice-mail counts, state queries and the state dump; and the
// lookups, lists and hot-desking maintenance that the other libraries call.
//
// Main thread only, no locks. Pointers returned by the lookups stay valid only until the list
// changes (a reload, an erase, a full load): use them at once. ACCOUNT_STATUS_CHANGED is delivered
// synchronously, so its receivers run in the middle of a load, a report or an election and must
// not reload or erase accounts.
#include <list>
#include <optional>

#include "Account.h"

struct sipua_user_info_t;

namespace ORV_MsgQueueHelper {
class msgObject;
}

class CAccountManager {
public:
    // The most accounts a full load keeps; only ids below it are loaded.
    static constexpr int kMaxAccountCount = 7;

    static CAccountManager* GetInstance();

    // Registers the message handler, reads the configured default account, runs the automatic
    // account set-up, loads every account and asks the SIP program for their line states.
    bool InitializeObject();
    void UninitializeObject() {}

    // ---- Default account ----
    // The account in state LS_SYSTEM_DEFAULT_ACCOUNT, or null.
    CAccount* GetDefaultAccount();
    // The configured or current default account id.
    int GetDefaultAccountID() const { return m_iDefaultAccountId; }
    bool SetDefaultAccount(CAccount* candidate);
    bool SetDefaultAccount(int id);
    // Stores the id as the configured default ("nDefaultAccount") and elects it.
    void SaveDefaultAccount(int id);
    void NotifyDefaultAccountChanged();
    void SwitchDefaultAccount(bool) {}

    // ---- Loading ----
    void AutoSetAccount();
    void LoadAllLineAccount();
    void LoadLineAccountById(int id);
    void PrintAllAccountInfo() const;

    // ---- Line states ----
    bool LineStateChange(int id, LINE_STATE state, const char* failureText);
    void RefreshLineStateById(int id);
    void RefreshAllLineState();
    void CheckNetworkStatus();
    void ProcessAccountDeviceTip();

    // ---- Messages ----
    void RegisterMsg();
    static int OnAccountMessage(ORV_MsgQueueHelper::msgObject& msg);
    bool OnLineStateChange(ORV_MsgQueueHelper::msgObject& msg);
    bool OnLineConfigChange(ORV_MsgQueueHelper::msgObject& msg);
    bool OnNetworkStateChange(ORV_MsgQueueHelper::msgObject& msg);
    bool OnNewVoiceMessage(ORV_MsgQueueHelper::msgObject& msg);

    int GetLastVMailAccountId() const { return m_iLastVMailAccountId; }

    // ---- Lookups: the first match in id order, or null ----
    // Hides a direct-IP account while "EnableDirectIPCall" is 0.
    CAccount* GetAccountByAccountId(int id);
    // With a null server the first account of that user.
    CAccount* GetAccountBySIPName(const char* user, const char* server);
    CAccount* GetAccountByServerName(const char* server);
    // "user@server".
    CAccount* GetAccountByFullName(const char* address);
    // The record's user and host fields (SIPUA_USER_INFO_SIZE bytes); null gives null.
    CAccount* GetAccountByUserInfo(const sipua_user_info_t* info);
    CAccount* GetDirectIPAccount();
    CAccount* GetNoEmptyServerAccount();
    // The default account while it is usable (unless skipped), else the first usable account that
    // is not special.
    CAccount* GetUsableAccount(bool skipDefault);
    int GetHotelingAccountId();
    int GetACDAccountId();

    // ---- Lists and counts ----
    void GetAccountList(std::list<CAccount>& out, bool skipSpecial) const;
    int GetAccountNum(bool skipSpecial) const;
    bool GetValidAccountList(std::list<CAccount>& out) const;
    int GetUsableAccountCount();
    int GetMaxAccountNum(bool oneLess) const { return oneLess ? kMaxAccountCount - 1 : kMaxAccountCount; }
    bool IsAllowIPCall() const;
    bool IsAllAccountDisable() const;

    // ---- Hot desking ----
    void EmptyAccountById(int id);
    void EmptyAllAccount();
    void EraseAccountById(int id);
    void EraseAllAccount();

private:
    CAccountManager() = default;
    CAccountManager(const CAccountManager&) = delete;
    CAccountManager& operator=(const CAccountManager&) = delete;

    // The element with this id, whatever lookups hide.
    CAccount* FindAccount(int id);
    void SortList() { m_listAccount.sort(); }
    void WriteAllAccountState();

    std::list<CAccount> m_listAccount;
    // The default account is kept by id and looked up at each use: a reload or an erase removes
    // list elements, and no reference may outlive its element.
    std::optional<int> m_defaultAccount;
    int m_iDefaultAccountId = 0;
    int m_iMaxAccountCount = kMaxAccountCount;
    int m_iLastVMailAccountId = -1;
    int m_iUsableAccountCount = -1;
    bool m_bRegistered = false;
};
