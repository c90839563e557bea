#pragma once
// The response interface that pages and listeners see. Headers are collected and written
// once, in name order, before the first byte of the body; a template set with setTemplate is
// rendered at the end of the request. The slot order is part of the plug-in interface.
#include "ctemplate.h"

class HttpResponse {
public:
    virtual void setContextType(const char* type) = 0;
    // Header texts holding a line break are refused, so no request text adds header lines.
    virtual void setHeader(const char* name, const char* value) = 0;
    // Appends the value directly to one already stored under the name.
    virtual void addHeader(const char* name, const char* value) = 0;
    virtual bool containsHeader(const char* name) = 0;
    // A percent-encoded copy in which letters, digits, "-._~" and "/=?&" stay; free() it.
    virtual char* encodeURL(const char* url) = 0;
    virtual void sendRedirect(const char* url) = 0;
    virtual void addCookie(const char* name, const char* value) = 0;
    virtual void setStatus(int code) = 0;
    // Commits the headers, writes the text and flushes; the stream's printf result.
    virtual int print(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
    // Commits the headers and writes size * count bytes; the bytes written divided by size.
    virtual int write(const void* data, unsigned size, unsigned count) = 0;
    virtual int write(int c) = 0;
    // The template to render at the end and its variables (a new list when null), which the
    // response owns from now on; adds "devtype" and returns the list.
    virtual TMPL_varlist* setTemplate(const char* file, TMPL_varlist* list) = 0;
    virtual TMPL_varlist* getMainVarList() = 0;
    virtual bool isHeaderCommited() = 0;
    // The device type every template receives (31 characters at most).
    virtual void setDevtype(const char* text) = 0;
    virtual ~HttpResponse() {}
};
