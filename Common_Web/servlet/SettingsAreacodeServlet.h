#pragma once
// "settings-areacode": the area code prefixed to short numbers (the code, the lengths it applies
// to and the account). A write tells the phone application (ST_AREACODE) whether or not a value
// changed. The page's level is that of the "area-code" tab.
#include "ConfigPageServlet.h"

class SettingsAreacodeServlet : public ConfigPageServlet {
public:
    SettingsAreacodeServlet();

protected:
    const char* levelKey(HttpRequest* request) const override { return "area-code"; }
};

extern "C" HttpServlet* createSettingsAreacodeServlet();
