#pragma once
// The processors of the server feature synchronisation, one class per feature: each applies the
// server's event element of its feature to an account, or builds the phone's change request of
// its feature as a one-line ECMA-323 (edition 3) document. Short-lived; main thread only.
#include <pugixml.hpp>
#include <string>

#include "modFWD_DND.h"

namespace NS_CU {

// The sync kinds of the requests.
enum { SYNC_TYPE_DND = 1, SYNC_TYPE_FORWARD = 5 };

// 2 and 4 stay, every other value is the always-forward type 1.
ForwardType TransForwardType(unsigned type);

class CSyncProcessBase {
public:
    explicit CSyncProcessBase(int syncType) : m_iSyncType(syncType) {}
    virtual ~CSyncProcessBase() = default;
    CSyncProcessBase(const CSyncProcessBase&) = delete;
    CSyncProcessBase& operator=(const CSyncProcessBase&) = delete;

    // Applies the event element to the account; whether it was applied.
    virtual bool ProcessXmlInfo(pugi::xml_node node, int account) = 0;
    // Fills the request document; false when it cannot be built.
    virtual bool AddSyncDataToXml(pugi::xml_document& doc) const = 0;

    // The request of the account as one line behind the ISO-8859-1 declaration; empty when it
    // cannot be built.
    std::string GetXmlSyncData(int account);

    int GetSyncType() const { return m_iSyncType; }
    int GetAccountId() const { return m_iAccountId; }

    // The text of the first direct child element of that name; empty without one. The second form
    // also stores it into *out (when out is not null).
    static std::string GetChildElementContent(pugi::xml_node node, const std::string& name);
    static std::string GetChildElementContent(pugi::xml_node node, const std::string& name, std::string* out);

protected:
    int m_iAccountId = -1;

private:
    int m_iSyncType;
};

// The call-centre agent events; builds no requests.
class CSyncAcdProcess : public CSyncProcessBase {
public:
    CSyncAcdProcess() : CSyncProcessBase(0) {}
    bool ProcessXmlInfo(pugi::xml_node node, int account) override;
    bool AddSyncDataToXml(pugi::xml_document&) const override { return true; }
};

// "DoNotDisturbEvent" and "SetDoNotDisturb".
class CSyncDndProcess : public CSyncProcessBase {
public:
    CSyncDndProcess() : CSyncProcessBase(SYNC_TYPE_DND) {}
    bool ProcessXmlInfo(pugi::xml_node node, int account) override;
    bool AddSyncDataToXml(pugi::xml_document& doc) const override;
};

// "ForwardingEvent" and "SetForwarding" of one forward type (1 always, 2 busy, 4 no answer).
class CSyncForwardProcess : public CSyncProcessBase {
public:
    explicit CSyncForwardProcess(unsigned forwardType = FWD_TYPE_ALWAYS, int syncType = SYNC_TYPE_FORWARD)
        : CSyncProcessBase(syncType), m_uForwardType(forwardType) {}
    bool ProcessXmlInfo(pugi::xml_node node, int account) override;
    bool AddSyncDataToXml(pugi::xml_document& doc) const override;
    virtual void SetForwardType(unsigned type) { m_uForwardType = type; }
    virtual unsigned GetForwardType() const { return m_uForwardType; }

private:
    unsigned m_uForwardType;
};

class CSyncForwardAlwaysProcess : public CSyncForwardProcess {
public:
    CSyncForwardAlwaysProcess() : CSyncForwardProcess(FWD_TYPE_ALWAYS, FWD_TYPE_ALWAYS) {}
};

class CSyncForwardBusyProcess : public CSyncForwardProcess {
public:
    CSyncForwardBusyProcess() : CSyncForwardProcess(FWD_TYPE_BUSY, FWD_TYPE_BUSY) {}
};

class CSyncForwardNoAnswerProcess : public CSyncForwardProcess {
public:
    CSyncForwardNoAnswerProcess() : CSyncForwardProcess(FWD_TYPE_NO_ANSWER, FWD_TYPE_NO_ANSWER) {}
};

class CSyncProcessFactory {
public:
    // Kind 1: DND; kind 5: forwarding of the type that data points at (1 when null); else null.
    static CSyncProcessBase* ConstructByEume(int kind, void* data);
    // The processor of an event element's name; null for a name without one.
    static CSyncProcessBase* ConstructByString(const std::string& name);
    static void Destruct(CSyncProcessBase* process) { delete process; }
};

}  // namespace NS_CU
