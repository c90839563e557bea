#pragma once
// The request interface that pages and listeners see. The slot order is part of the plug-in
// interface. Texts handed out belong to the request and live until it is deleted; a missing
// CGI variable gives null.
#include "HttpSession.h"
#include "ccgi.h"

class HttpRequest {
public:
    // First value of a parameter (the POST body's before the query string's), or null.
    virtual const char* getParameter(const char* name) = 0;
    // All values of a parameter, ending in a null pointer, or null.
    virtual const char** getParameterValues(const char* name) = 0;
    virtual const char* getQueryString() = 0;
    virtual const char* getCookie() = 0;
    virtual const char* getRole() = 0;
    virtual const char* getRequestURI() = 0;
    virtual const char* getDocumentRoot() = 0;
    // REMOTE_ADDR, without a leading "::ffff:".
    virtual const char* getRemoteAddr() = 0;
    virtual const char* getRemoteHost() = 0;
    virtual int getServerPort() = 0;
    virtual const char* getServerName() = 0;
    virtual const char* getContextType() = 0;
    virtual int getContentLength() = 0;
    virtual const char* getProtocal() = 0;
    virtual const char* getRefferer() = 0;
    virtual const char* getUserAgent() = 0;
    virtual const char* getMethod() = 0;
    virtual const char* getContextPath() = 0;
    virtual const char* getServletPath() = 0;
    // Whether the front server received the request over HTTPS.
    virtual bool isSecure() = 0;
    // The locale override, else the first language of Accept-Language copied into buf (size
    // bytes), else "en"; null when it does not fit.
    virtual const char* getLocale(char* buf, int size) = 0;
    virtual void setLocal(const char* locale) = 0;
    virtual const char* getAccept() = 0;
    virtual const char* getAcceptLanguage() = 0;
    virtual const char* getAcceptEncoding() = 0;
    virtual const char* getAcceptCharset() = 0;
    // The session id of this request, or null.
    virtual const char* getSessionId() = 0;
    // The caller's session; with create, a new one (and its cookie) when there is none.
    virtual HttpSession* getSession(bool create) = 0;
    // Stores the files of a multipart body in new files made from pattern (see CGI_fileupload);
    // the stored fields replace the parameters and are returned.
    virtual CGI_varlist* receiveUploadFile(const char* pattern) = 0;
    // Stores the files of a multipart body into buf (see CGI_fileupload_data); the stored
    // fields replace the parameters; the bytes stored.
    virtual unsigned long receiveUploadData(char* buf, unsigned long size) = 0;
    // Reads up to size raw body bytes; the number read.
    virtual long receiveBlockData(char* buf, unsigned long size) = 0;
    virtual ~HttpRequest() {}
};
