#pragma once
// Flat functions and key classes of the programmable keys for the other libraries.
#include <string>
#include <utility>

#include "ua/sipua_msg_ids.h"

class CAccount;
struct CallOut_Param;

// The type of a programmable key (the key table's numbers; only those named here are used by name).
enum DssKey_Type : int {
    DT_CONFERENCE = 1,
    DT_FORWARD = 2,
    DT_TRANSFER = 3,
    DT_PICKUP = 9,
    DT_CALLPARK = 10,
    DT_VOICEMAIL = 12,
    DT_SPEEDDIAL = 13,
    DT_INTERCOM = 14,
    DT_LINE = 15,
    DT_BLF = 16,
    DT_GROUP_PICKUP = 23,
    DT_PAGING = 24,
    DT_RECORD = 25,
    DT_URL_RECORD = 35,
    DT_BLFLIST = 39,
    DT_PREFIX = 40,
    DT_MEET_ME_CONFERENCE = 55,
    DT_RETRIEVE_PARK = 56,
};

// A key's identity as the key library passes it to its own functions: module type, expansion-module
// index and key index packed into one value.
struct DSSKEYINFO {
    explicit DSSKEYINFO(int packed) : iPacked(packed) {}
    int iPacked;
};

// A programmable key.
class CDssKey {
public:
    CDssKey(DssKey_Type type, int id, std::string value = std::string(), std::string label = std::string())
        : m_eType(type), m_iDsskeyID(id), m_strValue(std::move(value)), m_strLabel(std::move(label)) {}
    virtual ~CDssKey() = default;
    CDssKey(const CDssKey&) = delete;
    CDssKey& operator=(const CDssKey&) = delete;

    DssKey_Type GetDsskeyType() const { return m_eType; }
    // The key's id: module type, expansion-module index and key index packed.
    int GetDsskeyID() const { return m_iDsskeyID; }
    // The expansion module that holds the key (-1: a key of the phone itself).
    int GetEXPModuleIndex() const;
    // The key's configured value (a number or URI).
    const std::string& GetValue() const { return m_strValue; }
    // The key's label.
    const std::string& GetLabel() const { return m_strLabel; }
    // The lamp follows a status from the server (busy-lamp field and the like).
    bool IsStatusCtrlByRemote() const;
    // Switches the lamp: 0 off, 1 a key in use, 9 a ringing call, 10 a held call; with flag the
    // page button of the key's page too.
    virtual void LightCtrl(int lightType, bool flag);

private:
    DssKey_Type m_eType;
    int m_iDsskeyID;
    std::string m_strValue;
    std::string m_strLabel;
};

// A key that binds to call sessions (line, busy-lamp field, meet-me conference and the like).
class CDssKeyBindSession : public CDssKey {
public:
    using CDssKey::CDssKey;
    // Removes the key's binding to a call session.
    ~CDssKeyBindSession() override;
    // A call session was unbound from the key.
    virtual void ProcessUnbindDsskey();
    // The number a press calls: the key's value.
    virtual std::string GetCallOutNumber() const { return GetValue(); }
    // The account id the key calls on; -1 when none is chosen.
    int GetRealAccount() const;
    // The key's options for the calls it places (the call logic's CallOut_Param); null: none.
    CallOut_Param* GetCallOutParam();
};

// A meet-me conference key: it calls the bridge and sends its digits once answered.
class CDssKeyMeetMeConference : public CDssKeyBindSession {
public:
    CDssKeyMeetMeConference(int id, std::string value) : CDssKeyBindSession(DT_MEET_ME_CONFERENCE, id, std::move(value)) {}
    // The digits sent after the call is answered.
    std::string GetAutoDTMF() const;
};

// A busy-lamp-field key (or one of a busy-lamp-field list): it watches an extension on a line.
class CDssKeyBLFBase : public CDssKeyBindSession {
public:
    CDssKeyBLFBase(DssKey_Type type, int id, std::string value, int lineId, std::string extension)
        : CDssKeyBindSession(type, id, std::move(value)), m_iLineID(lineId), m_strExtension(std::move(extension)) {}
    // The account id of the key's line.
    int GetLineID() const { return m_iLineID; }
    // The monitored extension.
    const std::string& GetExtension() const { return m_strExtension; }

private:
    int m_iLineID;
    std::string m_strExtension;
};

// A line key.
class CDssKeyLine : public CDssKeyBindSession {
public:
    explicit CDssKeyLine(int id = -1) : CDssKeyBindSession(DT_LINE, id) {}
    // The account id the line key is bound to.
    int GetRealBindAccount() const;
    // Shows a line state on the key; 10 shows the line as used by a call.
    void UpdateLineStatus(LINE_STATE state);
};

// The keys of the key modules.
class CDssKeyManager {
public:
    static CDssKeyManager* GetInstance();
    // The key of an absolute key index; null without one.
    CDssKey* GetDsskeyInfoByKeyIndex(int index);
    // The first line key of the account to which no call session is bound; null without one.
    CDssKeyBindSession* GetUnboundLineDsskey(CAccount* account);

private:
    CDssKeyManager() = default;
};

// The call logic's removal of a destroyed key's binding, found at run time among the program's
// libraries (the call logic links the keys, so the keys do not link it):
//   extern "C" void dsskeyx_unbind_destroyed_key(CDssKeyBindSession* key);
constexpr char DSSKEYX_UNBIND_DESTROYED_KEY[] = "dsskeyx_unbind_destroyed_key";
typedef void (*dsskeyx_unbind_fn)(CDssKeyBindSession* key);

// Starts the expansion modules, the key manager and the pickup menu.
void dsskey_Init();
// The key's value (its number); false without a key.
bool dsskey_GetDsskeyValue(const CDssKey* key, std::string& value);
// Sets a key's status (1 active, 0 idle) and its light.
void dsskey_UpdateStatus(DSSKEYINFO key, int status);

// The automatic busy-lamp-field list is marked as needing an update.
bool dsskey_IsNeedUpdateBlfList();
// Clears that mark and asks the SIP program for the list again; 1.
int dsskey_QueryBlfList();
// Sends the wireless-headset adapter on expansion-module port `index` a command (0 open its audio
// link, 1 close it, 2 ring it); -14 while the expansion-module device is not open, else the device
// request's result.
int dsskey_EHSCtrl(int index, int command);
