#pragma once
// The XSI requests of call park: the user's calls and one call's details (the lookup of the
// server's call id), park, group park and retrieve. All go out with the charset "UTF-8".
#include <string>
#include <vector>

#include "XSIActionCmdBase.h"

class GetCallIDHelper;

// The details of one server call.
struct CallsDetial {
    std::string strCallID;
    std::string strRemoteUser;  // the remote party's userDN
    std::string strRemoteAddress;
    void Reset() { *this = CallsDetial(); }
};

// Lookup commands keep their lookup alive until they end (GetCallIDHelper::CommandEnded).
class CLookupActionCmdBase : public CXSIActionCmdBase {
public:
    CLookupActionCmdBase(GetCallIDHelper* callBack, int localCallId);
    ~CLookupActionCmdBase() override;
    void OnRequestError(NS_TA::TaskActionErrorType error) override;
    bool SaveRequestCmdToFile(const char*) override { return true; }

protected:
    GetCallIDHelper* m_pCallBack;
    int m_nLocalCallId;
};

// GET "calls".
class CAllCallsSummaryActionCmd : public CLookupActionCmdBase {
public:
    using CLookupActionCmdBase::CLookupActionCmdBase;
    String GetURISuffix() const override { return "calls"; }
    void OnXSIActionResponse(const char* path) override;
};

// GET "calls/<server call id>".
class CCallsDetialActionCmd : public CLookupActionCmdBase {
public:
    CCallsDetialActionCmd(GetCallIDHelper* callBack, int localCallId, const std::string& callId);
    String GetURISuffix() const override;
    void OnXSIActionResponse(const char* path) override;

private:
    std::string m_strCallID;
};

// PUT "calls/<server call id>/Park[?address=<extension>]", no body.
class CCallParkActionCmd : public CXSIActionCmdBase {
public:
    CCallParkActionCmd(const std::string& callId, int localCallId, const std::string& extension);
    String GetURISuffix() const override;
    bool SaveRequestCmdToFile(const char*) override { return true; }
    void OnRequestError(NS_TA::TaskActionErrorType error) override;
    void OnXSIActionResponse(const char*) override {}

private:
    std::string m_strCallID;
    int m_nLocalCallID;
    std::string m_strParkExtension;
};

// PUT "calls/<server call id>/GroupCallPark", no body; a failure is not reported.
class CGroupCallParkActionCmd : public CXSIActionCmdBase {
public:
    explicit CGroupCallParkActionCmd(const std::string& callId);
    String GetURISuffix() const override;
    bool SaveRequestCmdToFile(const char*) override { return true; }
    void OnRequestError(NS_TA::TaskActionErrorType) override {}
    void OnXSIActionResponse(const char*) override {}

private:
    std::string m_strCallID;
};

// POST "calls/parkretrieve[?address=<extension>]" with the call-start document.
class CRetrieveParkActionCmd : public CXSIActionCmdBase {
public:
    explicit CRetrieveParkActionCmd(const std::string& extension);
    String GetURISuffix() const override;
    bool SaveRequestCmdToFile(const char* path) override;
    void OnRequestError(NS_TA::TaskActionErrorType error) override;
    void OnXSIActionResponse(const char*) override {}

private:
    std::string m_strParkExtension;
};

// "Park Failed:<reason>" notified as CALLPARK_RESULT for the local call.
void callpark_NotifyParkFailed(const CXSIActionCmdBase& cmd, NS_TA::TaskActionErrorType error, int localCallId);
