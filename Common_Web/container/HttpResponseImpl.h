#pragma once
// The response object over one FastCGI request: the header map written once, the body, and
// the template rendered at the end of the request.
#include <fcgiapp.h>

#include <cstdarg>
#include <map>
#include <string>
#include <vector>

#include "HttpResponse.h"

class HttpRequestImpl;

class HttpResponseImpl : public HttpResponse {
public:
    explicit HttpResponseImpl(FCGX_Request* request);
    ~HttpResponseImpl() override;
    HttpResponseImpl(const HttpResponseImpl&) = delete;
    HttpResponseImpl& operator=(const HttpResponseImpl&) = delete;

    void setContextType(const char* type) override;
    void setHeader(const char* name, const char* value) override;
    void addHeader(const char* name, const char* value) override;
    bool containsHeader(const char* name) override;
    char* encodeURL(const char* url) override;
    void sendRedirect(const char* url) override;
    void addCookie(const char* name, const char* value) override;
    void setStatus(int code) override;
    int print(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    int write(const void* data, unsigned size, unsigned count) override;
    int write(int c) override;
    TMPL_varlist* setTemplate(const char* file, TMPL_varlist* list) override;
    TMPL_varlist* getMainVarList() override;
    bool isHeaderCommited() override;
    void setDevtype(const char* text) override;

    void setHttpRequest(HttpRequestImpl* request);
    // Ends the request: commits the headers, adds "local" and renders the template.
    void flush();
    // Writes the header block, once: "name: value \r\n" per header in name order, then "\r\n".
    void commitHeader();
    void removeHeader(const char* name);
    // Prints to the output stream without committing the headers.
    int webPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    FCGX_Stream* out() const;
    int printArgs(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    void freeVarLists();

    bool m_headerCommited = false;
    std::string m_TmplateFile;  // a copy, so the caller's text may go at once
    bool m_hasTemplate = false;
    TMPL_varlist* m_mainVarList = nullptr;
    // Lists of earlier setTemplate calls, freed with the current one: a page may still use them.
    std::vector<TMPL_varlist*> m_oldVarLists;
    FCGX_Request* m_fcgxRequest;
    HttpRequestImpl* m_request = nullptr;
    std::map<std::string, std::string> m_headers;
    char m_devtype[32] = {};
};
