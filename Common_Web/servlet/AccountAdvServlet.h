#pragma once
// The page "account-adv": the advanced SIP settings of one account, its voice-mail number and
// the key of its signalling encoding (shown only as a placeholder). Accounts outside the
// phone's answer "no such account!".
#include "ConfigPageServlet.h"

class AccountAdvServlet : public ConfigPageServlet {
public:
    AccountAdvServlet();

protected:
    bool loadAccount(HttpRequest* request, HttpResponse* response, int& account) override;
    bool writeAccount(HttpRequest* request, HttpResponse* response, int& account) override;
    TMPL_varlist* addPageVariables(TMPL_varlist* list, HttpRequest* request, int account) override;
    int storeValues(HttpRequest* request, int account) override;
};

extern "C" HttpServlet* createAccountAdvServlet();
