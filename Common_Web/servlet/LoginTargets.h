#pragma once
// The addresses the login listener and the login page send a browser to. Every inserted text
// is percent-encoded, and an address that would not fit 63 characters becomes the status page.
#include <string>

#include "HttpRequest.h"

// The pages whose "acc" parameter (the account) goes to the login form and back.
bool IsAccountPage(const char* page);

// Where a browser without a logged-in session goes: the login form, remembering the page it
// asked for (`tail` is the request URI after "/servlet?").
std::string LoginFormTarget(HttpRequest* request, const char* page, const char* tail);
// Where a browser goes after logging in, by the form's "jumpto"; `query` is the remembered
// query for "jumpto=URI" (empty when there is none).
std::string AfterLoginTarget(HttpRequest* request, const char* jumpto, const std::string& query);
// A query text as it may stand in an address: characters a query may hold stay, others (and a
// '%' that starts no escape) are percent-encoded.
std::string QueryText(const char* query);
// Whether "/servlet?" followed by the query fits an address.
bool QueryFitsTarget(const std::string& query);
