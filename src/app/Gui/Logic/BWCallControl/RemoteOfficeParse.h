#pragma once
// One XSI request of remote office: a GET that reads the service's state and number, or a PUT
// that sets them. The result goes into the cache of CRemoteOfficeManager and out as a
// notification carrying the number.
#include "XSIActionCmdBase.h"
#include "orv_msg.h"

// Notifications: wParam the state (1 active) or the error type, lParam the line; the extra data of
// the first two is the number without a terminating zero (none for an empty number).
constexpr MSGID NETFEATURE_REMOTEOFFICE_SAVED = 0xA1E;   // a change succeeded: the values sent
constexpr MSGID NETFEATURE_REMOTEOFFICE_LOADED = 0xA1F;  // a query was answered: the values read
constexpr MSGID NETFEATURE_REMOTEOFFICE_ERROR = 0xA20;   // a request failed

class CRemoteOfficeParse : public CXSIActionCmdBase {
public:
    CRemoteOfficeParse();
    ~CRemoteOfficeParse() override;

    // "services/RemoteOffice".
    String GetURISuffix() const override;
    // PUT: the service's document with "active" and "remoteOfficeNumber" (nil when empty); other
    // methods write nothing. False when the document was not written.
    bool SaveRequestCmdToFile(const char* path) override;
    void OnRequestError(NS_TA::TaskActionErrorType error) override;
    void OnXSIActionResponse(const char* path) override;
    // Reads the state ("active" exactly "true") and the number of the service's document; false
    // when it is not one or has no "active".
    virtual bool ParseReponseCmdFromFile(const char* path);

    void SetRemoteOfficeState(bool state) { m_bRemoteOfficeState = state; }
    bool GetRemoteOfficeState() const { return m_bRemoteOfficeState; }
    void SetRemotePhoneNumber(const char* number) { m_strRemotePhoneNumber = number; }
    const char* GetRemotePhoneNumber() const { return m_strRemotePhoneNumber; }
    void SetLineID(int lineId) { m_nLineID = lineId; }
    int GetLineID() const { return m_nLineID; }

private:
    bool m_bRemoteOfficeState = false;
    String m_strRemotePhoneNumber;
    int m_nLineID = -1;
};
