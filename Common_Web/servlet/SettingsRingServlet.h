#pragma once
// "settings-ring": ten Alert-Info rows, each a text an incoming call's Alert-Info may carry and
// the ring the phone then plays. A ring is stored as its number: 0 the default ring, then the
// system rings and the user's rings in name order (GetNumberedRingTones); a name not among them
// is stored as 0. A write broadcasts ST_RING whatever changed. Operations other than "load" and
// "write" get an empty answer with no status of their own.
#include "ConfigPageServlet.h"

class SettingsRingServlet : public ConfigPageServlet {
public:
    SettingsRingServlet();

    int onRequest(HttpRequest* request, HttpResponse* response) override;

protected:
    TMPL_varlist* addPageVariables(TMPL_varlist* list, HttpRequest* request, int account) override;
    int storeValues(HttpRequest* request, int account) override;
};

extern "C" HttpServlet* createSettingsRingServlet();
