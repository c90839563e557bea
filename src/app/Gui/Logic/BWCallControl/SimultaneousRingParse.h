#pragma once
// One XSI request of personal simultaneous ring: a GET that reads the service's settings, or a PUT
// that sets them. The settings read (for a PUT those sent) go into the cache of
// CSimultaneousRingManager, and a notification follows.
#include "BWCallControlRecords.h"
#include "XSIActionCmdBase.h"
#include "orv_msg.h"

namespace pugi {
class xml_node;
}

// Notifications: lParam the line; they carry no settings.
constexpr MSGID NETFEATURE_SIMRING_SAVED = 0xA29;   // a change succeeded; wParam 0
constexpr MSGID NETFEATURE_SIMRING_LOADED = 0xA2A;  // a query was answered; wParam 0
constexpr MSGID NETFEATURE_SIMRING_ERROR = 0xA2B;   // a request failed; wParam the error type

class CSimultaneousRingParse : public CXSIActionCmdBase {
public:
    CSimultaneousRingParse();
    ~CSimultaneousRingParse() override;

    // "services/SimultaneousRingPersonal".
    String GetURISuffix() const override;
    // PUT: the service's document with "active", "incomingCalls" and the locations that have an
    // address ("simRingLocations" nil for none); other methods write nothing. False when the
    // document was not written.
    bool SaveRequestCmdToFile(const char* path) override;
    void OnRequestError(NS_TA::TaskActionErrorType error) override;
    void OnXSIActionResponse(const char* path) override;
    // Reads the settings of the service's document; false when it is not one or lacks "active" or
    // "incomingCalls".
    virtual bool ParseReponseCmdFromFile(const char* path);
    // Replaces the locations by those of the element "simRingLocations" under `parent`; false (the
    // locations kept) when there is none.
    bool ParseSimRingLocation(const pugi::xml_node& parent);

    void SetSimultaneousRingInfo(const SSimultaneousRing& settings) { m_sSimultaneousRing = settings; }
    const SSimultaneousRing& GetSimultaneousRingInfo() const { return m_sSimultaneousRing; }
    void SetLineID(int lineId) { m_nLineID = lineId; }
    int GetLineID() const { return m_nLineID; }

private:
    SSimultaneousRing m_sSimultaneousRing;
    int m_nLineID = -1;
};
