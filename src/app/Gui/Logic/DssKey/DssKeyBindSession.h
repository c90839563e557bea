#pragma once
// The base of the keys that act on a call and keep the call's session bound to them (line, shared
// line, speed dial, pickup, paging, park, voice mail, meet-me and the busy-lamp-field family): the
// key's account, the options of the calls it places, the press through the call logic's sessions,
// and what happens when a session lets go of the key.
#include <string>

#include "CallOutParam.h"
#include "DssKey.h"

class CDssKeyBindSession : public CDssKey {
public:
    CDssKeyBindSession() = default;
    // Deletes the call logic's binding of any session to this key first.
    ~CDssKeyBindSession() override;

    // As the base, then the account from the record's line.
    void InitDssKeyImpl(DssKeyLogicData& data) override;
    // The account the key calls on; -1: the first usable one.
    virtual int GetRealAccount() const;
    // The number or URI the key calls.
    virtual std::string GetCallOutNumber() const = 0;
    // A session let go of the key: a light that local sessions own goes dark.
    virtual void ProcessUnbindDsskey();

    // Places or acts on a call for the key; false when nothing handled it.
    bool CallOutByDsskey();
    // The options of the calls the key places.
    CallOut_Param* GetCallOutParam() { return &m_callOutParam; }

protected:
    // The record of a calling key: type, key index, value, the account (GetRealAccount) and the
    // label, or with defaults and no label of its own the given default.
    void FillCallRecord(DssKeyLogicData* data, bool defaults, const std::string& defaultLabel) const;

    CallOut_Param m_callOutParam;
    int m_iAccount = -1;
};
