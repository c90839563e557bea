#pragma once
// The request object over one FastCGI request: CGI variables, cookies, parameters, the
// session and the body.
#include <fcgiapp.h>

#include <optional>
#include <string>
#include <vector>

#include "HttpRequest.h"
#include "HttpResponse.h"
#include "ccgi.h"

class SessionFactory;

class HttpRequestImpl : public HttpRequest {
public:
    // Parses cookies and parameters (the POST body's first, then the query string's).
    HttpRequestImpl(FCGX_Request* request, SessionFactory* sessionFactory, HttpResponse* response);
    ~HttpRequestImpl() override;
    HttpRequestImpl(const HttpRequestImpl&) = delete;
    HttpRequestImpl& operator=(const HttpRequestImpl&) = delete;

    const char* getParameter(const char* name) override;
    const char** getParameterValues(const char* name) override;
    const char* getQueryString() override;
    const char* getCookie() override;
    const char* getRole() override;
    const char* getRequestURI() override;
    const char* getDocumentRoot() override;
    const char* getRemoteAddr() override;
    const char* getRemoteHost() override;
    int getServerPort() override;
    const char* getServerName() override;
    const char* getContextType() override;
    int getContentLength() override;
    const char* getProtocal() override;
    const char* getRefferer() override;
    const char* getUserAgent() override;
    const char* getMethod() override;
    const char* getContextPath() override;
    const char* getServletPath() override;
    bool isSecure() override;
    const char* getLocale(char* buf, int size) override;
    void setLocal(const char* locale) override;
    const char* getAccept() override;
    const char* getAcceptLanguage() override;
    const char* getAcceptEncoding() override;
    const char* getAcceptCharset() override;
    const char* getSessionId() override;
    HttpSession* getSession(bool create) override;
    CGI_varlist* receiveUploadFile(const char* pattern) override;
    unsigned long receiveUploadData(char* buf, unsigned long size) override;
    long receiveBlockData(char* buf, unsigned long size) override;

    // The session cookie's name; a value longer than the id field names no session.
    static constexpr const char* kSessionCookie = "JSESSIONID";
    static constexpr std::size_t kSessionIdSize = 64;

private:
    void init();
    const char* variable(const char* name);
    int number(const char* name);
    void replaceParams(CGI_varlist* params);

    SessionFactory* m_sessionFactory;
    HttpResponse* m_response;
    FCGX_Request* m_fcgxRequest;
    CGI_varlist* m_params = nullptr;
    CGI_varlist* m_cookies = nullptr;
    std::optional<std::string> m_locale;
    char m_sessionId[kSessionIdSize] = {};
    CGI_input* m_input = nullptr;
    // Parameter lists replaced by an upload; kept so that values handed out stay valid.
    std::vector<CGI_varlist*> m_oldParams;
};
