#pragma once
// Remote-control requests ("/servlet?key=OK", ...) and pushed XML objects that reach the login
// listener instead of a page.
#include "HttpRequest.h"
#include "HttpResponse.h"

// Size of a buffer that holds any remote-control word.
constexpr int kURITypeSize = 13;

// Writes the remote-control word the command text (the request URI after "/servlet?") begins
// with: "key", "number", "phonecfg", "redirectcall", "forward" or "Server", tested in this
// order, else the empty text; `type` holds kURITypeSize bytes. Returns `type`.
char* getURIType(const char* command, char* type);
// Carries out a remote-control command of a logged-in browser. 1 when it was handed over.
int proccessActionURI(HttpRequest* request, HttpResponse* response, char* type);
// Hands a pushed XML object to the phone. 1 when it was handed over.
int ProcessPushXml(HttpRequest* request, bool fromForm);
