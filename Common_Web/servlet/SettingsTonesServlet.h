#pragma once
// "settings-tones": the call-progress tones and the country whose tones the phone plays
// ("Custom": the tones of the page). "countryLoop" offers "Custom" and the countries of
// /config/tone/CptToneCountry.cfg (its sections, in file order). A write broadcasts ST_TONES.
#include "ConfigPageServlet.h"

class SettingsTonesServlet : public ConfigPageServlet {
public:
    SettingsTonesServlet();

protected:
    TMPL_varlist* addPageVariables(TMPL_varlist* list, HttpRequest* request, int account) override;
};

extern "C" HttpServlet* createSettingsTonesServlet();
