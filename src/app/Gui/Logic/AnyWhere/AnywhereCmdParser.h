#pragma once
// The Anywhere requests: a command names its path below the user's XSI address, writes its body
// and reads its answer; the request helper runs it, the model reads its data back. Three kinds: a
// new location (POST), one existing location read, changed or deleted under its number, and the
// whole service with its list of locations.
#include <string>

#include "AnywhereLocation.h"

namespace pugi {
class xml_document;
}

class IAnywhereCmdParser {
public:
    enum EActionMethod {
        EAM_POST = 1,
        EAM_GET = 2,
        EAM_PUT = 3,
        EAM_DELETE = 4,
    };

    explicit IAnywhereCmdParser(EActionMethod method) : m_eActionMethod(method) {}
    virtual ~IAnywhereCmdParser();

    // The path below the user's XSI address; phone numbers in it are percent-encoded.
    virtual std::string GetURISuffix() const = 0;
    // Reads the answer in `path`; false when there was none to read.
    virtual bool ParseReponseCmd(const std::string& path) = 0;
    // Writes the body into `path`; false when none was written.
    virtual bool SaveRequestCmdToFile(const std::string& path) = 0;

    void SetActionMethod(EActionMethod method) { m_eActionMethod = method; }
    EActionMethod GetActionMethod() const { return m_eActionMethod; }
    void SetCharset(const std::string& charset) { m_strCharset = charset; }
    const std::string& GetCharset() const { return m_strCharset; }
    // The model's kind of request (1 list, 2 detail, 3 delete, 4 modify, 5 add, 6 existence).
    void SetActionType(int type) { m_nActionType = type; }
    int GetActionType() const { return m_nActionType; }

private:
    EActionMethod m_eActionMethod;
    std::string m_strCharset = "UTF-8";
    int m_nActionType = 0;
};

// A new location: POST of its document to the path of its phone number.
class CAnywhereAddLocationCmdParser : public IAnywhereCmdParser {
public:
    CAnywhereAddLocationCmdParser() : IAnywhereCmdParser(EAM_POST) {}

    std::string GetURISuffix() const override;
    bool ParseReponseCmd(const std::string& path) override;
    bool SaveRequestCmdToFile(const std::string& path) override;

    void SetLocationData(const SAYWLocation& location) { m_sLocation = location; }
    void GetLocationData(SAYWLocation& location) const { location = m_sLocation; }

    // The single-location document; a change (action type 4) marks empty texts nil, others leave
    // them out.
    bool genXmImpl(pugi::xml_document& document) const;
    // Reads the single-location document into the location data (cleared first); false without
    // its root.
    bool parseXmlImpl(pugi::xml_document& document);

protected:
    explicit CAnywhereAddLocationCmdParser(EActionMethod method) : IAnywhereCmdParser(method) {}

    SAYWLocation m_sLocation;
};

// An existing location under the number the server knows it by: read (GET), changed (PUT) or
// deleted (DELETE).
class CAnywhereModifyLoactionCmdParser : public CAnywhereAddLocationCmdParser {
public:
    explicit CAnywhereModifyLoactionCmdParser(EActionMethod method) : CAnywhereAddLocationCmdParser(method) {}

    std::string GetURISuffix() const override;
    // GET: the location read, the number then the one read.
    bool ParseReponseCmd(const std::string& path) override;
    // PUT: the location's document.
    bool SaveRequestCmdToFile(const std::string& path) override;

    void SetLocationData(const std::string& number, const SAYWLocation& location) {
        m_strNumber = number;
        m_sLocation = location;
    }

private:
    std::string m_strNumber;
};

// The service with its list of locations.
class CAnywhereLocationsCmdParser : public IAnywhereCmdParser {
public:
    explicit CAnywhereLocationsCmdParser(EActionMethod method) : IAnywhereCmdParser(method) {}

    std::string GetURISuffix() const override;
    // GET: the list read.
    bool ParseReponseCmd(const std::string& path) override;
    // GET and PUT: the service's document.
    bool SaveRequestCmdToFile(const std::string& path) override;

    void SetLocationArray(const SAYWLocationArray& locations) { m_arry = locations; }
    void GetLocationArray(SAYWLocationArray& locations) const { locations = m_arry; }

    bool genXmImpl(pugi::xml_document& document);
    // Reads the service's document into the array (cleared first); false without the root or
    // without "locations".
    bool parseImpl(pugi::xml_document& document);
    bool ParseGetResponseCmdFile(const char* path);
    bool ParseGetResponseCmd(const char* xmlText);

private:
    SAYWLocationArray m_arry;
};

// The most locations a list keeps; the server's service holds fewer.
constexpr size_t kAnywhereLocationLimit = 100;
