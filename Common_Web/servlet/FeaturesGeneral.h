#pragma once
// "features-general": the phone's general call-handling switches. Most keys are stored without a
// notice; some groups tell their receivers when they changed. A write also sets the web
// session's idle time-out ("ReLogOffTime" minutes) and, with "reboot" = "true", restarts the
// phone. "uploadLogo" installs the idle-screen logo /config/Pics/logo.dob (its first two bytes
// are its dimensions, limited on the logo models), "delete" removes every file of /config/Pics/.
#include "FeaturesPageBase.h"

class FeaturesGeneralServlet : public FeaturesPageServlet {
public:
    FeaturesGeneralServlet();

protected:
    TMPL_varlist* addPageVariables(TMPL_varlist* list, HttpRequest* request, int account) override;
    int storeValues(HttpRequest* request, int account) override;
    int finishWrite(HttpRequest* request, HttpResponse* response, bool changed) override;
    int runOperation(const char* name, HttpRequest* request, HttpResponse* response) override;

private:
    int UploadLogoFile(HttpRequest* request, HttpResponse* response);
    int DeleteLogoFile(HttpRequest* request, HttpResponse* response);
};

extern "C" HttpServlet* createFeaturesGeneralServlet();
