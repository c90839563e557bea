#pragma once
// The base of every programmable key: identifier, type, label, value and owning module; the key's
// light through the key panel; the operations the key module and the key manager call.
#include <cstdint>
#include <string>

#include "DssKeyInfo.h"
#include "DssKeyLogicData.h"

class CDssKeyModule;

class CDssKey {
public:
    CDssKey() = default;
    // Turns the key's light off.
    virtual ~CDssKey();
    CDssKey(const CDssKey&) = delete;
    CDssKey& operator=(const CDssKey&) = delete;

    // The key's action when pressed; whether it acted.
    virtual bool OnKeyPress() = 0;
    // Fills the record the key panel shows; with defaults, a key type may put its default label in.
    virtual void GetDataForUI(DssKeyLogicData* data, bool defaults) = 0;
    // The remote state of what the key watches; the base ignores it.
    virtual void UpdateRemoteStatus(char status);
    // Whether the timer is the key's (and handled); the base has none.
    virtual bool OnTimer(uintptr_t id);
    // Lights the key with a light code: 0 (and any code outside 1-15) off; 1 green, 2 red, 3 orange
    // steady; 4-7 red, 8-11 green, 12-15 orange with flash 4, 3, 2, 1. The flag is not used here.
    virtual void LightCtrl(int code, bool flag);
    // Takes the key's own fields from its record: label and value.
    virtual void InitDssKeyImpl(DssKeyLogicData& data);

    DssKey_Type GetDsskeyType() const { return m_eType; }
    // The key index within the module.
    int GetDsskeyID() const { return m_keyInfo.KeyIndex(); }
    int GetMouleType() const { return m_keyInfo.ModuleType(); }
    DSSKEYINFO GetKeyInfo() const { return m_keyInfo; }
    std::string GetLabel() const { return m_strLabel; }
    std::string GetValue() const { return m_strValue; }
    // The owning module's expansion index; -1 for a key without a module.
    int GetEXPModuleIndex() const;

    // Binds a new key to its module (the factory's call right after construction): identifier,
    // the key's fields from the module's record, and a dark light.
    void InitDssKey(int keyIndex, CDssKeyModule* module);
    // Shows a status on the key panel without changing the key.
    void UpdateStatus(int status);
    // Whether the key's light belongs to a remote state rather than to local sessions.
    bool IsStatusCtrlByRemote() const;

protected:
    // The least record of a key: its label and value.
    void FillLabelAndValue(DssKeyLogicData* data) const;
    // The record of a key that acts on calls: type, key index, the value (when asked for) and the
    // label, or with defaults and no label of its own the given default.
    void FillActionRecord(DssKeyLogicData* data, bool defaults, const std::string& defaultLabel, bool withValue) const;

    DSSKEYINFO m_keyInfo;
    DssKey_Type m_eType = static_cast<DssKey_Type>(-1);
    std::string m_strLabel;
    std::string m_strValue;
    CDssKeyModule* m_pModule = nullptr;
};
