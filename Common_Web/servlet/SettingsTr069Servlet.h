#pragma once
// "settings-tr069": the TR-069 management server, periodic inform and connection requests. The
// two passwords are never shown; the mask posted back keeps them. The user name
// "$ManufactureOUI-$ProductClass-$MAC" is shown as the OUI, the product class and the MAC
// (without separators) joined by "-". A write broadcasts ST_TR069 only when a value changed.
#include "ConfigPageServlet.h"

class SettingsTr069Servlet : public ConfigPageServlet {
public:
    SettingsTr069Servlet();

protected:
    TMPL_varlist* addPageVariables(TMPL_varlist* list, HttpRequest* request, int account) override;
    int storeValues(HttpRequest* request, int account) override;
};

extern "C" HttpServlet* createSettingTr069Servlet();
