#pragma once
// One XSI request of a network feature: the path below the user's XSI address, the request body
// written into a file, and the answer or the error. The request helper owns the object from
// XSIActionHelper_DoAction on and deletes it right after handing it the result.
#include <cstdint>
#include <string>

#include "ORVLib/_chString.h"
#include "TaskAction.h"

// The HTTP method of a request; 0 is unset.
enum EActionMethod : int32_t {
    EAM_NONE = 0,
    EAM_POST = 1,
    EAM_GET = 2,
    EAM_PUT = 3,
    EAM_DELETE = 4,
};

class CXSIActionCmdBase {
public:
    using String = ORV_StringHelper::chReferenceStringT<char>;

    CXSIActionCmdBase();
    explicit CXSIActionCmdBase(EActionMethod method);
    virtual ~CXSIActionCmdBase();

    // The path of the request relative to the user's XSI address ("services/...").
    virtual String GetURISuffix() const = 0;
    // Writes the request body into `path`; true when the file was written.
    virtual bool SaveRequestCmdToFile(const char* path) = 0;
    // The request failed: an HTTP status of the server, or an error of the job or the helper.
    virtual void OnRequestError(NS_TA::TaskActionErrorType error) = 0;
    // The request succeeded; `path` is its local file (for a GET the answer, "null" for a DELETE).
    virtual void OnXSIActionResponse(const char* path) = 0;

    void SetActionMethod(EActionMethod method) { m_eActionMethod = method; }
    EActionMethod GetActionMethod() const { return m_eActionMethod; }
    // The charset of the request body's content type.
    void SetCharset(const char* charset) { m_strCharset = charset; }
    const String& GetCharset() const { return m_strCharset; }
    void SetServiceName(const char* name) { m_strServiceName = name; }
    const String& GetServiceName() const { return m_strServiceName; }

    // The text of an HTTP status carried as error type.
    void GetFailCodeString(std::string& text, NS_TA::TaskActionErrorType error) const;

private:
    EActionMethod m_eActionMethod = EAM_NONE;
    String m_strCharset;
    String m_strServiceName;
};
