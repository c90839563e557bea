#pragma once
// The page "settings-datetime": time servers or the manual clock, the time zone of the zone file
// (/config/data/AutoDST.xml, the factory's copy while it is missing or damaged), the
// daylight-saving rule, the date and time formats, and "TimeZoneChanged", the automatic rule of a
// zone as the page's script reads it.
//
// Rules are decimal fields joined by "/": by date month/day/hour, by week
// month/week/weekday/hour. A manual clock is set only when all six fields are present and form
// a real date and time.
#include <string>

#include "ConfigPageServlet.h"

// The rule check: type "0" (by date) or "1" (by week) and a text of that form within its ranges.
bool ValidDaylightRule(const std::string& type, const std::string& rule);

class SettingsDateTimeServlet : public ConfigPageServlet {
public:
    SettingsDateTimeServlet();

    int writeConfig(HttpRequest* request, HttpResponse* response) override;

protected:
    TMPL_varlist* addPageVariables(TMPL_varlist* list, HttpRequest* request, int account) override;
    int runOperation(const char* name, HttpRequest* request, HttpResponse* response) override;

private:
    int answerTimeZoneRule(HttpRequest* request, HttpResponse* response);
};

extern "C" HttpServlet* createSettingsDateTimeServlet();
