#pragma once
// The page "account-register": the registration settings of one account, in its account keys
// and in the server sections of its account file ([sipserver1], [sipserver2],
// [outboundProxy1]), and its line state ("askstatus"). The password is written, never shown.
#include "ConfigPageServlet.h"

class AccountRegisterServlet : public ConfigPageServlet {
public:
    AccountRegisterServlet();

protected:
    TMPL_varlist* addPageVariables(TMPL_varlist* list, HttpRequest* request, int account) override;
    int storeValues(HttpRequest* request, int account) override;
    int runOperation(const char* name, HttpRequest* request, HttpResponse* response) override;

private:
    // Answers the account's line state as a decimal number.
    int askStatus(HttpRequest* request, HttpResponse* response);
};

extern "C" HttpServlet* createAccountRegisterServlet();
