#pragma once
// One park operation each: park and group park find the server's call id and then send their
// request; retrieve sends its request at once. A helper that is done posts CALLPARK_CMD_FINISHED
// with its id, and the manager deletes it; one whose lookup stopped is deleted by the manager
// without that message.
#include <string>

#include "ORVLib/_chString.h"

class GetCallIDHelper;

class CCallParkHelperBase {
public:
    CCallParkHelperBase();
    virtual ~CCallParkHelperBase() = default;
    CCallParkHelperBase(const CCallParkHelperBase&) = delete;
    CCallParkHelperBase& operator=(const CCallParkHelperBase&) = delete;

    virtual void ProcessCallIDCallBack(const ORV_StringHelper::chReferenceStringT<char>&) {}
    // The lookup ended without a server call id: the helper is stopped.
    void OnLookupStopped() { m_bStopped = true; }

    long GetHelperID() const { return m_lHelperID; }
    bool IsStopped() const { return m_bStopped; }

protected:
    void OnProcessCmdFinish();

private:
    long m_lHelperID;
    bool m_bStopped = false;
};

// Lets go of its lookup when destroyed.
class CLookupParkHelperBase : public CCallParkHelperBase {
public:
    ~CLookupParkHelperBase() override;

protected:
    void StartLookup(int localCallId, const std::string& remoteParty, int lineId);

    GetCallIDHelper* m_pGetCallIDHelper = nullptr;
    int m_nLineID = -1;
    int m_nLocalCallID = 0;
};

class CCallParkCmdHelper : public CLookupParkHelperBase {
public:
    void DoCallPark(int localCallId, const std::string& extension, const std::string& remoteParty, int lineId);
    void ProcessCallIDCallBack(const ORV_StringHelper::chReferenceStringT<char>& serverCallId) override;

private:
    std::string m_strParkExtension;
};

class CGroupCallParkCmdHelper : public CLookupParkHelperBase {
public:
    void DoGroupCallPark(int localCallId, const std::string& remoteParty, int lineId);
    void ProcessCallIDCallBack(const ORV_StringHelper::chReferenceStringT<char>& serverCallId) override;
};

class CRetrieveParkCmdHelper : public CCallParkHelperBase {
public:
    void DoRetrieveParkPark(const std::string& extension, int lineId);
};
