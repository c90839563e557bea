#pragma once
// "features-forward": call forwarding (always, busy, no answer) and do-not-disturb, each either
// phone-wide (configuration keys) or per account (sections "Account<n>" and "DNDAccount<n>" of
// /config/user/user.ini, which the forwarding logic reads), and the do-not-disturb emergency
// numbers. A write broadcasts ST_FORWARD and ST_DND, each only when something of it changed, and
// sends the browser back to the accounts it edited ("&fwd=<n>", "&dnd=<n>"). A per-account write
// needs an account number from 0 to GetAccountMax() - 1; values with a line break are refused.
#include <string>

#include "FeaturesPageBase.h"

class FeaturesForwardServlet : public FeaturesPageServlet {
public:
    FeaturesForwardServlet();

    int writeConfig(HttpRequest* request, HttpResponse* response) override;

protected:
    TMPL_varlist* addPageVariables(TMPL_varlist* list, HttpRequest* request, int account) override;
};

extern "C" HttpServlet* createFeaturesForwardServlet();
