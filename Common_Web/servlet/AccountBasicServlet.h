#pragma once
// The page "account-basic": proxy-require, anonymous calls and their rejection with their codes,
// the missed-call log, auto answer and the ring of one account.
#include "ConfigPageServlet.h"

class AccountBasicServlet : public ConfigPageServlet {
public:
    AccountBasicServlet();

protected:
    TMPL_varlist* addPageVariables(TMPL_varlist* list, HttpRequest* request, int account) override;
    int storeValues(HttpRequest* request, int account) override;

private:
    // Stores the posted ring ("Common", or a file name of the sound folder); 1 for a change.
    int storeRing(HttpRequest* request, int account);
};

extern "C" HttpServlet* createAccountBasicServlet();
